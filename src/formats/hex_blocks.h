// The block kernels of the hexadecimal text: digits to bytes and bytes to digits, 16
// bytes at a time with SSE2 and a byte at a time elsewhere, with the sums of the bytes.
// Inline, so that a caller whose count is a constant gets a loop of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/hex_codec.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ROMWELD_HEX_SSE2 1
#else
#define ROMWELD_HEX_SSE2 0
#endif

namespace romweld {
namespace hex_blocks {

// Decodes the 2 * count digits at in into count bytes at out. Adds the bytes to *sum and
// ors the digit values (kNotDigit marks a non-digit) into *bad.
inline void decode_digits(const unsigned char* in, unsigned char* out, std::size_t count,
                          uint8_t* sum, uint8_t* bad) {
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

// Sixteen zero bytes, sixteen of 0xFF, sixteen zero bytes: the 16 bytes from kKeep + k
// on keep the last k bytes of a block, those from kKeep + 32 - k on its first k.
alignas(16) inline constexpr uint8_t kKeep[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

inline __m128i keep_last(__m128i bytes, std::size_t k) {
  return _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + k)));
}

inline __m128i keep_first(__m128i bytes, std::size_t k) {
  return _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 32 - k)));
}

#endif

// Decodes the 2 * count digits at in into count bytes at out, adds the bytes to *sum and
// ors the digit values into *bad: 16 bytes at a time, and when any character of those
// blocks is other than 0-9 and A-F, all of them again one at a time, which marks it.
inline void decode_bytes(const unsigned char* in, unsigned char* out, std::size_t count,
                         uint8_t* sum, uint8_t* bad) {
#if ROMWELD_HEX_SSE2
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
#else
  decode_digits(in, out, count, sum, bad);
#endif
}

// Encodes count bytes at in as 2 * count upper-case digits at out; adds them to *sum.
inline void encode_bytes(const unsigned char* in, unsigned char* out, std::size_t count,
                         uint8_t* sum) {
#if ROMWELD_HEX_SSE2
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
#else
  encode_digits(in, out, count, sum);
#endif
}

// The data of one record, decoded and tested, held until it is stored.
struct RecordData {
  static constexpr std::size_t kMost = 255;  // data bytes: a count byte's most
#if ROMWELD_HEX_SSE2
  // With 16 data bytes or more: 16 at a time, the last block ending at the data's end.
  __m128i blocks[(kMost + 15) / 16];
#endif
  uint8_t bytes[kMost];  // with fewer, or without SSE2
};

// Tests and decodes the digits at in of a record of prefix head bytes (at most 8), n >= 1
// data bytes and a checksum: true when all are digits. Then *sum is the sum of all its
// bytes, *head holds its head bytes, the first lowest (the bytes above them are not to
// be used), and *data its data for store_record_data. Nothing is stored
// elsewhere, and no character after the record's is read.
inline bool decode_record(const unsigned char* in, std::size_t prefix, std::size_t n, uint8_t* sum,
                          uint64_t* head, RecordData* data) {
  const unsigned char* const checksum = in + 2 * (prefix + n);
  const uint8_t check_high = hex_digit_values[checksum[0] + 1];
  const uint8_t check_low = hex_digit_values[checksum[1] + 1];
  const uint8_t check = static_cast<uint8_t>(check_high << 4 | check_low);
#if ROMWELD_HEX_SSE2
  if (n >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const unsigned char* const text = in + 2 * prefix;
    __m128i bytes;
    __m128i digits = decode_half_block(in, &bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(head), bytes);
    __m128i sums = _mm_sad_epu8(keep_first(bytes, prefix), zero);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      digits = _mm_and_si128(digits, decode_block(text + 2 * i, &bytes));
      data->blocks[i / 16] = bytes;
      sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
    }
    if (i < n) {
      digits = _mm_and_si128(digits, decode_block(text + 2 * (n - 16), &bytes));
      data->blocks[i / 16] = bytes;
      sums = _mm_add_epi64(sums, _mm_sad_epu8(keep_last(bytes, n - i), zero));
    }
    if (_mm_movemask_epi8(digits) != 0xFFFF || ((check_high | check_low) & kNotDigit) != 0) {
      return false;
    }
    *sum = static_cast<uint8_t>(lane_total(sums) + check);
    return true;
  }
#endif
  uint8_t head_bytes[8] = {};
  uint8_t s = 0;
  uint8_t bad = check_high | check_low;
  decode_digits(in, head_bytes, prefix, &s, &bad);
  decode_digits(in + 2 * prefix, data->bytes, n, &s, &bad);
  uint64_t h = 0;
  for (std::size_t i = 8; i-- > 0;) h = h << 8 | head_bytes[i];
  *head = h;
  *sum = static_cast<uint8_t>(s + check);
  return (bad & kNotDigit) == 0;
}

// Stores the n data bytes that decode_record held at out.
inline void store_record_data(const RecordData& data, std::size_t n, unsigned char* out) {
#if ROMWELD_HEX_SSE2
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), data.blocks[i / 16]);
    }
    if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), data.blocks[i / 16]);
    return;
  }
#endif
  std::memcpy(out, data.bytes, n);
}

}  // namespace hex_blocks
}  // namespace romweld
