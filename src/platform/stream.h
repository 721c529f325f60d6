// Buffered file streams of the program's own.
//
// A stream reads or writes a file through one buffer that is filled or emptied by
// large block transfers, so that reading or writing one character is a pointer test
// and a load or store. Text-mode reading follows the MS-DOS convention: a carriage
// return directly followed by a line feed reads as the line feed alone, a lone
// carriage return stays, and a Ctrl-Z byte ends the file.
//
// Streams come from a fixed pool; every stream still open when the process ends is
// flushed and closed by the exit action (see process.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace romweld {

enum class StreamMode : uint8_t { Closed, TextRead, BinaryRead, BinaryWrite };

constexpr std::size_t kStreamBufferSize = 0x10000;

struct Stream {
  StreamMode mode;
  int handle;          // the platform's file handle
  unsigned char* pos;  // next byte to read or next free byte to write
  unsigned char* end;  // end of the readable data or of the writable room
  bool eof;            // a read has run into the end of the file
  bool error;          // a read or write has failed
  bool pending_cr;     // text mode: a carriage return held back at the end of a fill
  bool text_ended;     // text mode: a Ctrl-Z has been met
  // Text read from memory instead of the file (a UTF-16 list made UTF-8): the bytes
  // still to read, nullptr for the file.
  const unsigned char* source;
  std::size_t source_left;
  // On a cache line's start: on some processors read() copies several times slower into
  // a buffer that starts a few bytes past a page boundary, where the fields above could
  // otherwise put it.
  alignas(64) unsigned char buffer[kStreamBufferSize];
};

/// Opens a file for reading in text mode; nullptr when it cannot be opened.
Stream* stream_open_text(const char* name);
/// Opens a regular file for reading in binary mode, never waiting on a FIFO or a
/// device; nullptr when it cannot be opened or is no regular file.
Stream* stream_open_read(const char* name);
/// A stream for binary writing over a handle that its owner opened and closes itself;
/// nullptr when no stream is free (the handle stays open).
Stream* stream_attach_write(int handle);
/// Flushes and gives the stream back, leaving its handle open; 0, or -1 when a write failed.
int stream_detach(Stream* s);
/// Flushes (when writing) and closes; 0, or -1 when the flush or the close failed.
int stream_close(Stream* s);
/// Flushes and closes every stream still open.
void stream_close_all();

/// Refills the buffer and returns the next character, or -1 at the end of the file.
int stream_refill_getc(Stream* s);
/// Empties the buffer to the file and stores one character.
void stream_flush_putc(Stream* s, int c);
/// Writes buffered output to the file; 0, or -1 (and the error indicator) on failure.
int stream_flush(Stream* s);

/// The next character as 0..255, or -1 at the end of the file (then the end-of-file
/// indicator is set) or on a read error (then the error indicator is set).
inline int stream_getc(Stream* s) {
  if (s->pos < s->end) return *s->pos++;
  return stream_refill_getc(s);
}

/// Writes one character; a failed write sets the error indicator.
inline void stream_putc(Stream* s, int c) {
  if (s->pos < s->end) {
    *s->pos++ = static_cast<unsigned char>(c);
    return;
  }
  stream_flush_putc(s, c);
}

/// The buffered window of a stream: the characters that wait to be read, or the room
/// left to write into.
struct StreamWindow {
  unsigned char* data;
  std::size_t size;
};

/// The window as it stands; reading or writing through it takes effect with
/// stream_consume.
inline StreamWindow stream_window(Stream* s) {
  return {s->pos, static_cast<std::size_t>(s->end - s->pos)};
}

/// Takes the first n characters of the window, n at most its size: read, or written.
inline void stream_consume(Stream* s, std::size_t n) {
  s->pos += n;
}

/// Writes n characters.
void stream_write(Stream* s, const char* text, std::size_t n);

/// Reads characters up to and including the next line feed, but at most size - 1 of
/// them, and ends them with a zero byte, as fgets does. nullptr when nothing could be read.
char* stream_gets(char* line, int size, Stream* s);

/// Passes over the n bytes when a reading stream, before anything has been read from
/// it, begins with them; true when it did.
bool stream_skip_start(Stream* s, const char* bytes, std::size_t n);

/// Before anything has been read from a text stream: when the file begins with a
/// UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), reads it whole and
/// makes the stream read its text after the mark as UTF-8, in text mode as any; 1 then,
/// 0 for a file without the mark (read as it is), -1 when the file cannot be read or
/// is no UTF-16 (an odd count of bytes, a surrogate without its pair).
int stream_take_utf16(Stream* s);

inline bool stream_eof(const Stream* s) {
  return s->eof;
}
inline bool stream_error(const Stream* s) {
  return s->error;
}

/// The length in bytes of the file underneath an open stream; -1 when it cannot be learned.
int64_t stream_file_length(Stream* s);
/// Reads up to n bytes straight from the file underneath a binary stream; the count read.
std::size_t stream_read_block(Stream* s, void* data, std::size_t n);
/// Writes n bytes to the file underneath a binary stream; the count written.
std::size_t stream_write_block(Stream* s, const void* data, std::size_t n);

}  // namespace romweld
