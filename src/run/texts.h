// The Japanese console texts: the help text, the bad-command-line message and the
// memory messages. They are written in Shift_JIS, or in UTF-8 when the console is read
// in UTF-8 (see console_uses_utf8).
#pragma once

namespace romweld {

struct TextForms {
  const char* sjis;  // the Shift_JIS bytes, code page 932
  const char* utf8;  // the same text in UTF-8
};

enum class TextId : int {
  BadCommandLine = 0,  // the start-up options are wrong; "/?" shows the help
  MemoryTooSmall = 1,  // not enough memory for the image
  MemoryRefused = 2,   // the memory for the image cannot be allocated
};

constexpr int kHelpLineCount = 19;

/// Both forms of help line 0 .. kHelpLineCount - 1 (no line end).
const TextForms& help_line_forms(int line);
/// Both forms of a message (no line end).
const TextForms& text_forms(TextId id);
/// A message in the encoding chosen for the console.
const char* console_text(TextId id);
/// Writes the 19 help lines, each with a line end.
void print_help();

/// Chooses UTF-8 when the console is read in UTF-8, else Shift_JIS.
void choose_console_encoding();
/// For tests: sets the encoding directly.
void set_console_utf8(bool utf8);

}  // namespace romweld
