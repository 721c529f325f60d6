#include "platform/stream.h"

#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "text/utf8.h"

namespace romweld {

namespace {

// The file list, one data file, and room for tests that hold a few at once.
constexpr int kPoolSize = 4;
Stream pool[kPoolSize];

constexpr unsigned char kCtrlZ = 0x1A;

// The UTF-8 text that a stream of the pool reads in place of its file, made when first
// needed: nothing is built before the program starts.
std::string* converted[kPoolSize] = {};

// Reads up to n raw bytes into the buffer, from the file or from the converted text.
int64_t read_raw(Stream* s, std::size_t n) {
  if (s->source == nullptr) return file_read(s->handle, s->buffer, n);
  std::size_t take = s->source_left < n ? s->source_left : n;
  std::memcpy(s->buffer, s->source, take);
  s->source += take;
  s->source_left -= take;
  return static_cast<int64_t>(take);
}

Stream* find_free(int handle, StreamMode mode) {
  for (Stream& s : pool) {
    if (s.mode != StreamMode::Closed) continue;
    s.mode = mode;
    s.handle = handle;
    s.pos = s.buffer;
    // A reading stream starts empty; a writing stream has the whole buffer as room.
    s.end = mode == StreamMode::BinaryWrite ? s.buffer + kStreamBufferSize : s.buffer;
    s.eof = false;
    s.error = false;
    s.pending_cr = false;
    s.text_ended = false;
    s.source = nullptr;
    s.source_left = 0;
    return &s;
  }
  return nullptr;
}

Stream* take_stream(int handle, StreamMode mode) {
  Stream* s = find_free(handle, mode);
  if (s == nullptr) file_close(handle);
  return s;
}

Stream* open_reading(const char* name, StreamMode mode) {
  // Data files are regular files only; the list may also come through a pipe.
  int handle = mode == StreamMode::BinaryRead ? file_open_regular(name) : file_open_read(name);
  if (handle < 0) return nullptr;
  return take_stream(handle, mode);
}

// Turns the raw bytes at s->buffer[keep .. keep + got) into text-mode characters in
// place: CR LF becomes LF, Ctrl-Z ends the text. A CR that is the last raw byte is held
// back until the next fill shows what follows it. Returns the count of characters.
std::size_t translate_text(Stream* s, std::size_t got, bool at_end) {
  unsigned char* in = s->buffer;
  unsigned char* in_end = s->buffer + got;
  unsigned char* out = s->buffer;
  if (s->pending_cr) {
    s->pending_cr = false;
    if (in < in_end && *in == '\n') {
      *out++ = '\n';
      ++in;
    } else {
      // The held CR is not followed by LF: it stays an ordinary character, put in
      // front of what was read. There is always room for it, since the fill left the
      // last byte of the buffer free.
      std::memmove(in + 1, in, static_cast<std::size_t>(in_end - in));
      ++in_end;
      *in++ = '\r';
      ++out;
    }
  }
  while (in < in_end) {
    unsigned char c = *in++;
    if (c == kCtrlZ) {
      s->text_ended = true;
      break;
    }
    if (c == '\r') {
      if (in == in_end) {
        if (at_end) {
          *out++ = c;
        } else {
          s->pending_cr = true;
        }
        break;
      }
      if (*in == '\n') continue;  // the LF that follows is stored next
    }
    *out++ = c;
  }
  return static_cast<std::size_t>(out - s->buffer);
}

}  // namespace

Stream* stream_open_text(const char* name) {
  return open_reading(name, StreamMode::TextRead);
}

Stream* stream_open_read(const char* name) {
  return open_reading(name, StreamMode::BinaryRead);
}

Stream* stream_attach_write(int handle) {
  return find_free(handle, StreamMode::BinaryWrite);
}

int stream_detach(Stream* s) {
  if (s == nullptr || s->mode != StreamMode::BinaryWrite) return -1;
  int result = stream_flush(s);
  s->mode = StreamMode::Closed;
  s->handle = -1;
  return result;
}

int stream_refill_getc(Stream* s) {
  if (s->mode != StreamMode::TextRead && s->mode != StreamMode::BinaryRead) {
    s->error = true;
    return -1;
  }
  if (s->eof || s->error) return -1;
  for (;;) {
    if (s->text_ended) {
      s->eof = true;
      return -1;
    }
    // In text mode a held CR may have to be put back in front: leave room for it.
    std::size_t room = s->mode == StreamMode::TextRead ? kStreamBufferSize - 1 : kStreamBufferSize;
    int64_t got = read_raw(s, room);
    if (got < 0) {
      s->error = true;
      s->pos = s->end = s->buffer;
      return -1;
    }
    std::size_t count = static_cast<std::size_t>(got);
    if (s->mode == StreamMode::TextRead) {
      bool at_end = got == 0;
      if (at_end && s->pending_cr) {
        s->pending_cr = false;
        s->buffer[0] = '\r';
        count = 1;
      } else {
        count = translate_text(s, count, at_end);
      }
    }
    s->pos = s->buffer;
    s->end = s->buffer + count;
    if (count > 0) return *s->pos++;
    if (got == 0) {
      s->eof = true;
      return -1;
    }
    // Only a held CR, or text after a Ctrl-Z: read on.
  }
}

int stream_take_utf16(Stream* s) {
  if (s->mode != StreamMode::TextRead || s->pos != s->buffer || s->end != s->buffer) return -1;
  // The mark's two bytes, which a pipe may give one at a time; the room left as a
  // text-mode fill leaves it.
  std::size_t count = 0;
  for (;;) {
    int64_t got = file_read(s->handle, s->buffer + count, kStreamBufferSize - 1 - count);
    if (got < 0) {
      s->error = true;
      return -1;
    }
    count += static_cast<std::size_t>(got);
    if (got == 0 || count >= 2) break;
  }
  const bool little = count >= 2 && s->buffer[0] == 0xFF && s->buffer[1] == 0xFE;
  const bool big = count >= 2 && s->buffer[0] == 0xFE && s->buffer[1] == 0xFF;
  if (!little && !big) {
    // Read as any text: the bytes become the first fill. The end of the file, when
    // they reached it, is seen by the next fill.
    s->pos = s->buffer;
    s->end = s->buffer + translate_text(s, count, false);
    return 0;
  }
  std::string raw(reinterpret_cast<const char*>(s->buffer) + 2, count - 2);
  for (;;) {
    int64_t got = file_read(s->handle, s->buffer, kStreamBufferSize);
    if (got < 0) {
      s->error = true;
      return -1;
    }
    if (got == 0) break;
    raw.append(reinterpret_cast<const char*>(s->buffer), static_cast<std::size_t>(got));
  }
  std::string*& kept = converted[s - pool];
  if (kept == nullptr) kept = new std::string;
  std::string& text = *kept;
  if (utf8_from_utf16(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), big, &text) !=
      0) {
    s->error = true;
    return -1;
  }
  s->source = reinterpret_cast<const unsigned char*>(text.data());
  s->source_left = text.size();
  return 1;
}

int stream_flush(Stream* s) {
  if (s->mode != StreamMode::BinaryWrite) return 0;
  std::size_t n = static_cast<std::size_t>(s->pos - s->buffer);
  s->pos = s->buffer;
  if (n == 0) return s->error ? -1 : 0;
  if (!s->error) {
    int64_t put = file_write(s->handle, s->buffer, n);
    if (put < 0 || static_cast<std::size_t>(put) != n) s->error = true;
  }
  return s->error ? -1 : 0;
}

void stream_flush_putc(Stream* s, int c) {
  if (s->mode != StreamMode::BinaryWrite) {
    s->error = true;
    return;
  }
  stream_flush(s);
  *s->pos++ = static_cast<unsigned char>(c);
}

void stream_write(Stream* s, const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) stream_putc(s, text[i]);
}

char* stream_gets(char* line, int size, Stream* s) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = stream_getc(s);
    if (c < 0) break;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = 0;
  if (n == 0 || s->error) return nullptr;
  return line;
}

bool stream_skip_start(Stream* s, const char* bytes, std::size_t n) {
  // The first fill brings the file's first bytes into the buffer; the one character
  // taken to cause it is given back.
  if (stream_getc(s) < 0) return false;
  --s->pos;
  if (static_cast<std::size_t>(s->end - s->pos) < n || std::memcmp(s->pos, bytes, n) != 0) {
    return false;
  }
  s->pos += n;
  return true;
}

int stream_close(Stream* s) {
  if (s == nullptr || s->mode == StreamMode::Closed) return -1;
  int result = stream_flush(s);
  if (file_close(s->handle) != 0) result = -1;
  s->mode = StreamMode::Closed;
  s->handle = -1;
  s->source = nullptr;
  return result;
}

void stream_close_all() {
  for (Stream& s : pool) {
    if (s.mode != StreamMode::Closed) stream_close(&s);
  }
}

int64_t stream_file_length(Stream* s) {
  return file_length(s->handle);
}

std::size_t stream_read_block(Stream* s, void* data, std::size_t n) {
  unsigned char* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  // Bytes already in the buffer come first.
  while (done < n && s->pos < s->end) out[done++] = *s->pos++;
  while (done < n) {
    int64_t got = file_read(s->handle, out + done, n - done);
    if (got < 0) {
      s->error = true;
      break;
    }
    if (got == 0) {
      s->eof = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t stream_write_block(Stream* s, const void* data, std::size_t n) {
  if (stream_flush(s) != 0) return 0;
  int64_t put = file_write(s->handle, data, n);
  if (put < 0) {
    s->error = true;
    return 0;
  }
  if (static_cast<std::size_t>(put) != n) s->error = true;
  return static_cast<std::size_t>(put);
}

}  // namespace romweld
