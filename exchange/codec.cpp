/*
 * Converts between Windows-1251 bytes, Unicode code points and UTF-8. Bytes below 80h map to
 * themselves, C0h..FFh map to one contiguous block, and 80h..BFh go through the 64-entry table,
 * which UnicodeToCp1251 searches in reverse. Utf8ToCp1251 drives one Utf8Decoder over its input
 * and writes "?" for each rejected byte, each cut-short sequence and each unmapped code point.
 */
#include "codec.h"

namespace kront {
namespace {

// Code points of bytes 80h..BFh; C0h..FFh are U+0410..U+044F in order.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

}  // namespace

// Picks the length by range: U+0410 is below 800h, so it takes two bytes, 0xC0|0x10 = D0h and
// 0x80|0x10 = 90h.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Cp1251ToUnicode(uint8_t byte) {
  if (byte < 0x80) return byte;
  // No table is needed here: C5h gives 0x0410 + 5 = U+0415.
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHigh[byte - 0x80];
}

int UnicodeToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
  // A linear search that runs only when neither contiguous range matched.
  for (int k = 0; k < 64; ++k) {
    if (kHigh[k] == cp) return 0x80 + k;
  }
  return -1;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, Cp1251ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Utf8Decoder decoder;
  char32_t cp = 0;
  for (char c : utf8) {
    auto r = decoder.Feed(static_cast<uint8_t>(c), cp);
    // The open sequence gets one "?", and the byte is decoded again as a fresh start: D0h 41h
    // gives "?A".
    if (r == Utf8Decoder::kBadAgain) {
      out += '?';
      r = decoder.Feed(static_cast<uint8_t>(c), cp);
    }
    if (r == Utf8Decoder::kChar) {
      const int b = UnicodeToCp1251(cp);
      out += b < 0 ? '?' : static_cast<char>(b);
    } else if (r == Utf8Decoder::kBad) {
      out += '?';
    }
  }
  // A sequence still open at the end of the input adds one more "?".
  if (decoder.Pending()) out += '?';
  return out;
}

Utf8Decoder::Result Utf8Decoder::Feed(uint8_t b, char32_t& out) {
  if (need_ > 0) {
    // Dropping the sequence here leaves the byte itself undecoded, so the caller has to feed it
    // again.
    if (b < lo_ || b > hi_) {
      need_ = 0;
      return kBadAgain;
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
    // Only the second byte has a narrowed range; later bytes accept all of 80h..BFh.
    lo_ = 0x80;
    hi_ = 0xBF;
    if (--need_ > 0) return kMore;
    out = cp_;
    return kChar;
  }
  if (b < 0x80) {
    out = b;
    return kChar;
  }
  // The ranges of the second byte rule out overlong forms, surrogates and too large values.
  lo_ = 0x80;
  hi_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    cp_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    cp_ = b & 0x0F;
    // E0h followed by 80h would encode a value below U+0800, which is an overlong form.
    if (b == 0xE0) lo_ = 0xA0;
    if (b == 0xED) hi_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    cp_ = b & 0x07;
    if (b == 0xF0) lo_ = 0x90;
    if (b == 0xF4) hi_ = 0x8F;
  } else {
    // Bytes 80h..C1h and F5h..FFh cannot start a sequence.
    return kBad;
  }
  return kMore;
}

}  // namespace kront
