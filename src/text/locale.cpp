#include "text/locale.h"

#include <cstring>

#include "text/ascii.h"

namespace romweld {

namespace {

bool is_set(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// The language a locale name or a LANGUAGE entry asks for, from its first n bytes.
TextLanguage language_of_name(const char* name, std::size_t n) {
  return split_locale_name(name, n).language == "ja" ? TextLanguage::Japanese
                                                     : TextLanguage::English;
}

// C and POSIX, with or without a character set or a modifier (C.UTF-8).
bool is_c_locale(const char* name) {
  std::string_view locale = split_locale_name(name, std::strlen(name)).locale;
  return locale == "C" || locale == "POSIX";
}

}  // namespace

LocaleName split_locale_name(const char* name, std::size_t n) {
  std::string_view text(name, n);
  LocaleName parts;
  parts.language = text.substr(0, text.find_first_of("_.@"));
  parts.locale = text.substr(0, text.find_first_of(".@"));
  std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    std::string_view after = text.substr(dot + 1);
    parts.codeset = after.substr(0, after.find('@'));
  }
  return parts;
}

const char* locale_of_category(const char* lc_all, const char* category, const char* lang) {
  for (const char* value : {lc_all, category, lang}) {
    if (is_set(value)) return value;
  }
  return nullptr;
}

TextLanguage language_of_locale(const LocaleVariables& variables) {
  const char* messages =
      locale_of_category(variables.lc_all, variables.lc_messages, variables.lang);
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

bool codeset_is_utf8(std::string_view codeset) {
  return (codeset.size() == 5 && ascii_begins_ignoring_case(codeset.data(), "UTF-8")) ||
         (codeset.size() == 4 && ascii_begins_ignoring_case(codeset.data(), "UTF8"));
}

LocaleCharset charset_of_locale(const LocaleVariables& variables) {
  const char* name = locale_of_category(variables.lc_all, variables.lc_ctype, variables.lang);
  if (name == nullptr) return LocaleCharset::Ascii;
  if (codeset_is_utf8(split_locale_name(name, std::strlen(name)).codeset)) {
    return LocaleCharset::Utf8;
  }
  if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return LocaleCharset::Ascii;
  return LocaleCharset::AskLibrary;
}

TextLanguage language_of_windows_id(uint16_t language_id) {
  // The low 10 bits are the primary language; 0x11 is Japanese (LANG_JAPANESE).
  return (language_id & 0x3FF) == 0x11 ? TextLanguage::Japanese : TextLanguage::English;
}

}  // namespace romweld
