#include "platform/language.h"

#include <cstring>
#include <initializer_list>

namespace romweld {

namespace {

// The first n bytes of text are exactly word.
bool part_is(const char* text, std::size_t n, const char* word) {
  return std::strlen(word) == n && std::strncmp(text, word, n) == 0;
}

// The language a locale name (language_TERRITORY.CODESET@modifier) or a LANGUAGE entry
// asks for, from its first n bytes.
TextLanguage language_of_name(const char* name, std::size_t n) {
  std::size_t part = 0;
  while (part < n && name[part] != '_' && name[part] != '.' && name[part] != '@') ++part;
  return part_is(name, part, "ja") ? TextLanguage::Japanese : TextLanguage::English;
}

// C and POSIX, with or without a character set or a modifier (C.UTF-8).
bool is_c_locale(const char* name) {
  std::size_t part = std::strcspn(name, ".@");
  return part_is(name, part, "C") || part_is(name, part, "POSIX");
}

bool is_set(const char* value) {
  return value != nullptr && value[0] != '\0';
}

}  // namespace

TextLanguage language_of_locale(const LocaleVariables& variables) {
  const char* messages = nullptr;
  for (const char* value : {variables.lc_all, variables.lc_messages, variables.lang}) {
    if (is_set(value)) {
      messages = value;
      break;
    }
  }
  // A program's untranslated texts are what C and POSIX stand for, and a system with
  // no locale at all (a container, a build root) reads them so too.
  if (messages == nullptr || is_c_locale(messages)) return TextLanguage::English;
  if (is_set(variables.language)) {
    // gettext's list is read from its first entry that is not empty.
    for (const char* entry = variables.language; *entry != '\0';) {
      std::size_t n = std::strcspn(entry, ":");
      if (n > 0) return language_of_name(entry, n);
      entry += 1;
    }
  }
  return language_of_name(messages, std::strlen(messages));
}

TextLanguage language_of_windows_id(uint16_t language_id) {
  // The low 10 bits are the primary language; 0x11 is Japanese (LANG_JAPANESE).
  return (language_id & 0x3FF) == 0x11 ? TextLanguage::Japanese : TextLanguage::English;
}

}  // namespace romweld
