// Letter case as MS-DOS knows it: only the ASCII letters a-z and A-Z have two cases;
// every other byte, those of double-byte characters included, stands for itself.
#pragma once

namespace romweld {

/// The byte with a-z made upper case.
inline char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// True when the two texts are equal, a-z and A-Z counting as the same letters.
inline bool ascii_equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = ascii_upper(*a);
    if (ca != ascii_upper(*b)) return false;
    if (ca == 0) return true;
  }
}

/// True when text begins with prefix, a-z and A-Z counting as the same letters.
inline bool ascii_begins_ignoring_case(const char* text, const char* prefix) {
  for (; *prefix != 0; ++prefix, ++text) {
    if (*text == 0 || ascii_upper(*text) != ascii_upper(*prefix)) return false;
  }
  return true;
}

}  // namespace romweld
