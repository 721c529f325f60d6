#include "run/errors.h"

#include "image/memory_image.h"
#include "platform/console.h"

namespace romweld {

namespace {

const char* const error_messages[] = {
    "No file.",       "No data.",        "Hex data err.",     "Sum check err.",
    "File read err.", "File write err.", "Buffer area over.", "HEX address area.",
};

const char* const warning_messages[] = {
    "Overwrites other data loaded before.",
    "Loaded data lies beyond the saved range.",
    "Looks like Intel HEX but was loaded as binary (give the kind hex).",
    "Looks like S-records but was loaded as binary (give the kind mot).",
};

// The message of a code, without "Err:" and without a line end.
const char* error_message(ErrorCode code) {
  return error_messages[static_cast<int>(code)];
}

}  // namespace

void report_error(ErrorCode code) {
  console_printf("Err:%s\n", error_message(code));
}

void report_error_at(ErrorCode code, uint32_t address) {
  console_printf("Err:%s (%06lX)\n", error_message(code),
                 static_cast<unsigned long>(shown_address(address)));
}

}  // namespace romweld

namespace romweld {

void report_warning(WarningCode code) {
  console_printf("Warn:%s\n", warning_messages[static_cast<int>(code)]);
}

void report_warning_at(WarningCode code, uint32_t first, uint32_t last) {
  console_printf("Warn:%s (%06lX-%06lX)\n", warning_messages[static_cast<int>(code)],
                 static_cast<unsigned long>(shown_address(first)),
                 static_cast<unsigned long>(shown_address(last)));
}

}  // namespace romweld
