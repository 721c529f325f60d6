#include "kinds/file_search.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/file_io.h"
#include "text/ascii.h"
#include "text/shift_jis.h"

namespace romweld {

namespace {

// Orders texts by their upper-cased bytes; -1, 0 or 1.
int compare_folded(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ascii_upper(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A folder's entries, sorted by their upper-cased bytes and, among names equal but for
// case, by their bytes: every match of a part is one run, in byte order.
struct Folder {
  std::vector<std::string> names;
};

// The folders read so far, by their path: made at the first search and kept to the end
// of the process, so that nothing of it is built before the program starts.
std::unordered_map<std::string, Folder>* folder_cache = nullptr;

const Folder& folder_of(const std::string& path) {
  if (folder_cache == nullptr) folder_cache = new std::unordered_map<std::string, Folder>;
  std::unordered_map<std::string, Folder>& folders = *folder_cache;
  auto at = folders.find(path);
  if (at != folders.end()) return at->second;
  Folder folder;
  // A folder that cannot be read (or is no folder) has no entry that matches.
  if (folder_entry_names(path.c_str(), &folder.names) != 0) folder.names.clear();
  std::sort(folder.names.begin(), folder.names.end(),
            [](const std::string& a, const std::string& b) {
              int c = compare_folded(a, b);
              return c != 0 ? c < 0 : a < b;
            });
  return folders.emplace(path, std::move(folder)).first->second;
}

// Extends path (a root or a folder ending in a separator) by parts[i] and the parts
// after it, taking the matches of each in their order; true, with found set, at the
// first path that ends at a regular file.
bool walk(std::string* path, const std::vector<std::string>& parts, std::size_t i,
          std::string* found) {
  const std::string& part = parts[i];
  bool last = i + 1 == parts.size();
  std::vector<const std::string*> tries;
  if (part == "." || part == "..") {
    tries.push_back(&part);
  } else {
    const std::vector<std::string>& names = folder_of(*path).names;
    auto first = std::lower_bound(names.begin(), names.end(), part,
                                  [](const std::string& entry, const std::string& key) {
                                    return compare_folded(entry, key) < 0;
                                  });
    auto end = first;
    while (end != names.end() && compare_folded(*end, part) == 0) ++end;
    auto exact = std::find(first, end, part);
    if (exact != end) tries.push_back(&*exact);
    for (auto it = first; it != end; ++it) {
      if (it != exact) tries.push_back(&*it);
    }
  }
  std::size_t keep = path->size();
  for (const std::string* entry : tries) {
    path->append(*entry);
    if (last) {
      if (file_is_regular(path->c_str())) {
        *found = *path;
        return true;
      }
    } else {
      path->push_back('/');
      if (walk(path, parts, i + 1, found)) return true;
    }
    path->resize(keep);
  }
  return false;
}

bool find_by_parts(const char* written, std::string* found) {
  std::string entry_form = path_in_entry_form(written);
  const char* name = entry_form.c_str();
  std::size_t root = path_root_length(name);
  std::string path(name, root);
  std::vector<std::string> parts;
  for (const char* p = name + root; *p != 0;) {
    const char* end = p;
    while (*end != 0 && !path_separator(*end)) ++end;
    if (end > p) parts.emplace_back(p, static_cast<std::size_t>(end - p));
    p = *end != 0 ? end + 1 : end;
  }
  // A name that ends in a separator names a folder.
  if (parts.empty() || path_separator(name[std::strlen(name) - 1])) return false;
  return walk(&path, parts, 0, found);
}

bool find_by_rule(const char* name, std::string* found) {
  if (name[0] == 0) return false;
  if (file_is_regular(name)) {
    *found = name;
    return true;
  }
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  if (file_is_regular(upper.c_str())) {
    *found = upper;
    return true;
  }
  return find_by_parts(name, found);
}

}  // namespace

std::string backslashes_as_slashes(const char* name) {
  std::string out(name);
  bool shift_jis = name_is_shift_jis(name, out.size());
  for (std::size_t i = 0; i < out.size(); i = next_name_character(name, out.size(), i, shift_jis)) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

namespace {

// The rule, and then, where '\' separates nothing, the name with its '\' separators
// read as '/'.
bool find_with_separators(const char* name, std::string* found) {
  if (find_by_rule(name, found)) return true;
  // A list written where '\' separates folders, read where it does not.
  if (!path_separator('\\') && std::strchr(name, '\\') != nullptr) {
    std::string slashed = backslashes_as_slashes(name);
    if (slashed != name && find_by_rule(slashed.c_str(), found)) return true;
  }
  return false;
}

}  // namespace

int find_listed_file(const char* name, std::string* found) {
  if (find_with_separators(name, found)) return 0;
  // A list from DOS or Windows names in Shift_JIS the files that carry UTF-8 names
  // here. The list's own bytes are converted: upper-casing them would change trail
  // bytes (83 65 is te, 83 45 another character). A Shift_JIS name may also be valid
  // UTF-8 (the half-width katakana of C3 BD), so any name not found is tried so.
  std::size_t n = std::strlen(name);
  std::string utf8;
  if (!names_read_in_code_page() && utf8_from_shift_jis(name, n, &utf8) == 0 && utf8 != name &&
      find_with_separators(utf8.c_str(), found)) {
    return 0;
  }
  return -1;
}

void forget_folders() {
  if (folder_cache != nullptr) folder_cache->clear();
}

}  // namespace romweld
