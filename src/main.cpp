/*
 * Hands the command line to run_program and exits with its result.
 */
#include "platform/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  romweld::process_exit(romweld::run_program(argc, argv));
}
