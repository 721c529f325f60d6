#include "formats/hex_codec.h"

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ROMWELD_HEX_SSE2 1
#else
#define ROMWELD_HEX_SSE2 0
#endif

#include "image/memory_image.h"

namespace romweld {

Stream* current_stream = nullptr;
uint8_t record_sum = 0;
bool hex_digit_error = false;

namespace {

constexpr uint8_t x = kNotDigit;

}  // namespace

// clang-format off
const uint8_t hex_digit_values[257] = {
    x,                                               // end of the file
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x00
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x10
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x20
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, x, x, x, x, x, x,  // 0x30: '0'..'9'
    x, 10, 11, 12, 13, 14, 15, x, x, x, x, x, x, x, x, x,  // 0x40: 'A'..'F'
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x50
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x60: lower case is no digit
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x70
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x80
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0x90
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xA0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xB0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xC0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xD0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xE0
    x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x,  // 0xF0
};
// clang-format on

const char hex_upper_digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// clang-format off
#define ROMWELD_DIGIT_ROW(h) \
  {h, '0'}, {h, '1'}, {h, '2'}, {h, '3'}, {h, '4'}, {h, '5'}, {h, '6'}, {h, '7'}, \
  {h, '8'}, {h, '9'}, {h, 'A'}, {h, 'B'}, {h, 'C'}, {h, 'D'}, {h, 'E'}, {h, 'F'}
const char hex_byte_digits[256][2] = {
    ROMWELD_DIGIT_ROW('0'), ROMWELD_DIGIT_ROW('1'), ROMWELD_DIGIT_ROW('2'), ROMWELD_DIGIT_ROW('3'),
    ROMWELD_DIGIT_ROW('4'), ROMWELD_DIGIT_ROW('5'), ROMWELD_DIGIT_ROW('6'), ROMWELD_DIGIT_ROW('7'),
    ROMWELD_DIGIT_ROW('8'), ROMWELD_DIGIT_ROW('9'), ROMWELD_DIGIT_ROW('A'), ROMWELD_DIGIT_ROW('B'),
    ROMWELD_DIGIT_ROW('C'), ROMWELD_DIGIT_ROW('D'), ROMWELD_DIGIT_ROW('E'), ROMWELD_DIGIT_ROW('F'),
};
#undef ROMWELD_DIGIT_ROW
// clang-format on

void write_record_end(uint8_t checksum) {
  write_hex_byte(checksum);
  stream_putc(current_stream, '\r');
  stream_putc(current_stream, '\n');
}

namespace {

// How many of the n bytes from address on lie inside the image.
uint32_t inside_image(uint32_t address, uint32_t n) {
  if (address >= memory_image.capacity) return 0;
  uint32_t room = memory_image.capacity - address;
  return n < room ? n : room;
}

// How many of the n bytes from address on lie inside the image and have both their
// digits (or the room for them) in the stream's buffer.
uint32_t buffered_run(const Stream* s, uint32_t address, uint32_t n) {
  uint32_t run = inside_image(address, n);
  std::size_t pairs = static_cast<std::size_t>(s->end - s->pos) / 2;
  return pairs < run ? static_cast<uint32_t>(pairs) : run;
}

// Decodes the 2 * count digits at in into count bytes at out. Adds the bytes to *sum and
// ors the digit values (kNotDigit marks a non-digit) into *bad.
void decode_digits(const unsigned char* in, unsigned char* out, std::size_t count, uint8_t* sum,
                   uint8_t* bad) {
  if (count == 0) return;
  uint8_t s = *sum;
  uint8_t b = *bad;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t high = hex_digit_values[in[2 * i] + 1];
    uint8_t low = hex_digit_values[in[2 * i + 1] + 1];
    b |= high | low;
    uint8_t value = static_cast<uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
    s = static_cast<uint8_t>(s + value);
    out[i] = value;
  }
  *sum = s;
  *bad = b;
}

// Encodes count bytes at in as 2 * count upper-case digits at out; adds them to *sum.
inline void encode_digits(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum) {
  if (count == 0) return;
  uint8_t s = *sum;
  for (std::size_t i = 0; i < count; ++i) {
    s = static_cast<uint8_t>(s + in[i]);
    std::memcpy(out + 2 * i, hex_byte_digits[in[i]], 2);
  }
  *sum = s;
}

#if ROMWELD_HEX_SSE2

// The 16 characters c as digit values, each 0..15 in its byte where it is a digit; the
// lanes of the result are all ones where the character is a digit.
inline __m128i digit_values(__m128i c, __m128i* values) {
  // Moved by 0x80 - '0', the decimal digits are the sixteen lowest signed bytes from
  // -128 on, and likewise the letters moved by 0x80 - 'A': one compare for each range.
  const __m128i to_decimal = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i to_letter = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
  const __m128i decimal_end = _mm_set1_epi8(static_cast<char>(0x80 + 10));
  const __m128i letter_end = _mm_set1_epi8(static_cast<char>(0x80 + 6));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i letter_add = _mm_set1_epi8(9);  // 'A' & 0x0F is 1, its value 10
  __m128i decimal = _mm_cmpgt_epi8(decimal_end, _mm_add_epi8(c, to_decimal));
  __m128i letter = _mm_cmpgt_epi8(letter_end, _mm_add_epi8(c, to_letter));
  *values = _mm_add_epi8(_mm_and_si128(c, low_nibble), _mm_and_si128(letter, letter_add));
  return _mm_or_si128(decimal, letter);
}

// The 32 characters at in as the digits of 16 bytes. The lanes of the result are all
// ones where both characters at that place of each half, in[i] and in[16 + i], are digits.
inline __m128i decode_block(const unsigned char* in, __m128i* bytes) {
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  __m128i values[2];
  __m128i digits[2];
  for (int half = 0; half < 2; ++half) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * half));
    digits[half] = digit_values(c, &values[half]);
  }
  // High digits stand at the even characters, low digits at the odd ones.
  __m128i high =
      _mm_packus_epi16(_mm_and_si128(values[0], low_byte), _mm_and_si128(values[1], low_byte));
  __m128i low = _mm_packus_epi16(_mm_srli_epi16(values[0], 8), _mm_srli_epi16(values[1], 8));
  // Digits of 0..15 shifted within 16-bit lanes stay within their bytes.
  *bytes = _mm_or_si128(_mm_slli_epi16(high, 4), low);
  return _mm_and_si128(digits[0], digits[1]);
}

// The 16 characters at in as the digits of 8 bytes, in the low half of *bytes. The lanes
// of the result are all ones where the character at that place is a digit.
inline __m128i decode_half_block(const unsigned char* in, __m128i* bytes) {
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  __m128i values;
  __m128i digits = digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), &values);
  // Each 16-bit lane holds a high digit in its low byte and a low digit in its high byte.
  __m128i pairs =
      _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, low_byte), 4), _mm_srli_epi16(values, 8));
  *bytes = _mm_packus_epi16(pairs, pairs);
  return digits;
}

// The 16 bytes as 32 upper-case digits at out.
inline void encode_block(__m128i bytes, unsigned char* out) {
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('A' - '0' - 10);
  __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
  __m128i low = _mm_and_si128(bytes, low_nibble);
  high = _mm_add_epi8(_mm_add_epi8(high, zero_char),
                      _mm_and_si128(_mm_cmpgt_epi8(high, nine), letter_gap));
  low = _mm_add_epi8(_mm_add_epi8(low, zero_char),
                     _mm_and_si128(_mm_cmpgt_epi8(low, nine), letter_gap));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, low));
}

inline uint32_t lane_total(__m128i sums) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// Sixteen bytes at a time: 32 digits in, 16 bytes out. When any character of the blocks
// is other than 0-9 and A-F, the whole run goes again through decode_digits, which
// marks it: the same bytes, sum and flag, and no test inside the loop.
inline void decode_blocks(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum, uint8_t* bad) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  __m128i sums = zero;
  __m128i digits = _mm_cmpeq_epi8(zero, zero);
  for (; i + 16 <= count; i += 16) {
    __m128i bytes;
    digits = _mm_and_si128(digits, decode_block(in + 2 * i, &bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
  }
  if (_mm_movemask_epi8(digits) != 0xFFFF) {
    decode_digits(in, out, count, sum, bad);
    return;
  }
  *sum = static_cast<uint8_t>(*sum + lane_total(sums));
  decode_digits(in + 2 * i, out + i, count - i, sum, bad);
}

inline void encode_blocks(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  __m128i sums = zero;
  for (; i + 16 <= count; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    encode_block(bytes, out + 2 * i);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
  }
  *sum = static_cast<uint8_t>(*sum + lane_total(sums));
  encode_digits(in + i, out + 2 * i, count - i, sum);
}

#else

inline void decode_blocks(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum, uint8_t* bad) {
  decode_digits(in, out, count, sum, bad);
}

inline void encode_blocks(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum) {
  encode_digits(in, out, count, sum);
}

#endif

}  // namespace

#if ROMWELD_HEX_SSE2

namespace {

// The 2 * bytes digits at in of a record of 32 < bytes <= 40 bytes, in registers: bytes 0
// to 31 in *first and *second, the last 8 in the low half of *last. True when all are
// digits; then *sum is the sum of all the bytes.
inline bool decode_record_blocks(const unsigned char* in, std::size_t bytes, __m128i* first,
                                 __m128i* second, __m128i* last, uint8_t* sum) {
  // Two blocks of 16 bytes, the first 32, then the last 8, over the ones before them.
  __m128i digits = decode_block(in, first);
  digits = _mm_and_si128(digits, decode_block(in + 32, second));
  digits = _mm_and_si128(digits, decode_half_block(in + 2 * bytes - 16, last));
  if (_mm_movemask_epi8(digits) != 0xFFFF) return false;
  const __m128i zero = _mm_setzero_si128();
  // The third sum takes bytes 32 on, the high end of the last eight, moved down in a
  // register: stored and read back, they would wait for the stores to finish.
  const __m128i before_32 = _mm_cvtsi32_si128(static_cast<int>(8 * (40 - bytes)));
  const __m128i rest = _mm_srl_epi64(_mm_move_epi64(*last), before_32);
  __m128i sums = _mm_add_epi64(_mm_sad_epu8(*first, zero), _mm_sad_epu8(*second, zero));
  sums = _mm_add_epi64(sums, _mm_sad_epu8(rest, zero));
  *sum = static_cast<uint8_t>(lane_total(sums));
  return true;
}

}  // namespace

#endif

bool decode_record_digits(const unsigned char* in, std::size_t bytes, uint8_t* out, uint8_t* sum) {
#if ROMWELD_HEX_SSE2
  __m128i first;
  __m128i second;
  __m128i last;
  if (!decode_record_blocks(in, bytes, &first, &second, &last, sum)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + bytes - 8), last);
  return true;
#else
  uint8_t s = 0;
  uint8_t bad = 0;
  decode_digits(in, out, bytes, &s, &bad);
  *sum = s;
  return (bad & kNotDigit) == 0;
#endif
}

namespace {

// The 2 * (kPrefix + 33) digits at in of a record of 32 data bytes after kPrefix head bytes,
// its checksum last. True when all are digits and the bytes sum to whole_sum: then *head
// holds the first 8 bytes (the head bytes lowest) and the data is ready for store().
template <std::size_t kPrefix>
struct WholeRecord {
  static constexpr std::size_t kBytes = kPrefix + 33;
  static_assert(kBytes > 32 && kBytes <= 40, "one block of 8 after two of 16");
#if ROMWELD_HEX_SSE2
  __m128i data[2];

  bool decode(const unsigned char* in, uint8_t whole_sum, uint64_t* head) {
    __m128i first;
    __m128i second;
    __m128i last;  // bytes kBytes - 8 .. kBytes - 1
    uint8_t sum;
    if (!decode_record_blocks(in, kBytes, &first, &second, &last, &sum) || sum != whole_sum) {
      return false;
    }
    // Bytes 32 on, from the low lanes up.
    const __m128i beyond = _mm_srli_si128(last, 40 - kBytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(head), first);
    data[0] = _mm_or_si128(_mm_srli_si128(first, kPrefix), _mm_slli_si128(second, 16 - kPrefix));
    data[1] = _mm_or_si128(_mm_srli_si128(second, kPrefix), _mm_slli_si128(beyond, 16 - kPrefix));
    return true;
  }

  void store(uint8_t* out) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), data[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), data[1]);
  }
#else
  uint8_t bytes[kRecordDigitsRoom];

  bool decode(const unsigned char* in, uint8_t whole_sum, uint64_t* head) {
    uint8_t sum;
    if (!decode_record_digits(in, kBytes, bytes, &sum) || sum != whole_sum) return false;
    uint64_t h = 0;
    for (std::size_t i = 8; i-- > 0;) h = h << 8 | bytes[i];
    *head = h;
    return true;
  }

  void store(uint8_t* out) const {
    std::memcpy(out, bytes + kPrefix, 32);
  }
#endif
};

// take_whole_records for one form: Intel HEX, or an S-record of kAddressBytes, decoded by
// Record<prefix>.
template <template <std::size_t> class RecordOf, bool kIntelHex, std::size_t kAddressBytes>
void take_whole_records_of(RecordRun* run) {
  using Record = RecordOf<kIntelHex ? 4 : 1 + kAddressBytes>;
  constexpr std::size_t kLead = kIntelHex ? 0 : 1;  // the type digit after an 'S'
  constexpr std::size_t kText = kLead + 2 * Record::kBytes;
  constexpr unsigned char kMark = kIntelHex ? ':' : 'S';
  constexpr unsigned char kTypeDigit = static_cast<unsigned char>('0' + kAddressBytes - 1);
  constexpr unsigned kCount = whole_record_count(kIntelHex, kAddressBytes);
  static_assert((kCount >> 4) < 10 && (kCount & 0x0F) < 10, "a count of two decimal digits");
  constexpr unsigned char kCountHigh = static_cast<unsigned char>('0' + (kCount >> 4));
  constexpr unsigned char kCountLow = static_cast<unsigned char>('0' + (kCount & 0x0F));
  constexpr uint8_t kWholeSum = kIntelHex ? 0 : 0xFF;
  Stream* s = current_stream;
  unsigned char* p = s->pos;
  const unsigned char* const end = s->end;
  uint8_t* const storage = memory_image.storage;
  const uint32_t top = memory_image.capacity - 32;  // the highest start inside the image
  const uint32_t offset = run->offset;
  uint32_t first = run->first;
  uint32_t last = run->last;
  uint32_t next_address = run->next_address;
  uint32_t records = 0;
  // The record, then LF and the mark or CR LF and the mark.
  while (static_cast<std::size_t>(end - p) >= kText + 3) {
    if (!kIntelHex && p[0] != kTypeDigit) break;
    Record record;
    uint64_t head;
    // The count's two digits first: a record of another length is not decoded for
    // nothing, and the decoded count needs no test.
    if (p[kLead] != kCountHigh || p[kLead + 1] != kCountLow) break;
    if (!record.decode(p + kLead, kWholeSum, &head)) break;
    uint32_t address = 0;
    for (std::size_t i = 1; i <= kAddressBytes; ++i) {
      address = address << 8 | static_cast<uint8_t>(head >> (8 * i));
    }
    if (kIntelHex && static_cast<uint8_t>(head >> 24) != 0) break;  // a data record
    const uint32_t start = offset + address;
    if (start > top) break;
    unsigned char* after = p + kText;
    if (after[0] == '\n' && after[1] == kMark) {
      after += 2;
    } else if (after[0] == '\r' && after[1] == '\n' && after[2] == kMark) {
      after += 3;
    } else {
      break;
    }
    record.store(storage + start);
    if (start < first) first = start;
    if (start + 31 > last) last = start + 31;
    next_address = start + 32;
    ++records;
    p = after;
  }
  s->pos = p;
  run->first = first;
  run->last = last;
  run->next_address = next_address;
  run->records = records;
}

}  // namespace

void take_whole_records(RecordRun* run) {
  run->records = 0;
  if (memory_image.capacity < 32) return;
  if (run->intel_hex) {
    take_whole_records_of<WholeRecord, true, 2>(run);
    return;
  }
  switch (run->address_bytes) {
    case 2:
      take_whole_records_of<WholeRecord, false, 2>(run);
      return;
    case 3:
      take_whole_records_of<WholeRecord, false, 3>(run);
      return;
    case 4:
      take_whole_records_of<WholeRecord, false, 4>(run);
      return;
    default:
      return;
  }
}

namespace {

// write_record when the record fits the buffer's room and its bytes lie inside the
// image: the whole record goes straight into the buffer, its state in registers. False,
// with nothing written, otherwise.
inline bool write_record_at_once(const char* mark, std::size_t mark_length, const uint8_t* head,
                                 std::size_t head_length, uint32_t address, uint32_t n,
                                 uint8_t whole_sum) {
  Stream* s = current_stream;
  // The mark and the head go in fixed widths, past their ends where the bytes that
  // follow then overwrite them: that wants this much room.
  const std::size_t room = 2 + 2 * kRecordHeadRoom + 2 * (std::size_t{n} + 1) + 2;
  if (static_cast<std::size_t>(s->end - s->pos) < room || inside_image(address, n) != n) {
    return false;
  }
  unsigned char* p = s->pos;
  p[0] = static_cast<unsigned char>(mark[0]);
  p[1] = static_cast<unsigned char>(mark[mark_length - 1]);
  p += mark_length;
  uint8_t sum = 0;
  for (std::size_t i = 0; i < kRecordHeadRoom; ++i) {
    std::memcpy(p + 2 * i, hex_byte_digits[head[i]], 2);
    sum = static_cast<uint8_t>(sum + head[i]);  // zero past head_length
  }
  p += 2 * head_length;
  if (n > 0) {
    encode_blocks(memory_image.storage + address, p, n, &sum);
    p += 2 * std::size_t{n};
    memory_image.out_of_memory_reported = false;
  }
  std::memcpy(p, hex_byte_digits[static_cast<uint8_t>(whole_sum - sum)], 2);
  p[2] = '\r';
  p[3] = '\n';
  s->pos = p + 4;
  record_sum = whole_sum;
  return true;
}

}  // namespace

void write_record(const char* mark, std::size_t mark_length, const uint8_t* head,
                  std::size_t head_length, uint32_t address, uint32_t n, uint8_t whole_sum) {
  if (write_record_at_once(mark, mark_length, head, head_length, address, n, whole_sum)) return;
  // Near the end of the buffer, or with bytes beyond the image: one piece at a time.
  Stream* s = current_stream;
  for (std::size_t i = 0; i < mark_length; ++i) stream_putc(s, mark[i]);
  record_sum = 0;
  for (std::size_t i = 0; i < head_length; ++i) write_hex_byte(head[i]);
  write_hex_from_image(address, n);
  write_record_end(static_cast<uint8_t>(whole_sum - record_sum));
}

namespace {

// The whole records of 32 bytes from address on, one after another, while the buffer has
// room for the next one's text and the image holds its bytes: the text of write_record,
// with every state of the loop in registers. Gives the bytes written; stops before a
// record when the stream's error indicator is set. kMarkLength, kAddressBytes and kType,
// when not 0, fix the form's mark length, address bytes and type byte (1 for one), so
// that the common forms have a loop of their own; 0 takes them from the form.
// How the whole records' data becomes digits: 16 bytes at a time, or 32.
struct NarrowDigits {
  static void encode_32(const unsigned char* in, unsigned char* out, uint8_t* sum) {
    encode_blocks(in, out, 32, sum);
  }
};

template <typename Digits, std::size_t kMarkLength, std::size_t kAddressBytes, int kType>
uint32_t write_whole_records(const DataRecordForm& form, uint32_t address, uint32_t count) {
  constexpr uint32_t kWhole = 32;
  const std::size_t mark_length = kMarkLength != 0 ? kMarkLength : form.mark_length;
  const std::size_t address_bytes = kAddressBytes != 0 ? kAddressBytes : form.address_bytes;
  const bool type = kType != 0 ? kType == 1 : form.type_byte;
  Stream* s = current_stream;
  const std::size_t head_length = 1 + address_bytes + (type ? 1 : 0);
  const std::size_t text = mark_length + 2 * (head_length + kWhole + 1) + 2;
  const uint8_t count_byte = static_cast<uint8_t>(kWhole + form.count_extra);
  const char* count_digits = hex_byte_digits[count_byte];
  const uint32_t capacity = memory_image.capacity;
  if (address % kWhole != 0 || address >= capacity || s->error) return 0;
  // Nothing in the loop sets the error indicator or moves the buffer's end: the count of
  // records is known before the first.
  std::size_t records = count / kWhole;
  const std::size_t in_image = (capacity - address) / kWhole;
  const std::size_t in_room = static_cast<std::size_t>(s->end - s->pos) / text;
  if (in_image < records) records = in_image;
  if (in_room < records) records = in_room;
  const uint32_t written = static_cast<uint32_t>(records) * kWhole;
  unsigned char* p = s->pos;
  for (std::size_t record = 0; record < records; ++record) {
    for (std::size_t i = 0; i < mark_length; ++i) p[i] = static_cast<unsigned char>(form.mark[i]);
    p += mark_length;
    std::memcpy(p, count_digits, 2);
    p += 2;
    uint8_t sum = count_byte;
    for (std::size_t i = address_bytes; i-- > 0;) {
      const uint8_t b = static_cast<uint8_t>(address >> (8 * i));
      std::memcpy(p, hex_byte_digits[b], 2);
      p += 2;
      sum = static_cast<uint8_t>(sum + b);
    }
    if (type) {
      p[0] = '0';
      p[1] = '0';
      p += 2;
    }
    Digits::encode_32(memory_image.storage + address, p, &sum);
    p += 2 * kWhole;
    std::memcpy(p, hex_byte_digits[static_cast<uint8_t>(form.whole_sum - sum)], 2);
    p[2] = '\r';
    p[3] = '\n';
    p += 4;
    address += kWhole;
  }
  s->pos = p;
  if (written > 0) {
    record_sum = form.whole_sum;
    memory_image.out_of_memory_reported = false;
  }
  return written;
}

// write_whole_records with the loop of the form's own shape: Intel HEX, S1, S2 or S3.
uint32_t write_whole_records_of(const DataRecordForm& form, uint32_t address, uint32_t count) {
  if (form.mark_length == 1 && form.address_bytes == 2 && form.type_byte) {
    return write_whole_records<NarrowDigits, 1, 2, 1>(form, address, count);
  }
  if (form.mark_length == 2 && !form.type_byte) {
    switch (form.address_bytes) {
      case 2:
        return write_whole_records<NarrowDigits, 2, 2, -1>(form, address, count);
      case 3:
        return write_whole_records<NarrowDigits, 2, 3, -1>(form, address, count);
      case 4:
        return write_whole_records<NarrowDigits, 2, 4, -1>(form, address, count);
      default:
        break;
    }
  }
  return write_whole_records<NarrowDigits, 0, 0, 0>(form, address, count);
}

}  // namespace

int write_data_records(const DataRecordForm& form, uint32_t address, uint32_t count) {
  const std::size_t head_length = 1 + form.address_bytes + (form.type_byte ? 1 : 0);
  while (count > 0) {
    const uint32_t whole = write_whole_records_of(form, address, count);
    address += whole;
    count -= whole;
    if (count == 0) break;
    if (stream_error(current_stream)) return -1;
    const uint32_t n = record_length(address, count);
    uint8_t head[kRecordHeadRoom] = {};  // the type byte of Intel HEX data is 0
    put_record_head(static_cast<uint8_t>(n + form.count_extra), address, form.address_bytes, head);
    // Nearly every record is a whole one of 32 bytes: that one has a way of its own,
    // with the length fixed; write_record tries the others in one pass itself.
    if (n != 32 || !write_record_at_once(form.mark, form.mark_length, head, head_length, address,
                                         32, form.whole_sum)) {
      write_record(form.mark, form.mark_length, head, head_length, address, n, form.whole_sum);
    }
    address += n;
    count -= n;
  }
  return 0;
}

void read_hex_into_image(uint32_t address, uint32_t n) {
  Stream* s = current_stream;
  if (address < memory_image.capacity && n <= memory_image.capacity - address &&
      static_cast<std::size_t>(s->end - s->pos) / 2 >= n) {
    // The usual record: inside the image and in the buffer, in one pass; nearly every
    // one holds 32 bytes, which has a way of its own, with the length fixed.
    uint8_t sum = record_sum;
    uint8_t bad = 0;
    if (n == 32) {
      decode_blocks(s->pos, memory_image.storage + address, 32, &sum, &bad);
    } else {
      decode_blocks(s->pos, memory_image.storage + address, n, &sum, &bad);
    }
    s->pos += 2 * static_cast<std::size_t>(n);
    record_sum = sum;
    if (bad & kNotDigit) hex_digit_error = true;
    if (n > 0) memory_image.out_of_memory_reported = false;
    return;
  }
  while (n > 0) {
    // The bytes that lie inside the image and whose two digits are both in the buffer
    // go in one pass whose state stays in registers; every other byte goes alone.
    uint32_t run = buffered_run(s, address, n);
    if (run == 0) {
      image_put(address++, read_hex_byte());
      --n;
      continue;
    }
    uint8_t sum = record_sum;
    uint8_t bad = 0;
    decode_blocks(s->pos, memory_image.storage + address, run, &sum, &bad);
    s->pos += 2 * static_cast<std::size_t>(run);
    record_sum = sum;
    if (bad & kNotDigit) hex_digit_error = true;
    memory_image.out_of_memory_reported = false;
    address += run;
    n -= run;
  }
}

void write_hex_from_image(uint32_t address, uint32_t n) {
  Stream* s = current_stream;
  while (n > 0) {
    // As above: bytes inside the image that fit the buffer's room go in one pass.
    uint32_t run = buffered_run(s, address, n);
    if (run == 0) {
      write_hex_byte(image_get(address++));
      --n;
      continue;
    }
    uint8_t sum = record_sum;
    encode_blocks(memory_image.storage + address, s->pos, run, &sum);
    s->pos += 2 * static_cast<std::size_t>(run);
    record_sum = sum;
    memory_image.out_of_memory_reported = false;
    address += run;
    n -= run;
  }
}

}  // namespace romweld
