// Finding the file a list line names, on a host whose file names may or may not tell
// letter cases apart. The rule is the same on every host:
//
//  1. the name as the list wrote it, if it names a regular file;
//  2. else the name upper-cased, if it names a regular file;
//  3. else each part of the path matched against the entries of its folder without
//     regard to ASCII case: the exact entry first, then the other matches in byte
//     order, every match tried before giving up, so that the first path in that order
//     that ends at a regular file is taken;
//  4. where '\' separates nothing (POSIX), a name that holds it is tried once more with
//     its '\' separators read as '/': every '\' of a name that is valid UTF-8, and in
//     any other name, read as Shift_JIS, every '\' that is not the second byte of a
//     double-byte character;
//  5. where a name is its bytes alone (POSIX), a name that steps 1 to 4 do not find is
//     converted from Shift_JIS (code page 932) to UTF-8, bytes as the list wrote them,
//     even when they are valid UTF-8 too (ﾃｽ is C3 BD), and steps 1 to 4 are taken
//     once more with that name when it differs; a name that does not convert is not
//     found.
//
// Only a regular file is ever found. Each folder is listed at most once until
// forget_folders, and its entries are kept sorted for later names.
#pragma once

#include <string>

namespace romweld {

/// Finds the regular file that the name (as the list wrote it) means; writes the path
/// to open into found and returns 0, or returns -1 when there is none.
int find_listed_file(const char* name, std::string* found);

/// Forgets the folders listed so far, so that the next name sees the disk as it is now.
void forget_folders();

/// The name with every '\' that separates folders made '/': all of them when the name
/// is valid UTF-8, else those that are not the second byte of a Shift_JIS character.
std::string backslashes_as_slashes(const char* name);

}  // namespace romweld
