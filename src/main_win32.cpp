// The entry point on Windows. The arguments arrive as wide characters, so that a name
// in any script reaches the program whole (the ANSI ones would turn every character
// the code page lacks into '?'); the program reads them in UTF-8.
#include <cwchar>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text_win32.h"
#include "run/run.h"

extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    args.push_back(romweld::utf8_from_wide(argv[i], std::wcslen(argv[i])));
  }
  std::vector<const char*> pointers;
  pointers.reserve(args.size() + 1);
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  romweld::process_exit(romweld::run_program(argc, pointers.data()));
}
