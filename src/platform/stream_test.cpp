/*
 * Checks the buffered streams against real files: bytes are put into a temporary folder, read back
 * through a stream and compared with what text or binary mode must give. Writing goes the other
 * way, through a stream into a file that is read whole after the close. The sizes are chosen
 * around kStreamBufferSize, because the refill and flush steps run only at the edge of the buffer.
 * Streams come from one static pool, so a test gives back what it opens. The exit tests do their
 * writing in a child process, since the exit action runs only when a process ends.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/test_support.h"
#include "support/write_in_place.h"

namespace romweld {
namespace {

// The pool has four slots for the whole process, so a stream left open by one test keeps a slot
// from those that follow.
class Streams : public test::FreshState {
 protected:
  // Calls that give no name share the path in.dat, so a test must be done with one input before it
  // makes the next.
  std::string make_file(const std::string& bytes, const std::string& name = "in.dat") {
    std::string path = dir_.file(name);
    test::write_file(path, bytes);
    return path;
  }

  // Every character a stream gives until the end of the file.
  static std::string read_all(Stream* s) {
    std::string text;
    // stream_getc gives 0..255, so the byte FF arrives as 255 and does not end the loop as -1
    // would. A read error ends it as well, which is why callers check the indicators afterwards.
    for (int c; (c = stream_getc(s)) >= 0;) text += static_cast<char>(c);
    return text;
  }

  // The file read through a text-mode stream.
  std::string read_as_text(const std::string& bytes) {
    Stream* s = stream_open_text(make_file(bytes).c_str());
    EXPECT_NE(s, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so a failed open is reported
    // above and left here before the null pointer is read.
    if (s == nullptr) return {};
    std::string text = read_all(s);
    EXPECT_TRUE(stream_eof(s));
    EXPECT_FALSE(stream_error(s));
    stream_close(s);
    return text;
  }

  test::TempDir dir_;
};

// Strings rather than char pointers, because a case may hold a zero byte.
struct TextCase {
  const char* name;
  std::string raw;
  std::string text;
};

TEST_F(Streams, TextModeReadsCrLfAsLfAndEndsAtCtrlZ) {
  // A literal is split after \x1A where a hex digit follows: in one piece, the C and D of "CD"
  // would be read as part of the escape. The case with a zero byte gives its length, or the string
  // would end at that byte.
  const TextCase cases[] = {
      {"CR LF", "A\r\nB\r\n", "A\nB\n"},
      {"lone CR", "A\rB", "A\rB"},
      {"CR at the very end", "A\r", "A\r"},
      {"only a CR", "\r", "\r"},
      {"CR CR LF", "\r\r\n", "\r\n"},
      {"LF CR", "\n\r", "\n\r"},
      {"blank lines", "\r\n\r\n", "\n\n"},
      {"Ctrl-Z ends the file",
       "AB\x1A"
       "CD\r\n",
       "AB"},
      {"Ctrl-Z first",
       "\x1A"
       "AB",
       ""},
      {"CR before Ctrl-Z", "A\r\x1A\n", "A\r"},
      {"empty file", "", ""},
      {"other bytes pass", std::string("\0\x80\xFF\t", 4), std::string("\0\x80\xFF\t", 4)},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::hex_dump(read_as_text(c.raw)), test::hex_dump(c.text));
  }
}

TEST_F(Streams, TextModeAcrossTheBufferBoundary) {
  // Whatever the size of a fill, one of these puts the CR at its last byte.
  const TextCase tails[] = {
      {"CR LF", "\r\nZ", "\nZ"},           {"lone CR", "\rZ", "\rZ"},
      {"CR CR LF", "\r\r\nZ", "\r\nZ"},    {"CR at the end of the file", "\r", "\r"},
      {"CR then Ctrl-Z", "\r\x1AZ", "\r"}, {"Ctrl-Z", "\x1AZ", ""},
  };
  // A text-mode fill asks for 65535 bytes, one less than the buffer. With 65534 bytes in front,
  // the first CR is the last byte of the fill and is held back; with 65533, the second CR of CR CR
  // LF is. The larger counts put the tail into the second fill.
  for (std::size_t before = kStreamBufferSize - 3; before <= kStreamBufferSize + 1; ++before) {
    for (const TextCase& t : tails) {
      SCOPED_TRACE(testing::Message() << t.name << " after " << before << " bytes");
      std::string lead(before, 'x');
      std::string text = read_as_text(lead + t.raw);
      // Asserted before the cuts below, since substr(before) throws when the text is shorter than
      // that.
      ASSERT_EQ(text.size(), before + t.text.size());
      EXPECT_EQ(text.substr(0, before), lead);
      EXPECT_EQ(test::hex_dump(text.substr(before)), test::hex_dump(t.text));
    }
  }
}

TEST_F(Streams, TextModeOverManyBuffers) {
  std::string raw, text;
  for (int i = 0; raw.size() < 5 * kStreamBufferSize; ++i) {
    std::string line =
        ":10" + std::to_string(i * 37) + std::string(static_cast<std::size_t>(i % 50), 'A');
    // Every seventh line ends in a lone CR, which must stay because a colon follows it, not a line
    // feed.
    raw += line + (i % 7 == 3 ? "\r" : "\r\n");
    text += line + (i % 7 == 3 ? "\r" : "\n");
  }
  // Compared as a truth value, so that a failure does not print two texts of over 300,000
  // characters.
  EXPECT_TRUE(read_as_text(raw) == text);
}

TEST_F(Streams, BinaryModePassesEveryByte) {
  std::string raw;
  for (int round = 0; round < 600; ++round) {
    // The exclusive or only reorders the 256 values, so each round still holds every byte once.
    // With the four bytes below, a round is 260 bytes and the whole is 156,000, which takes more
    // than two fills.
    for (int c = 0; c < 256; ++c) raw += static_cast<char>(c ^ round);
    raw += "\r\n\x1A\r";
  }
  Stream* s = stream_open_read(make_file(raw).c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(read_all(s) == raw);
  EXPECT_TRUE(stream_eof(s));
  EXPECT_EQ(stream_close(s), 0);
}

TEST_F(Streams, EndOfFileIndicatorIsSetByTheReadThatRunsIntoTheEnd) {
  Stream* s = stream_open_read(make_file("AB").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(stream_eof(s));
  EXPECT_EQ(stream_getc(s), 'A');
  EXPECT_EQ(stream_getc(s), 'B');
  // Both bytes came with the first fill; only the next call, whose read gives 0 bytes, sets the
  // indicator.
  EXPECT_FALSE(stream_eof(s)) << "the last character does not set it";
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_TRUE(stream_eof(s));
  EXPECT_FALSE(stream_error(s));
  EXPECT_EQ(stream_getc(s), -1) << "it stays at the end";
  EXPECT_TRUE(stream_eof(s));
}

TEST_F(Streams, FailedReadSetsTheErrorIndicator) {
  // Reading the memory of this process at address 0 fails on Linux.
  if (!test::file_present("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  Stream* s = stream_open_read("/proc/self/mem");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_TRUE(stream_error(s));
  EXPECT_FALSE(stream_eof(s));
  char line[16];
  // The error stays set, so the refill returns -1 without reading again and no character is
  // stored.
  EXPECT_EQ(stream_gets(line, sizeof line, s), nullptr);
  stream_close(s);
}

TEST_F(Streams, AStartThatIsThereIsPassedOver) {
  const char kBom[] = "\xEF\xBB\xBF";
  struct Row {
    std::string raw;
    bool skipped;
    std::string rest;  // the text read afterwards
  };
  // The mark is joined to "a.bin" at run time, because an a right after \xBF in one literal would
  // count as a hex digit of the escape. Where the start does not match, the character taken to
  // cause the fill is given back, so the rest is the whole input.
  const Row rows[] = {
      {std::string(kBom) + "a.bin\r\n", true, "a.bin\n"},
      {"\xEF\xBB\xBF", true, ""},
      {"\xEF\xBB", false, "\xEF\xBB"},
      {"\xEF\xBBx", false, "\xEF\xBBx"},
      {"a\xEF\xBB\xBF", false, "a\xEF\xBB\xBF"},           // only at the very start
      {"\xEF\xBB\xBF\xEF\xBB\xBF", true, "\xEF\xBB\xBF"},  // once
      {"", false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(test::hex_dump(r.raw));
    Stream* s = stream_open_text(make_file(r.raw).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_skip_start(s, kBom, 3), r.skipped);
    EXPECT_EQ(test::hex_dump(read_all(s)), test::hex_dump(r.rest));
    stream_close(s);
  }
}

TEST_F(Streams, OpeningFailsForMissingFilesAndFolders) {
  EXPECT_EQ(stream_open_text(dir_.file("missing.lst").c_str()), nullptr);
  EXPECT_EQ(stream_open_read(dir_.file("missing.hex").c_str()), nullptr);
  EXPECT_EQ(stream_open_read(dir_.path().c_str()), nullptr) << "a folder is no file";
  EXPECT_EQ(test::stream_open_write(dir_.file("no/such/folder.bin").c_str()), nullptr);
  EXPECT_EQ(test::stream_open_write(dir_.path().c_str()), nullptr);
}

TEST_F(Streams, LinesComeInPiecesOfAtMostSizeMinusOneCharacters) {
  // With a buffer of 512 a piece holds 511 characters, so pieces begin at 0, 511 and 1022. The
  // letters a, b and c mark those places and show a character lost or read twice at a cut.
  std::string long_line(1200, 'L');
  long_line[0] = 'a';
  long_line[511] = 'b';
  long_line[1022] = 'c';
  // Fills a piece exactly, leaving its line feed to come alone as the next one.
  std::string exact(511, 'E');
  Stream* s = stream_open_text(
      make_file(long_line + "\r\n" + exact + "\r\n" + "ab\r\n" + "\r\n" + "last").c_str());
  ASSERT_NE(s, nullptr);
  char line[512];
  std::vector<std::string> pieces;
  while (stream_gets(line, sizeof line, s) != nullptr) pieces.push_back(line);
  const std::vector<std::string> expected = {
      long_line.substr(0, 511),
      long_line.substr(511, 511),
      long_line.substr(1022) + "\n",
      exact,
      "\n",
      "ab\n",
      "\n",
      "last",
  };
  EXPECT_EQ(pieces, expected);
  EXPECT_TRUE(stream_eof(s));
  EXPECT_EQ(stream_gets(line, sizeof line, s), nullptr);
  stream_close(s);
}

TEST_F(Streams, SmallLineBuffers) {
  Stream* s = stream_open_read(make_file("xyz\n").c_str());
  ASSERT_NE(s, nullptr);
  char line[4];
  // Size 2 leaves room for one character and the zero byte.
  EXPECT_EQ(stream_gets(line, 2, s), line);
  EXPECT_STREQ(line, "x");
  EXPECT_EQ(stream_gets(line, 4, s), line);
  EXPECT_STREQ(line, "yz\n");
  EXPECT_EQ(stream_gets(line, 4, s), nullptr);
  stream_close(s);
}

TEST_F(Streams, WrittenBytesReadBackAfterClose) {
  std::string name = dir_.file("out.bin");
  // Longer than the 198,630 bytes written below, so old content left behind would show in the
  // size.
  test::write_file(name, std::string(300000, 'o'));  // an existing file is cut to length 0
  Stream* s = test::stream_open_write(name.c_str());
  ASSERT_NE(s, nullptr);
  std::string expected;
  // The buffer is flushed by the character that finds it full, three times here, and 17 bytes stay
  // behind in it.
  for (uint32_t i = 0; i < 3 * kStreamBufferSize + 17; ++i) {
    int c = static_cast<int>((i * 131) >> 3 & 0xFF);
    stream_putc(s, c);
    expected += static_cast<char>(c);
  }
  // Bytes that text-mode reading would change or stop at must go out untouched.
  stream_write(s, "\r\n\x1A", 3);
  expected += "\r\n\x1A";
  std::string wide(2002, 'w');
  wide.front() = '<';
  wide.back() = '>';
  stream_write(s, wide.data(), wide.size());
  expected += wide;
  EXPECT_FALSE(stream_error(s));
  EXPECT_EQ(stream_close(s), 0);
  std::string got = test::read_file(name);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(Streams, FailedWriteSetsTheErrorIndicatorAndFailsTheClose) {
  if (!test::file_present("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Stream* s = test::stream_open_write("/dev/full");
  ASSERT_NE(s, nullptr);
  stream_putc(s, 'A');
  EXPECT_FALSE(stream_error(s)) << "the byte is only buffered";
  EXPECT_EQ(stream_flush(s), -1);
  EXPECT_TRUE(stream_error(s));
  // The failed flush has already emptied the buffer, so the close has nothing to write; it fails
  // because the error indicator is kept.
  EXPECT_EQ(stream_close(s), -1);

  // A full buffer is written out by the character that finds no room.
  s = test::stream_open_write("/dev/full");
  ASSERT_NE(s, nullptr);
  // One character more than the buffer holds: the first 65,536 are only stored, and the last one
  // causes the write that fails.
  for (std::size_t i = 0; i <= kStreamBufferSize; ++i) stream_putc(s, 'B');
  EXPECT_TRUE(stream_error(s));
  EXPECT_EQ(stream_close(s), -1);
}

TEST_F(Streams, CloseTwiceFails) {
  Stream* s = test::stream_open_write(dir_.file("x.bin").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_close(s), 0);
  // The pointer still leads to a slot of the static pool, whose mode now says Closed. This holds
  // only while no other open has taken the slot.
  EXPECT_EQ(stream_close(s), -1);
  EXPECT_EQ(stream_close(nullptr), -1);
}

TEST_F(Streams, BlocksMoveTheFileUnderneathAndGiveTheCount) {
  std::string raw;
  for (int i = 0; i < 100000; ++i) raw += static_cast<char>(i * 7);
  Stream* s = stream_open_read(make_file(raw).c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_file_length(s), 100000);
  std::string got(100000, '\0');
  std::size_t at = 0;
  std::vector<std::size_t> counts;
  for (std::size_t n; (n = stream_read_block(s, got.data() + at, 0x8000)) > 0; at += n) {
    counts.push_back(n);
    // Keeps room for a whole block after the bytes just read, since at moves on only after the
    // loop body.
    if (at + n + 0x8000 > got.size()) got.resize(at + n + 0x8000);
  }
  got.resize(at);
  // The block read repeats until the count is full or the file ends, so only the last block is
  // short: 100000 - 98304 = 1696 bytes.
  EXPECT_EQ(counts, (std::vector<std::size_t>{0x8000, 0x8000, 0x8000, 100000 - 3 * 0x8000}));
  EXPECT_TRUE(got == raw);
  EXPECT_TRUE(stream_eof(s));
  stream_close(s);

  std::string name = dir_.file("blocks.bin");
  s = test::stream_open_write(name.c_str());
  ASSERT_NE(s, nullptr);
  stream_putc(s, '<');  // buffered bytes go out before the block
  EXPECT_EQ(stream_write_block(s, raw.data(), raw.size()), raw.size());
  stream_putc(s, '>');
  EXPECT_EQ(stream_close(s), 0);
  EXPECT_TRUE(test::read_file(name) == "<" + raw + ">");
}

TEST_F(Streams, CharactersReadBeforeABlockAreNotLost) {
  Stream* s = stream_open_read(make_file("0123456789").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_getc(s), '0');
  char block[16] = {};
  // The first character brought all ten bytes into the buffer, so the nine left come from there
  // and the file itself has no more to give.
  EXPECT_EQ(stream_read_block(s, block, sizeof block), 9u);
  EXPECT_STREQ(block, "123456789");
  stream_close(s);
}

TEST_F(Streams, ExitFlushesAndClosesStreamsStillOpen) {
  test::DeathTestFile file("open-at-exit.bin");
  const std::string& name = file.path();
  std::string list = make_file("a.hex 0\r\n", "files.lst");
  std::string expected;
  // The first 65,536 bytes go out when the buffer is full; the last 1000 reach the file only
  // through the exit action.
  for (std::size_t i = 0; i < kStreamBufferSize + 1000; ++i)
    expected += static_cast<char>('a' + i % 26);
  // The child's exit code tells that the run did end through process_exit.
  EXPECT_EXIT(
      {
        process_start();
        Stream* text = stream_open_text(list.c_str());
        Stream* out = test::stream_open_write(name.c_str());
        if (text == nullptr || out == nullptr) std::_Exit(99);
        stream_getc(text);
        stream_write(out, expected.data(), expected.size());
        process_exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(test::read_file(name).size(), expected.size());
  EXPECT_TRUE(test::read_file(name) == expected);
}

TEST_F(Streams, WithoutTheExitActionBufferedBytesAreLost) {
  // Shows that the test above depends on the exit action: a child that ends without
  // it leaves the buffered bytes unwritten.
  test::DeathTestFile file("lost.bin");
  const std::string& name = file.path();
  EXPECT_EXIT(
      {
        Stream* out = test::stream_open_write(name.c_str());
        if (out == nullptr) std::_Exit(99);
        stream_write(out, "buffered", 8);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
  // Eight bytes never fill the buffer, and _Exit runs no atexit function, so nothing was written.
  EXPECT_EQ(test::read_file(name), "");
}

}  // namespace
}  // namespace romweld
