// The program's own console texts: the help text, the bad-command-line message and the
// memory messages. They are written in Japanese, in Shift_JIS, or in UTF-8 when the
// console is read in UTF-8 (see console_uses_utf8); and in English (ASCII) for a user
// who reads another language (see console_language).
#pragma once

namespace romweld {

struct TextForms {
  const char* sjis;     // the Shift_JIS bytes, code page 932
  const char* utf8;     // the same text in UTF-8
  const char* english;  // the text in English, ASCII
};

enum class TextId : int {
  BadCommandLine = 0,  // the start-up options are wrong; "/?" shows the help
  MemoryTooSmall = 1,  // not enough memory for the image
  MemoryRefused = 2,   // the memory for the image cannot be allocated
};

constexpr int kHelpLineCount = 20;

/// The three forms of help line 0 .. kHelpLineCount - 1 (no line end).
const TextForms& help_line_forms(int line);
/// The three forms of a message (no line end).
const TextForms& text_forms(TextId id);
/// A message in the language and encoding chosen for the console.
const char* console_text(TextId id);
/// Writes the kHelpLineCount help lines, each with a line end.
void print_help();

/// Chooses, once for the run, English or Japanese as the user's settings ask, and for
/// Japanese UTF-8 when the console is read in UTF-8, else Shift_JIS.
void choose_console_texts();
/// For tests: sets the encoding directly.
void set_console_utf8(bool utf8);
/// For tests: sets the language directly (English, or Japanese).
void set_console_english(bool english);

}  // namespace romweld
