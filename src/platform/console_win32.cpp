// The console on Windows. When standard output is a console, every text goes through
// WriteConsoleW as wide characters, so that the Japanese texts and names in any script
// read right whatever the console's code page. A file or a pipe gets bytes, as a
// program's output always has: the texts in Shift_JIS, names in the ANSI code page.
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/text_win32.h"
#include "platform/windows_api.h"

namespace romweld {

namespace {

enum class Output { Unknown, Console, Bytes };
Output output = Output::Unknown;
HANDLE console_handle = INVALID_HANDLE_VALUE;
// The last name shown, made when first needed: nothing is built before the program starts.
std::string* shown_name = nullptr;

// What standard output is, learned once: it does not change during a run.
bool to_console() {
  if (output == Output::Unknown) {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    DWORD mode = 0;
    bool console = out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
    output = console ? Output::Console : Output::Bytes;
    if (console) console_handle = out;
  }
  return output == Output::Console;
}

}  // namespace

void console_flush() {
  std::fflush(stdout);
}

void host_console_write(const char* text, std::size_t n) {
  if (!to_console()) {
    std::fwrite(text, 1, n, stdout);
    return;
  }
  std::wstring wide = console_wide_from_utf8(text, n);
  // In pieces that old consoles take in one call, never between the halves of a pair.
  constexpr std::size_t kPiece = 8192;
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t count = wide.size() - done < kPiece ? wide.size() - done : kPiece;
    if (done + count < wide.size() && IS_HIGH_SURROGATE(wide[done + count - 1])) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console_handle, wide.data() + done, static_cast<DWORD>(count), &written,
                       nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

const char* console_name(const char* name) {
  if (shown_name == nullptr) shown_name = new std::string;
  *shown_name = to_console() ? utf8_from_name(name) : ansi_from_name(name);
  return shown_name->c_str();
}

// A console is written in wide characters, so it takes the texts' UTF-8 form; a file
// or a pipe takes their Shift_JIS form.
bool console_uses_utf8() {
  return to_console();
}

// The display language the user chose for Windows; wine takes it from the locale
// variables.
TextLanguage console_language() {
  return language_of_windows_id(GetUserDefaultUILanguage());
}

}  // namespace romweld
