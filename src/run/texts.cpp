#include "run/texts.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "text/shift_jis.h"

namespace romweld {

namespace {

// Each text in Shift_JIS (code page 932, half-width katakana) and in English, side by
// side; the UTF-8 form is made from the Shift_JIS one when the console's texts are
// chosen. The bytes are escaped so that the encoding of this source file never
// matters; texts_test.cpp holds them as they read. The English lines are ASCII and at
// most 79 columns.
//
// The English texts are written for the host they run on: no MS-DOS prompt, and on a
// POSIX host "/?" in quotes, as a shell would otherwise match it against the names of
// one character in the root folder.
#ifdef _WIN32
#define ENGLISH_HELP_SWITCH_LINE "romweld alone, or romweld /\x3F, shows this help (this message)"
#define ENGLISH_HELP_TYPED "romweld /\x3F"
#else
#define ENGLISH_HELP_SWITCH_LINE \
  "romweld alone, or romweld '/\x3F' (quote /\x3F in a shell), shows this help"
#define ENGLISH_HELP_TYPED "romweld '/\x3F'"
#endif
// clang-format off
const TextForms help_lines[kHelpLineCount] = {
    {"A>ROMWELD filelist.txt OUTPUT.MOT /F00 /X /SUM /A0880",
     "romweld filelist.txt OUTPUT.MOT /F00 /X /SUM /A0880"},
    {"  ======= ============ ========== ---- -- ---- ------",
     "======= ============ ========== ---- -- ---- ------"},
    {"     1          2          3        4   5   6    7",
     "   1          2          3        4   5   6    7"},
    {"1:\x82\xB1\x82\xCC\xCC\xDF\xDB\xB8\xDE\xD7\xD1\x82\xCC\x96\xBC\x91O  (MS-DOS\x94\xC4\x97p)",
     "1:The name of this program"},
    {"2:\xDB\xB0\xC4\xDE\x82\xB7\x82\xE9\xCC\xA7\xB2\xD9\x82\xCC\xD8\xBD\xC4\x82\xF0\x8BL\x82\xB5\x82\xBD\xC3\xB7\xBD\xC4\xCC\xA7\xB2\xD9",
     "2:The text file that lists the files to load"},
    {"3:\xBE\xB0\xCC\xDE\x82\xB7\x82\xE9\xCC\xA7\xB2\xD9\x96\xBC     (\x93\xAF\x88\xEA\xCC\xA7\xB2\xD9\x96\xBC\x82\xCC\x8F\xEA\x8D\x87\x82\xCD\x8F\xE3\x8F\x91\x82\xAB)",
     "3:The name of the file to save  (a file of that name is overwritten)"},
    {" (HEX:intel hex.  S,SR,MOT,S68,S19,S28,S37:motrola S record.  \x91\xBC:bin)",
     " (HEX:Intel HEX.  S,SR,MOT,S68,S19,S28,S37:Motorola S-record.  Others:binary)"},
    {"4:\xA2/F\xA3\x82\xC5\xD2\xD3\xD8\x82\xF0\x94" "C\x88\xD3\x82\xCC" "8bit\xC3\xDE\xB0\xC0\x82\xC5\x8F\x89\x8A\xFA\x89\xBB  \x8F\xC8\x97\xAA\x8E\x9E\x82\xCD" "FF",
     "4:/F fills the memory with any 8-bit value  (FF when not given)"},
    {"5:\xA2/X\xA3\x82\xC5\x8B\xF4\x90\x94\xB1\xC4\xDE\xDA\xBD\x82\xCC\xCA\xDE\xB2\xC4\xC3\xDE\xB0\xC0\x82\xC6\x8A\xEF\x90\x94\xB1\xC4\xDE\xDA\xBD\x82\xCC\xC3\xDE\xB0\xC0\x82\xF0\x93\xFC\x91\xD6\x82\xA6",
     "5:/X exchanges the bytes at even addresses with those at odd addresses"},
    {"6:\xA2/SUM\xA3\x82\xC5\xBB\xD1\xC1\xAA\xAF\xB8\xB4\xD7\xB0\x82\xF0\x96\xB3\x8E\x8B\x82\xB5\x82\xC4\xDB\xB0\xC4\xDE   (\xB4\xD7\xB0\xD2\xAF\xBE\xB0\xBC\xDE\x82\xCD\x8Fo\x82\xE9)",
     "6:/SUM loads in spite of checksum errors  (the error message is still shown)"},
    {"7:\xA2/A\xA3\x82\xC5" "16\x90i\x90\x94\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xBD\xBB\xB2\xBD\xDE\x82\xC5\xBE\xB0\xCC\xDE  (\x90\xE6\x93\xAA\x82\xCD" "0000\x82\xA9\x82\xE7)",
     "7:/A saves the size given in hexadecimal  (starting at address 0000)"},
    {"\xA2/B\xA3\x82\xC5\xD2\xD3\xD8\x90\xE6\x93\xAA\x82\xCC\xB1\xC4\xDE\xDA\xBD\x82\xF0" "16\x90i\x90\x94\x82\xC5\x8Ew\x92\xE8  (\xB5\xCC\xBE\xAF\xC4\x82\xC6\xCC\xA7\xB2\xD9\x82\xCC\xB1\xC4\xDE\xDA\xBD\x82\xCD\x90\xE2\x91\xCE\xB1\xC4\xDE\xDA\xBD)",
     "/B gives the first byte's address in hexadecimal  (offsets, addresses absolute)"},
    {"\xCC\xA7\xB2\xD9\xD8\xBD\xC4  \xA2;\xA3\x88\xC8\x8D~\x82\xCD\xBA\xD2\xDD\xC4",
     "File list  (from \";\" on, a line is a comment)"},
    {"     \xCC\xA7\xB2\xD9\x96\xBC  \xB5\xCC\xBE\xAF\xC4\xB1\xC4\xDE\xDA\xBD  \xCC\xA7\xB2\xD9\x8B\xE6\x95\xAA(hex,mot,bin)",
     "     file name  offset address  file kind (hex, mot, bin)"},
    {"     \xCC\xA7\xB2\xD9\x8B\xE6\x95\xAA\x8F\xC8\x97\xAA\x8E\x9E\x82\xCD\xCC\xA7\xB2\xD9\xC0\xB2\xCC\xDF\x82\xC5\x94\xBB\x92" "f  \xB5\xCC\xBE\xAF\xC4\x82\xCD" "32\xCB\xDE\xAF\xC4\x82\xCChex\x92l",
     "     Without a kind, the extension decides.  The offset is a 32-bit hex value."},
    {" test.hex  0           ;\xB1\xC4\xDE\xDA\xBD" "0000\x82\xA9\x82\xE7\xDB\xB0\xC4\xDE",
     " test.hex  0           ;load from address 0000"},
    {" init.mot  4000        ;4000H\x82\xF0\x89\xC1\x8EZ\x82\xB5\x82\xC4\xDB\xB0\xC4\xDE",
     " init.mot  4000        ;load with 4000H added"},
    {" data.eep  8000   hex  ;HEX\xCC\xAB\xB0\xCF\xAF\xC4\x82\xC5\xDB\xB0\xC4\xDE",
     " data.eep  8000   hex  ;load as HEX format"},
    {"\xA2ROMWELD\xA3,\xA2ROMWELD /\x3F\xA3\x82\xC5\xCD\xD9\xCC\xDF\x95\x5C\x8E\xA6(\x82\xB1\x82\xCC\xD2\xAF\xBE\xB0\xBC\xDE)",
     ENGLISH_HELP_SWITCH_LINE},
    {"\xD2\xB2\xDD\xD2\xD3\xD8\x82\xC9\x93\xFC\x82\xE9\xC3\xDE\xB0\xC0\xBB\xB2\xBD\xDE\x82\xC5\x82\xC8\x82\xAF\x82\xEA\x82\xCE\x82\xC8\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
     "The data must fit in main memory"},
};

const TextForms messages[] = {
    // TextId::BadCommandLine: the start-up options are wrong; /? shows the help.
    {"Err:\x8BN\x93\xAE\xB5\xCC\xDF\xBC\xAE\xDD\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\xA1\xA2ROMWELD /\x3F\xA3\x82\xC5\xCD\xD9\xCC\xDF\xD2\xAF\xBE\xB0\xBC\xDE\x82\xAA\x8Fo\x82\xDC\x82\xB7\xA1",
     "Err:The start-up options are wrong. \"" ENGLISH_HELP_TYPED "\" shows the help message."},
    // TextId::MemoryTooSmall: not enough memory.
    {"Err:\xD2\xD3\xD8\xB0\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\xA1",
     "Err:Not enough memory."},
    // TextId::MemoryRefused: the memory cannot be allocated.
    {"Err:\xD2\xD3\xD8\xB0\x82\xAA\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\xA1",
     "Err:The memory cannot be allocated."},
};
// clang-format on

constexpr int kMessageCount = sizeof messages / sizeof messages[0];
constexpr int kTextCount = kHelpLineCount + kMessageCount;

bool use_utf8 = false;
bool use_english = false;

// The place of a text in the UTF-8 forms: the help lines, then the messages.
int text_index(const TextForms& forms) {
  if (&forms >= help_lines && &forms < help_lines + kHelpLineCount) {
    return static_cast<int>(&forms - help_lines);
  }
  return kHelpLineCount + static_cast<int>(&forms - messages);
}

// The UTF-8 form of every Japanese text, made from its Shift_JIS form the first time
// the console's texts are chosen in UTF-8 (before the image takes the run's memory).
const std::string* utf8_forms() {
  static std::string forms[kTextCount];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < kTextCount; ++i) {
      const char* sjis =
          i < kHelpLineCount ? help_lines[i].sjis : messages[i - kHelpLineCount].sjis;
      if (utf8_from_shift_jis(sjis, std::strlen(sjis), &forms[i]) != 0) forms[i] = sjis;
    }
    made = true;
  }
  return forms;
}

const char* pick(const TextForms& forms) {
  if (use_english) return forms.english;
  return use_utf8 ? japanese_utf8(forms) : forms.sjis;
}

}  // namespace

const TextForms& help_line_forms(int line) {
  return help_lines[line];
}

const TextForms& text_forms(TextId id) {
  return messages[static_cast<int>(id)];
}

const char* japanese_utf8(const TextForms& forms) {
  return utf8_forms()[text_index(forms)].c_str();
}

const char* console_text(TextId id) {
  return pick(text_forms(id));
}

void choose_console_texts() {
  set_console_utf8(console_uses_utf8());
  use_english = console_language() == TextLanguage::English;
}

void set_console_utf8(bool utf8) {
  use_utf8 = utf8;
  if (utf8) utf8_forms();
}

void set_console_english(bool english) {
  use_english = english;
}

void print_help() {
  for (const TextForms& line : help_lines) {
    console_puts(pick(line));
    console_puts("\n");
  }
}

}  // namespace romweld
