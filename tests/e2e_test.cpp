// Runs the end-to-end cases of tests/e2e/*.cases against the built program, each in a
// temporary folder of its own. See tests/e2e/README.md for the case format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/japanese_locales.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One directive of a case. For text verbs the block already has its escapes applied; for hex verbs
// it is the raw lines. The line number counts from 1 and is that of the verb, so the first block
// line is line + 1.
struct Directive {
  std::string verb;
  std::vector<std::string> words;  // the words after the verb
  std::string block;               // the content of a block directive
  int line = 0;
};

// The directives stay in file order. The test walks them several times and takes only some verbs
// each time, so an expectation may stand above the set-up it depends on.
struct Case {
  std::string file;  // the .cases file, without folder
  std::string name;
  int line = 0;
  std::vector<Directive> directives;
};

std::string unescape(const std::string& text, bool* keep_line_end) {
  std::string out;
  if (keep_line_end != nullptr) *keep_line_end = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x':
        // Here i stands on the x. In "\x41" the size is 4 and i is 1, so 3 < 4 holds and both
        // digits are there; adding 2 leaves i on the last digit for the loop to step past. Without
        // two hex digits the \x is kept and the scan goes on after it.
        if (i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += "\\x";
        }
        break;
      case 'c':
        if (i + 1 == text.size() && keep_line_end != nullptr) {
          *keep_line_end = false;
        } else {
          out += "\\c";
        }
        break;
      default:
        out += '\\';
        out += e;
        break;
    }
  }
  return out;
}

// Splits at any run of white space and knows no quotes. Escapes are applied to words only later,
// so a blank inside a name or an argument is written \x20.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// These verbs own the lines that follow them, up to "end". A block verb left out of this list
// would have its content read as directives. The expect-gen verbs and expect-size are not here
// because their words say all they need.
bool is_block_verb(const std::string& verb) {
  return verb == "file" || verb == "hexfile" || verb == "stdout" || verb == "stdout-sjis" ||
         verb == "expect" || verb == "expect-hex" || verb == "expect-at" ||
         verb == "expect-text-at" || verb == "expect-lines";
}

// Lines before the first "=== " heading, empty lines and lines that begin with # are passed over.
// None of that holds inside a block, where every line up to a bare "end" is content. A carriage
// return at a line's end is dropped, so a wanted one has to be written as \r.
std::vector<Case> read_cases(const fs::path& path) {
  std::vector<Case> cases;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("=== ", 0) == 0) {
      Case c;
      c.file = path.filename().string();
      c.name = line.substr(4);
      c.line = number;
      cases.push_back(c);
      continue;
    }
    if (cases.empty() || line.empty() || line[0] == '#') continue;
    std::vector<std::string> words = split_words(line);
    if (words.empty()) continue;
    Directive d;
    d.verb = words[0];
    d.words.assign(words.begin() + 1, words.end());
    d.line = number;
    if (d.verb == "args") {
      // Keep the raw text: arguments are split at blanks only.
      d.words = split_words(line.substr(4));
    }
    if (is_block_verb(d.verb)) {
      // The remaining block verbs hold hex. Their lines are kept raw, with the line feeds, so that
      // hex_block_fault can tell on which line a bad digit stands.
      bool text_block = d.verb == "file" || d.verb == "stdout" || d.verb == "stdout-sjis" ||
                        d.verb == "expect" || d.verb == "expect-text-at" ||
                        d.verb == "expect-lines";
      while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end") break;
        if (text_block) {
          bool line_end = true;
          d.block += unescape(line, &line_end);
          if (line_end) d.block += '\n';
        } else {
          d.block += line;
          d.block += '\n';
        }
      }
    }
    cases.back().directives.push_back(d);
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  fs::path dir = fs::path(ROMWELD_SOURCE_DIR) / "tests" / "e2e";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  // A directory iterator gives its entries in no set order; sorting keeps the order of the tests
  // the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::vector<Case> more = read_cases(f);
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

// Only a lower-case 0x makes the number hexadecimal: "0x10" is 16 and "010" is 10, not octal. Text
// that does not begin with a number makes stoull throw, which gtest reports as a failure of the
// case.
uint64_t parse_number(const std::string& text) {
  return std::stoull(text, nullptr, text.rfind("0x", 0) == 0 ? 16 : 10);
}

// Reads a block of hex byte pairs; blanks and line ends between them are passed over.
std::string parse_hex_bytes(const std::string& text) {
  // Whatever is no hex digit is dropped, and so is a last digit without a partner: "41 4" gives
  // one byte. The test therefore runs hex_block_fault over every hex block before it uses this
  // function.
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Finds what a block of hex byte pairs cannot hold: a character that is neither a hex
// digit nor a blank, or a line with an odd count of digits. Empty when the block is good.
std::string hex_block_fault(const Case& c, const Directive& d) {
  std::istringstream in(d.block);
  int number = d.line;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::size_t digits = 0;
    for (char ch : line) {
      if (std::isxdigit(static_cast<unsigned char>(ch))) {
        ++digits;
      } else if (ch != ' ' && ch != '\t') {
        return c.file + ":" + std::to_string(number) + ": case " + c.name + ": '" + ch +
               "' is no hex digit";
      }
    }
    // Digits are counted line by line, so a byte may not be split over two lines even when the
    // block's total is even.
    if (digits % 2 != 0) {
      return c.file + ":" + std::to_string(number) + ": case " + c.name +
             ": an odd count of hex digits";
    }
  }
  return std::string();
}

// Makes SIZE bytes of a pattern; sparse files are made apart, by their length alone.
std::string generate(uint64_t size, const std::string& pattern) {
  std::string out(size, '\0');
  if (pattern.rfind("fill=", 0) == 0) {
    // The value after "fill=" is read as hexadecimal, while the seed after "random=" is decimal.
    std::fill(out.begin(), out.end(), static_cast<char>(std::stoi(pattern.substr(5), nullptr, 16)));
  } else if (pattern == "seq") {
    for (uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>(i & 0xFF);
  } else if (pattern.rfind("random=", 0) == 0) {
    uint32_t x = static_cast<uint32_t>(std::stoul(pattern.substr(7)));
    for (uint64_t i = 0; i < size; ++i) {
      // A linear congruential generator that relies on unsigned 32-bit wrap-around, so a seed
      // gives the same bytes on any machine, in "gen" as in "expect-gen". The byte comes from bits
      // 16 to 23 because the low bits repeat after short periods. Seed 1 makes x 1103527590, whose
      // first byte is C6.
      x = x * 1103515245u + 12345u;
      out[i] = static_cast<char>((x >> 16) & 0xFF);
    }
  } else {
    ADD_FAILURE() << "unknown pattern " << pattern;
  }
  return out;
}

// Binary mode keeps the line ends as given. ASSERT_TRUE leaves only this function: the failure is
// recorded, but the calling test goes on.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// False means that the file cannot be opened, which the caller reports apart from wrong content.
// An empty file gives true and no bytes.
bool read_file(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

// Shows bytes readably in a failure message.
std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // A line feed is shown as \n and also breaks the line, so a missing one at the end can be
    // seen. A backslash is shown as \x5C, which keeps it apart from the escapes made here.
    if (c == '\n') {
      out += "\\n\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// When one text is the start of the other, the place reported is the shorter length: "abc" against
// "ab" differs at byte 0x2. The sizes are printed before std::hex is set, so they are decimal.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream s;
  s << "sizes " << want.size() << " (expected) and " << got.size()
    << " (got); first difference at byte 0x" << std::hex << i;
  return s.str();
}

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads to the end of the file, trying again after a signal. Any other error ends the text as
// well, so a descriptor of -1 gives an empty text.
std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The program the cases run: the built one, or what ROMWELD_E2E_PROGRAM names (such as
// tests/windows/romweld_under_wine.sh, which runs the Windows build).
std::string program_under_test() {
  // A variable that is set but empty counts as unset.
  const char* other = std::getenv("ROMWELD_E2E_PROGRAM");
  return other != nullptr && other[0] != 0 ? other : ROMWELD_PROGRAM;
}

// "windows" when ROMWELD_E2E_HOST says the program runs on Windows, else "posix".
std::string host_under_test() {
  const char* host = std::getenv("ROMWELD_E2E_HOST");
  return host != nullptr && std::string(host) == "windows" ? "windows" : "posix";
}

// The case's folder as the program under test names it: on Windows (under wine) the
// drive Z: stands for the root of the file system.
std::string folder_for_program(const fs::path& dir) {
  // For a Windows host, /tmp/x becomes Z:\tmp\x.
  std::string text = dir.string();
  if (host_under_test() != "windows") return text;
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

// Puts the case's folder in place of @DIR@, and the folder upper-cased in place of
// @UPDIR@, as the program names it.
std::string with_folder(std::string text, const fs::path& dir) {
  std::string folder = folder_for_program(dir);
  std::string upper = folder;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@DIR@", folder},
                                    std::pair<std::string, std::string>{"@UPDIR@", upper}}) {
    // The search goes on behind the text just put in, so a folder that held the mark itself could
    // not make the loop endless. "@DIR@" does not occur inside "@UPDIR@", so the two marks can be
    // replaced in either order.
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos;) {
      text.replace(at, mark.size(), value);
      at += value.size();
    }
  }
  return text;
}

// The locale variables every run gets: the C locale (the English texts on any machine)
// and nothing else of the caller's, so that no case depends on the machine.
// A case's `env` settings come after these.
const char* const kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"};

RunResult run_program(const fs::path& dir, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
  RunResult result;
  fs::path out_path = dir / ".stdout";
  fs::path err_path = dir / ".stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nul = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || nul < 0) _exit(127);
    dup2(nul, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const char* name : kLocaleVariables) unsetenv(name);
    setenv("LC_ALL", "C", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string program = program_under_test();
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // A run that hangs is killed after a minute and fails its case.
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (waited == 6000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  int fd = open(out_path.c_str(), O_RDONLY);
  result.out = drain(fd);
  close(fd);
  fd = open(err_path.c_str(), O_RDONLY);
  result.err = drain(fd);
  close(fd);
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

// Splits text into lines, each with its line feed (the last one may have none).
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The end is moved one past the line feed so that the line keeps it: "a\nb" gives "a\n" and
    // "b". A missing last line feed thus makes a line differ.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Tests that the lines of a file are the lines wanted, where a wanted line "..." stands
// for any run of lines, none included. Empty when they are; else what differs.
std::string lines_fault(const std::string& want_text, const std::string& got_text) {
  const std::string skip = "...\n";
  std::vector<std::string> want = split_lines(want_text);
  std::vector<std::string> got = split_lines(got_text);
  // The runs of wanted lines between the "..." lines.
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& line : want) {
    if (line == skip) {
      runs.emplace_back();
    } else {
      runs.back().push_back(line);
    }
  }
  auto matches_at = [&](const std::vector<std::string>& run, std::size_t at) {
    return at + run.size() <= got.size() &&
           std::equal(run.begin(), run.end(), got.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t at = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::vector<std::string>& run = runs[r];
    const bool first = r == 0;
    const bool last = r + 1 == runs.size();
    std::size_t found = std::string::npos;
    if (first) {
      if (matches_at(run, 0)) found = 0;
    } else if (last) {
      // The last run ends the file.
      if (got.size() >= run.size() && got.size() - run.size() >= at &&
          matches_at(run, got.size() - run.size())) {
        found = got.size() - run.size();
      }
    } else {
      for (std::size_t i = at; i + run.size() <= got.size() && found == std::string::npos; ++i) {
        if (matches_at(run, i)) found = i;
      }
    }
    if (found == std::string::npos) {
      std::string where = first  ? "at the start of the file"
                          : last ? "at the end of the file"
                                 : "after line " + std::to_string(at);
      return "these lines are not " + where + ":\n" +
             (run.empty() ? std::string("(no line)\n") : visible(run.front())) +
             (run.size() > 1 ? "...\n" : "");
    }
    at = found + run.size();
    if (first && last && at != got.size()) {
      return "the file has " + std::to_string(got.size()) + " lines, " +
             std::to_string(run.size()) + " expected";
    }
  }
  return std::string();
}

// Finds a program on the search path; empty when there is none.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// Runs a tool in dir; its exit code, with what it printed in *output.
int run_tool(const fs::path& dir, std::vector<std::string> argv, std::string* output) {
  // Standard output and standard error share one file, so a failure message shows both in the
  // order written. The first word of argv must be a path, as find_program gives, because execv
  // does not search PATH.
  fs::path out_path = dir / ".tool-output";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nul = open("/dev/null", O_RDONLY);
    if (out < 0 || nul < 0) _exit(127);
    dup2(nul, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int fd = open(out_path.c_str(), O_RDONLY);
  *output = fd >= 0 ? drain(fd) : std::string();
  if (fd >= 0) close(fd);
  fs::remove(out_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The tool that reads the text outputs back, and the package it comes in.
constexpr const char* kDecoder = "srec_cat";
constexpr const char* kDecoderPackage = "srecord";

// Writes the image that a record file holds, from address 0 on, as a binary file.
void decode_records(const fs::path& dir, const std::string& decoder, const Directive& d) {
  // The words are the record file, its form and the binary file to write. Expectations run in file
  // order, so "decode" has to stand before the directive that checks its result.
  const std::string& form = d.words.at(1);
  if (form != "ihex" && form != "srec") {
    ADD_FAILURE() << "decode takes ihex or srec, not " << form;
    return;
  }
  std::string output;
  int code = run_tool(dir,
                      {decoder, d.words.at(0), form == "ihex" ? "-Intel" : "-Motorola", "-o",
                       d.words.at(2), "-Binary"},
                      &output);
  if (code != 0) {
    ADD_FAILURE() << kDecoder << " cannot read " << d.words[0] << " (exit code " << code << "):\n"
                  << output;
  }
}

// The file a directive names, its escapes (\xNN, \\) applied.
std::string name_of(const Directive& d) {
  // A directive without words makes at() throw, which gtest reports as a failure. No line end is
  // at stake in a name, hence the null.
  return unescape(d.words.at(0), nullptr);
}

// A case's folder, under TMPDIR (else /tmp). It goes when the case ends, however it
// ends, unless the case failed: then it is kept, and the failure names it.
struct CaseFolder {
  CaseFolder() {
    std::string pattern = (fs::temp_directory_path() / "romweld-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make " << pattern << ": " << std::strerror(errno);
      return;
    }
    path = pattern;
  }
  ~CaseFolder() {
    if (path.empty()) return;
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "the case's folder is kept: " << path.string();
    } else {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  fs::path path;
};

class E2e : public testing::TestWithParam<Case> {};

// Names a case in gtest's messages by where it stands.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) {
  *os << c.file << ":" << c.line << " " << c.name;
}

TEST_P(E2e, Run) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  for (const Directive& d : c.directives) {
    if (d.verb == "stdout-sjis" && romweld::test::skip_without_cp932()) {
      GTEST_SKIP() << "the console is given in Shift_JIS: " << romweld::test::kNoCp932;
    }
  }
  CaseFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path& dir = folder.path;

  for (const Directive& d : c.directives) {
    if (d.verb == "host" && d.words.at(0) != host_under_test()) {
      GTEST_SKIP() << "a case for " << d.words.at(0) << " hosts";
    }
  }

  std::string decoder;
  for (const Directive& d : c.directives) {
    if (d.verb == "hexfile" || d.verb == "expect-hex" || d.verb == "expect-at") {
      std::string fault = hex_block_fault(c, d);
      if (!fault.empty()) FAIL() << fault;
    }
    if (d.verb == "decode" && decoder.empty()) {
      decoder = find_program(kDecoder);
      if (decoder.empty()) {
        const char* all = std::getenv("ROMWELD_REQUIRE_ALL_TESTS");
        if (all != nullptr && std::string(all) == "1") {
          FAIL() << kDecoder << " is needed (package " << kDecoderPackage << ")";
        }
        GTEST_SKIP() << kDecoder << " not found (package " << kDecoderPackage << ")";
      }
    }
  }

  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> environment;
  int want_exit = 0;
  bool have_stdout = false;
  std::string want_stdout;
  for (const Directive& d : c.directives) {
    SCOPED_TRACE("line " + std::to_string(d.line) + ": " + d.verb);
    if (d.verb == "args") {
      for (const std::string& w : d.words) args.push_back(with_folder(unescape(w, nullptr), dir));
    } else if (d.verb == "host") {
      continue;
    } else if (d.verb == "env") {
      std::size_t equals = d.words.size() == 1 ? d.words[0].find('=') : std::string::npos;
      if (equals == std::string::npos || equals == 0) FAIL() << "env takes one NAME=VALUE";
      environment.emplace_back(d.words[0].substr(0, equals), d.words[0].substr(equals + 1));
    } else if (d.verb == "file") {
      write_file(dir / name_of(d), with_folder(d.block, dir));
    } else if (d.verb == "fifo") {
      ASSERT_EQ(mkfifo((dir / name_of(d)).c_str(), 0644), 0);
    } else if (d.verb == "symlink") {
      fs::create_symlink(unescape(d.words.at(1), nullptr), dir / name_of(d));
    } else if (d.verb == "hexfile") {
      write_file(dir / name_of(d), parse_hex_bytes(d.block));
    } else if (d.verb == "gen") {
      uint64_t size = parse_number(d.words.at(1));
      if (d.words.at(2) == "sparse") {
        int fd = open((dir / name_of(d)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
      } else {
        write_file(dir / name_of(d), generate(size, d.words.at(2)));
      }
    } else if (d.verb == "mkdir") {
      fs::create_directories(dir / name_of(d));
    } else if (d.verb == "entries") {
      // Empty files PREFIX0001, PREFIX0002, ... with names padded to 200 bytes, so that
      // the folder takes many reads to list.
      const std::string prefix = name_of(d);
      int count = std::stoi(d.words.at(1));
      for (int i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", i);
        std::string name = prefix + number;
        fs::path path = dir / name;
        std::string leaf = path.filename().string();
        if (leaf.size() < 200) path += std::string(200 - leaf.size(), '_');
        write_file(path, "");
      }
    } else if (d.verb == "exit") {
      want_exit = std::stoi(d.words.at(0));
    } else if (d.verb == "stdout") {
      have_stdout = true;
      want_stdout += with_folder(d.block, dir);
    } else if (d.verb == "stdout-sjis") {
      have_stdout = true;
      want_stdout += romweld::test::to_cp932(d.block);
    } else if (d.verb.rfind("expect", 0) != 0 && d.verb != "absent" && d.verb != "files" &&
               d.verb != "decode") {
      FAIL() << "unknown directive " << d.verb;
    }
  }

  // A case under a Japanese locale runs where that locale is installed, as on a
  // Japanese user's machine.
  bool japanese = false;
  for (const auto& [name, value] : environment) {
    japanese =
        japanese || ((name.rfind("LC_", 0) == 0 || name == "LANG") && value.rfind("ja", 0) == 0);
  }
  if (japanese) {
    ROMWELD_NEED(!romweld::test::japanese_locales().empty(), romweld::test::kNoJapaneseLocales);
    environment.emplace_back("LOCPATH", romweld::test::japanese_locales());
  }
  RunResult run = run_program(dir, args, environment);
  EXPECT_EQ(run.exit_code, want_exit);
  // Every run's console begins with the banner, which the cases leave out.
  const std::string banner = romweld::test::kBanner;
  if (have_stdout) {
    want_stdout = banner + want_stdout;
    EXPECT_EQ(run.out, want_stdout) << "console expected:\n"
                                    << visible(want_stdout) << "\nconsole got:\n"
                                    << visible(run.out);
  } else {
    EXPECT_EQ(run.out.substr(0, banner.size()), banner) << "console got:\n" << visible(run.out);
  }
  EXPECT_EQ(run.err, "") << "nothing may be written to standard error";

  for (const Directive& d : c.directives) {
    SCOPED_TRACE("line " + std::to_string(d.line) + ": " + d.verb);
    const std::string& verb = d.verb;
    if (verb == "files") {
      // Exactly these entries, and nothing a run may have left behind.
      std::vector<std::string> want = d.words;
      std::vector<std::string> got;
      for (const auto& entry : fs::directory_iterator(dir)) {
        got.push_back(entry.path().filename().string());
      }
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "the folder's entries";
      continue;
    }
    if (verb == "decode") {
      decode_records(dir, decoder, d);
      continue;
    }
    if (verb.rfind("expect", 0) != 0 && verb != "absent") continue;
    fs::path path = dir / name_of(d);
    if (verb == "absent") {
      EXPECT_FALSE(fs::exists(path)) << d.words[0] << " should not exist";
      continue;
    }
    std::string got;
    if (!read_file(path, &got)) {
      ADD_FAILURE() << d.words[0] << " was not written";
      continue;
    }
    if (verb == "expect" || verb == "expect-hex" || verb == "expect-gen") {
      std::string want = verb == "expect" ? d.block
                         : verb == "expect-hex"
                             ? parse_hex_bytes(d.block)
                             : generate(parse_number(d.words.at(1)), d.words.at(2));
      if (got != want) {
        ADD_FAILURE() << d.words[0] << ": " << first_difference(want, got)
                      << (want.size() < 4096
                              ? "\nexpected:\n" + visible(want) + "\ngot:\n" + visible(got)
                              : std::string());
      }
    } else if (verb == "expect-at" || verb == "expect-text-at" || verb == "expect-gen-at") {
      uint64_t offset = parse_number(d.words.at(1));
      std::string want = verb == "expect-at" ? parse_hex_bytes(d.block)
                         : verb == "expect-text-at"
                             ? d.block
                             : generate(parse_number(d.words.at(2)), d.words.at(3));
      std::string part = offset <= got.size() ? got.substr(offset, want.size()) : std::string();
      if (part != want) {
        ADD_FAILURE() << d.words[0] << " at 0x" << std::hex << offset << ": "
                      << first_difference(want, part);
      }
    } else if (verb == "expect-lines") {
      std::string fault = lines_fault(d.block, got);
      if (!fault.empty()) ADD_FAILURE() << d.words[0] << ": " << fault;
    } else if (verb == "expect-size") {
      EXPECT_EQ(got.size(), parse_number(d.words.at(1))) << d.words[0];
    } else {
      ADD_FAILURE() << "unknown directive " << verb;
    }
  }
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  // The 6 characters cut off are ".cases". gtest takes only letters, digits and underscores in a
  // name, so case "a-b" of load.cases becomes load_a_b. The results must be unique: two cases of a
  // file whose names differ only in punctuation would clash.
  std::string file = info.param.file.substr(0, info.param.file.size() - 6);
  std::string name = file + "_" + info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Without this, gtest reports a failure when the folder yields no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2e);
// all_cases runs when gtest registers the tests, so the case files are read at each start of the
// test program and a changed one needs no new build.
INSTANTIATE_TEST_SUITE_P(Cases, E2e, testing::ValuesIn(all_cases()), case_name);

}  // namespace
