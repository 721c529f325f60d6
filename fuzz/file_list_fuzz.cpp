// Fuzz target: arbitrary bytes as a file list.
//
// The list is read through the program's text-mode stream and stream_gets in pieces, as
// the file list reads it, and every piece is taken apart by parse_list_line; both are
// compared with a plain reading of the bytes. Every entry whose name has no folder in it
// is loaded with load_file. The working folder holds only ALL.HEX, ALL.MOT and ALL.BIN
// (one and the same text, valid in every form) and the folder of the list itself, so a
// load's outcome is known in advance. When every entry names one of those three and
// fits the image, the whole list also goes through process_file_list, which must load
// them all.
//
// An input whose first byte has bits 7 and 0 set is put behind about 64 KiB of comment
// lines, so that it meets the stream's refill at the end of its first buffer.
//
// Then the last three bytes of the input choose a tree of twin folders, case variants
// of one name, a folder named like a file and names that hold a backslash, made in the
// folder tree/. Every list entry made of the tree's letters and separators, and a fixed
// set of probes, is looked up there with find_listed_file, and the file it finds (or
// that it finds none) is compared with a brute-force reading of the rule: every file of
// the tree that matches the name part by part, the first in the order of the rule.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/hex_codec.h"
#include "fuzz_support.h"
#include "image/memory_image.h"
#include "kinds/file_search.h"
#include "kinds/load_dispatch.h"
#include "platform/stream.h"
#include "run/file_list.h"
#include "run/options.h"

using namespace romweld;
using namespace romweld::fuzz;

namespace {

// One text, loadable as Intel HEX (0x11 at 0), as S-records (0x22 at 0) and as binary.
const char kFixture[] = "S104000022D9\r\n:0100000011EE\r\n";
const uint32_t kFixtureSize = sizeof kFixture - 1;
const char* const kFixtureNames[] = {"ALL.HEX", "ALL.MOT", "ALL.BIN"};
const char kListName[] = "list/LIST.TXT";

struct Entry {
  std::string name;     // as written
  uint32_t offset = 0;  // 0 when not given
  int kind = -1;        // the kind word, -1 when none
};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_text(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = upper(c);
  return u;
}

// The list's characters as text mode gives them: CR LF reads as LF, Ctrl-Z ends.
std::string text_mode(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == 0x1A) break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += c;
  }
  return text;
}

// Pieces: up to and including a line feed, at most 511 characters.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = 0;
    while (at + n < text.size() && n < static_cast<std::size_t>(kListLineSize - 1)) {
      ++n;
      if (text[at + n - 1] == '\n') break;
    }
    pieces.push_back(text.substr(at, n));
    at += n;
  }
  return pieces;
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The offset field as "%lx" reads it, into 32 bits; false when it holds no digit.
bool offset_of(const std::string& token, uint32_t* value) {
  const char* text = token.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 16);
  if (end == text) return false;
  if (errno != ERANGE) {
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // Too many digits for strtoul: only the last eight count.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2])) p += 2;
  uint32_t u = 0;
  for (; hex_digit(*p); ++p) {
    u = u << 4 | static_cast<uint32_t>(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
  }
  *value = negative ? 0u - u : u;
  return true;
}

// A piece taken apart; false when it names no file.
bool entry_of(const std::string& piece, Entry* e) {
  std::string text = piece.substr(0, piece.find('\0'));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> tokens;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at == text.size() || text[at] == ';') break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  if (tokens.empty()) return false;
  *e = Entry{};
  e->name = tokens[0];
  if (tokens.size() >= 2) offset_of(tokens[1], &e->offset);
  if (tokens.size() >= 3) {
    std::string word = upper_text(tokens[2]);
    if (word == "BIN") e->kind = 0;
    if (word == "HEX") e->kind = 1;
    if (word == "MOT") e->kind = 2;
  }
  return true;
}

bool is_fixture(const Entry& e) {
  std::string u = upper_text(e.name);
  for (const char* name : kFixtureNames) {
    if (u == name) return true;
  }
  return false;
}

// The kind a fixture entry loads as: the kind word, else its extension.
int kind_of(const Entry& e) {
  if (e.kind >= 0) return e.kind;
  std::string u = upper_text(e.name);
  if (u == "ALL.HEX") return 1;
  if (u == "ALL.MOT") return 2;
  return 0;
}

const char* const kKindNames[] = {"Binary data", "HEX data", "S record data"};

std::string load_line(const Entry& e, int kind) {
  char line[kListLineSize + 64];
  std::snprintf(line, sizeof line, "Load : %s (%s) offset:%X\n", upper_text(e.name).c_str(),
                kKindNames[kind], e.offset);
  return line;
}

// What loading a fixture entry must do (the console after the load report).
Expected expect_fixture(const Entry& e, uint32_t capacity) {
  Expected x;
  int kind = kind_of(e);
  uint32_t size = kind == 0 ? kFixtureSize : 1;
  char line[80];
  if (e.offset >= capacity || size > capacity - e.offset) {
    std::snprintf(line, sizeof line, "Err:Buffer area over. (%06X)\n", e.offset);
    x.console = line;
    x.span = {e.offset, e.offset, 0};
    return x;
  }
  x.loaded = true;
  if (kind == 0) {
    for (uint32_t i = 0; i < size; ++i) {
      x.writes.emplace_back(e.offset + i, static_cast<uint8_t>(kFixture[i]));
    }
  } else {
    x.writes.emplace_back(e.offset, kind == 1 ? 0x11 : 0x22);
  }
  x.span = {e.offset, e.offset + size - 1, size};
  std::snprintf(line, sizeof line, "%06X-%06X (%u bytes)\n", x.span.first, x.span.last, size);
  x.console = line;
  // The binary fixture, loaded as binary by its extension, begins as S-records.
  if (kind == 0 && e.kind < 0) {
    x.console += "Warn:Looks like S-records but was loaded as binary (give the kind mot).\n";
  }
  return x;
}

void check_entry(const Entry& want) {
  std::string upper_name = upper_text(want.name);
  check(upper_name == list_entry.file_name, "file_name");
  check(want.name == list_entry.written_name, "written_name");
  check(want.offset == list_entry.load_offset, "load_offset");
  check(list_entry.kind_given == (want.kind >= 0), "kind_given");
  check(static_cast<int>(list_entry.kind) == (want.kind >= 0 ? want.kind : 0), "kind");
}

// ---- the search of listed names, against a brute-force reading of its rule ----

// Every entry a tree may hold; a folder ends in '/'. A file's content is its path here.
const char* const kTreeEntries[] = {
    "d/",    "D/",    "d/e/",  "d/E/",  "D/e/",  "D/E/", "x/",   "d/e/f",
    "d/e/F", "d/E/f", "D/e/F", "D/E/F", "D/E/f", "d/f",  "D/F",  "d/F",
    "f",     "F",     "X",     "x/y",   "a\\b",  "d\\f", "A\\B",
};
constexpr int kTreeSize = sizeof kTreeEntries / sizeof kTreeEntries[0];

const char* const kProbes[] = {
    "d/e/f",  "D/e/f",  "d/E/F",  "D/E/F", "d/f",  "D/f",     "f",       "x",
    "X",      "x/y",    "X/Y",    "a\\b",  "A\\b", "d\\e\\f", "D\\E\\F", "d\\f",
    "d/e\\f", "d//e/f", "d/e/f/", "",      "d/e",  "/",       "d\\",
};

struct Tree {
  std::set<std::string> files;
  std::set<std::string> folders;
};

std::vector<std::string> parts_of(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (end > at) parts.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) path += (path.empty() ? "" : "/") + p;
  return path;
}

// Makes the tree the mask chooses in tree/ (and returns it), parent folders included.
Tree make_tree(uint32_t mask) {
  std::error_code error;
  std::filesystem::remove_all("tree", error);
  check(mkdir("tree", 0700) == 0, "cannot make the tree folder");
  Tree tree;
  for (int i = 0; i < kTreeSize; ++i) {
    if ((mask >> i & 1) == 0) continue;
    std::string entry = kTreeEntries[i];
    std::vector<std::string> parts = parts_of(entry);
    for (std::size_t n = 1; n < parts.size(); ++n) {
      tree.folders.insert(joined({parts.begin(), parts.begin() + static_cast<long>(n)}));
    }
    if (entry.back() == '/') {
      tree.folders.insert(joined(parts));
    } else {
      tree.files.insert(entry);
    }
  }
  for (const std::string& folder : tree.folders) {
    check(mkdir(("tree/" + folder).c_str(), 0700) == 0, "cannot make a folder of the tree");
  }
  for (const std::string& file : tree.files) {
    write_file(("tree/" + file).c_str(), reinterpret_cast<const uint8_t*>(file.data()),
               file.size());
  }
  return tree;
}

// Steps 1 to 3 of the rule on the model of the tree; "" when they find nothing.
std::string by_rule(const Tree& tree, const std::string& name) {
  // A whole path ('\\f' read as '/f' too) lies outside the tree.
  if (name.empty() || name.back() == '/' || name[0] == '/') return "";
  std::vector<std::string> parts = parts_of(name);
  if (parts.empty()) return "";
  if (tree.files.count(joined(parts)) != 0) return joined(parts);
  std::vector<std::string> upper_parts;
  for (const std::string& p : parts) upper_parts.push_back(upper_text(p));
  if (tree.files.count(joined(upper_parts)) != 0) return joined(upper_parts);
  // Every file that matches part by part; the best by, part after part, the exact
  // spelling first and then byte order.
  std::string best;
  std::vector<std::string> best_parts;
  auto before = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (a[i] == parts[i]) return true;
      if (b[i] == parts[i]) return false;
      return a[i] < b[i];
    }
    return false;
  };
  for (const std::string& file : tree.files) {
    std::vector<std::string> fp = parts_of(file);
    if (fp.size() != parts.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < fp.size() && match; ++i) {
      match = upper_text(fp[i]) == upper_parts[i];
    }
    if (match && (best.empty() || before(fp, best_parts))) {
      best = file;
      best_parts = fp;
    }
  }
  return best;
}

// The whole rule; the names are ASCII, so every backslash separates in step 4.
std::string reference_find(const Tree& tree, const std::string& name) {
  std::string found = by_rule(tree, name);
  if (!found.empty() || name.find('\\') == std::string::npos) return found;
  std::string slashed = name;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return by_rule(tree, slashed);
}

// A name of the tree's letters and separators, relative (a whole path leaves the tree).
bool made_of_tree_letters(const std::string& name) {
  if (name.size() > 24 || (!name.empty() && name[0] == '/')) return false;
  for (char c : name) {
    if (std::strchr("abdefxyABDEFXY/\\", c) == nullptr) return false;
  }
  return true;
}

void check_search(uint32_t mask, const std::vector<Entry>& entries) {
  test::reset_module_state();
  Tree tree = make_tree(mask);
  check(chdir("tree") == 0, "cannot enter the tree");
  std::vector<std::string> names(std::begin(kProbes), std::end(kProbes));
  for (const Entry& e : entries) {
    if (made_of_tree_letters(e.name) && names.size() < 48) names.push_back(e.name);
  }
  for (const std::string& name : names) {
    std::string want = reference_find(tree, name);
    std::string found;
    int result = find_listed_file(name.c_str(), &found);
    if (want.empty()) {
      if (result == 0) std::fprintf(stderr, "name %s found %s\n", name.c_str(), found.c_str());
      check(result == -1, "the search found a file where the rule finds none");
      continue;
    }
    if (result != 0) std::fprintf(stderr, "name %s: none, want %s\n", name.c_str(), want.c_str());
    check(result == 0, "the search found no file where the rule finds one");
    Stream* s = stream_open_read(found.c_str());
    check(s != nullptr, "the file found cannot be opened");
    std::string content;
    for (int c; (c = stream_getc(s)) >= 0;) content += static_cast<char>(c);
    stream_close(s);
    if (content != want) {
      std::fprintf(stderr, "name %s: found %s, want %s\n", name.c_str(), content.c_str(),
                   want.c_str());
    }
    check(content == want, "the search found another file than the rule");
  }
  check(chdir("..") == 0, "cannot leave the tree");
}

constexpr std::size_t kMostLoads = 16;        // load_file calls per input
constexpr std::size_t kMostListEntries = 64;  // entries of a list run whole

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start();
  for (const char* name : kFixtureNames) {
    write_file(name, reinterpret_cast<const uint8_t*>(kFixture), kFixtureSize);
  }
  check(mkdir("list", 0700) == 0, "cannot make the list folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw;
  if (size > 0 && (data[0] & 0x81) == 0x81) {
    std::size_t filler = 0xFFFF - (data[0] >> 1 & 0x3F);
    while (raw.size() + 100 < filler) raw += ";" + std::string(98, 'x') + "\n";
    raw += std::string(filler - raw.size() - 1, ';') + "\n";
  }
  raw.append(reinterpret_cast<const char*>(data), size);
  write_file(kListName, reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  const uint32_t capacity = memory_image.capacity;

  // The list read piece by piece and taken apart.
  std::vector<std::string> want_pieces = pieces_of(text_mode(raw));
  std::vector<Entry> entries;
  test::reset_module_state();
  Stream* list = stream_open_text(kListName);
  check(list != nullptr, "cannot open the list");
  char line[kListLineSize];
  std::size_t count = 0;
  while (stream_gets(line, kListLineSize, list) != nullptr) {
    check(count < want_pieces.size(), "more pieces than the list holds");
    const std::string& want = want_pieces[count++];
    check_text(line, want.substr(0, want.find('\0')), "piece");
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
    Entry e;
    bool named = entry_of(want, &e);
    check(parse_list_line(line) == named, "a piece names a file");
    if (!named) continue;
    check_entry(e);
    entries.push_back(e);
  }
  check(count == want_pieces.size(), "fewer pieces than the list holds");
  check(stream_eof(list) && !stream_error(list), "the list ends at its end");
  stream_close(list);

  // Single loads: fixtures as expected, every other name fails and stores nothing.
  bool whole_list = entries.size() <= kMostListEntries;
  std::size_t loads = 0;
  for (const Entry& e : entries) {
    bool fixture = is_fixture(e);
    Expected want = fixture ? expect_fixture(e, capacity) : Expected{};
    if (!fixture || !want.loaded) whole_list = false;
    if (e.name.find('/') != std::string::npos || loads == kMostLoads) continue;
    ++loads;
    test::reset_module_state();
    // The entry as parse_list_line left it, offset and kind word included.
    list_entry = {};
    std::memcpy(list_entry.written_name, e.name.c_str(), e.name.size() + 1);
    std::memcpy(list_entry.file_name, upper_text(e.name).c_str(), e.name.size() + 1);
    list_entry.load_offset = e.offset;
    list_entry.kind = static_cast<FileKind>(e.kind >= 0 ? e.kind : 0);
    list_entry.kind_given = e.kind >= 0;
    take_console();
    int result = load_file();
    std::string console = take_console();
    if (fixture) {
      check(result == (want.loaded ? 0 : -1), "fixture load result");
      check_text(console, load_line(e, kind_of(e)) + want.console, "fixture load console");
      if (want.loaded) check_span(file_span, want.span, "fixture file_span");
      check(file_span.bytes == want.span.bytes, "fixture byte count");
    } else {
      check(result == -1, "a name that is no file loaded");
      check(!overall_valid, "a failed load merged its span");
    }
    check(current_stream == nullptr, "the data stream was left open");
    check_image(want.writes);
  }

  // The whole list, when all its files will load.
  if (whole_list) {
    test::reset_module_state();
    std::strcpy(list_name, kListName);
    std::string want_console;
    Writes writes;
    std::map<uint32_t, uint8_t> loaded;
    AddressSpan span = {0, 0, 0};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Expected x = expect_fixture(entries[i], capacity);
      want_console += load_line(entries[i], kind_of(entries[i])) + x.console +
                      overwrite_line(x.writes, &loaded);
      writes.insert(writes.end(), x.writes.begin(), x.writes.end());
      if (i == 0) {
        span = x.span;
      } else {
        if (x.span.first < span.first) span.first = x.span.first;
        if (x.span.last > span.last) span.last = x.span.last;
        span.bytes += x.span.bytes;
      }
    }
    take_console();
    check(process_file_list() == 0, "process_file_list result");
    check_text(take_console(), want_console, "list console");
    check(overall_valid == !entries.empty(), "list overall_valid");
    if (!entries.empty()) check_span(overall_span, span, "list overall_span");
    check_image(writes);
  }

  // The search of names in a tree that the last three bytes choose.
  uint32_t mask = 0;
  for (std::size_t i = 0; i < 3 && i < size; ++i) mask = mask << 8 | data[size - 1 - i];
  check_search(mask, entries);
  return 0;
}
