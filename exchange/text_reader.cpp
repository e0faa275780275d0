/*
 * Reads text files in one of five encodings and writes them back. EncodingGuess takes the bytes in
 * pieces. It settles a byte order mark from the first bytes, and otherwise counts well-formed and
 * broken UTF-8 sequences so that Result can choose UTF-8 or Windows-1251 once every byte has been
 * fed. TextDecoder then turns bytes of the chosen encoding into characters, line ends and broken
 * runs for a Sink, and keeps the line number. DecodeText runs the guess over the whole text and
 * then a decoder whose sink builds the UTF-8 copy, while EncodeText goes the other way with CR LF
 * line ends; the character helpers classify and escape characters for printing and for messages.
 */
#include "text_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "codec.h"

namespace kront {

const char* EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kWindows1251: return "Windows-1251";
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kUtf8Bom: return "UTF-8 with BOM";
    case TextEncoding::kUtf16Le: return "UTF-16LE";
    case TextEncoding::kUtf16Be: return "UTF-16BE";
  }
  // Reached only for a value outside the five enumerators.
  return "";
}

// ---------------------------------------------------------------- the guess

namespace {

// Compared as a NUL-terminated string, so it counts as three bytes.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// The encoding a byte order mark at the start of `head` names; `complete` when no more bytes
// will come. False while the head is too short to tell.
bool MarkOf(std::string_view head, bool complete, bool& found, TextEncoding& encoding) {
  // On the false returns found is left true, but callers read it only after a true return.
  found = true;
  if (head.size() >= 3 && head.substr(0, 3) == kUtf8Mark) {
    encoding = TextEncoding::kUtf8Bom;
    return true;
  }
  // A head that so far matches the start of the mark waits for more bytes; for example a lone EF
  // byte does.
  if (head.size() < 3 && !complete && std::string_view(kUtf8Mark).substr(0, head.size()) == head) {
    return false;  // may still become the UTF-8 mark
  }
  if (head.size() >= 2 && head.substr(0, 2) == "\xFF\xFE") {
    encoding = TextEncoding::kUtf16Le;
    return true;
  }
  if (head.size() >= 2 && head.substr(0, 2) == "\xFE\xFF") {
    encoding = TextEncoding::kUtf16Be;
    return true;
  }
  // A single byte of any value waits for a second one unless the text is complete.
  if (head.size() < 2 && !complete) return false;
  // No mark: the true return settles that there is none.
  found = false;
  return true;
}

}  // namespace

void EncodingGuess::CheckMark() {
  bool found = false;
  // With complete false, a false return leaves head_ short, so the next Feed appends to it and
  // asks again.
  if (MarkOf(head_, false, found, marked_)) {
    // Only a mark decides; with no mark decided_ stays false and the UTF-8 scan goes on over the
    // whole text.
    decided_ = found;
    head_.push_back('\0');  // a sign that the mark is settled: the head never grows again
  }
}

void EncodingGuess::Feed(std::string_view bytes) {
  if (decided_) return;
  if (head_.size() < 3) {
    // Takes at most the bytes still missing from three; the whole piece is still scanned from its
    // start below, so these bytes are counted by the scan too.
    head_.append(bytes.substr(0, 3 - head_.size()));
    CheckMark();
    if (decided_) return;
  }
  // A text that is plainly Windows-1251 (many more bad sequences than good ones) need not be
  // read further: that is most Russian text in Windows-1251, where nearly every letter is a
  // byte that begins a UTF-8 sequence which the next letter breaks.
  if (Done()) return;

  // Unsigned bytes, so comparisons such as < 0x80 treat high bytes as large.
  const auto* const begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* p = begin;
  const auto* const end = p + bytes.size();
  // Where the first bad byte is, counted in bytes: its line is worked out only when it is
  // asked for, so that the scan of a large text stays quick.
  auto bad = [&](uint8_t byte, const uint8_t* at) {
    // Only the first bad byte is recorded; its offset counts from the start of the text, not of
    // this piece.
    if (bad_++ == 0) {
      first_bad_byte_ = byte;
      first_bad_offset_ = fed_ + static_cast<uint64_t>(at - begin);
    }
  };
  while (p < end) {
    // The fast paths run only between sequences, never while the decoder holds a partial one.
    if (!utf8_.Pending()) {
      // Plain ASCII eight bytes at a time: most text is.
      uint64_t word;
      // memcpy avoids an unaligned read; the mask stops at the first group of eight that holds any
      // byte at or above 80h.
      while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0))
        p += 8;
      while (p < end && *p < 0x80) ++p;
      // Two-byte letters (Cyrillic among them) without the decoder.
      while (end - p >= 2 && p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
        // Lead bytes C2 to DF with one continuation byte 80 to BF form a complete two-byte
        // sequence; C0 and C1 are left to the decoder because they begin only overlong forms.
        p += 2;
        ++good_;
        non_ascii_ = true;
      }
      if (p == end) break;
      // An ASCII byte after a run of two-byte letters goes back to the top, so the fast paths
      // resume.
      if (*p < 0x80) continue;
    }
    const uint8_t b = *p;
    // Read before Feed, so lead_ is set only by the byte that starts a sequence, not by its
    // continuation bytes.
    const bool in_sequence = utf8_.Pending();
    char32_t cp = 0;
    switch (utf8_.Feed(b, cp)) {
      case Utf8Decoder::kMore:
        if (!in_sequence) {
          lead_ = b;
          // The lead's offset lets a sequence that is cut short be reported where it began.
          lead_offset_ = fed_ + static_cast<uint64_t>(p - begin);
        }
        break;
      case Utf8Decoder::kChar:
        ++good_;  // the last byte of a sequence of several
        break;
      case Utf8Decoder::kBad: bad(b, p); break;
      case Utf8Decoder::kBadAgain:
        // The sequence is cut short; the byte is looked at anew.
        if (bad_++ == 0) {
          // A cut sequence is reported by its lead byte and the lead's offset, not by the byte
          // that broke it.
          first_bad_byte_ = lead_;
          first_bad_offset_ = lead_offset_;
        }
        // p is not advanced, so the same byte is fed again on the next pass.
        continue;
    }
    non_ascii_ = true;
    ++p;
  }
  // Counts the whole piece, the head bytes included, so offsets stay absolute across pieces.
  fed_ += bytes.size();
}

TextEncoding EncodingGuess::Result() const {
  if (decided_) return marked_;
  bool found = false;
  TextEncoding marked = TextEncoding::kWindows1251;
  // A text of one or two bytes never settled by CheckMark is judged here with complete set; at
  // most three bytes are passed, which leaves out a settled sign pushed after three real bytes.
  MarkOf(std::string_view(head_.data(), std::min<size_t>(head_.size(), 3)), true, found, marked);
  if (found) return marked;
  // UTF-8 needs some non-ASCII, no bad sequence and no sequence left open at the end: UTF-8
  // "привет" gives UTF-8, pure ASCII or a text ending in a lone D0 gives Windows-1251.
  return non_ascii_ && bad_ == 0 && !utf8_.Pending() ? TextEncoding::kUtf8
                                                     : TextEncoding::kWindows1251;
}

bool EncodingGuess::MostlyUtf8() const {
  if (Result() != TextEncoding::kWindows1251) return false;
  // A sequence still open at the end counts as one more bad; for example good 10 with an open tail
  // gives bad 1, and the result is true.
  const int64_t bad = bad_ + (utf8_.Pending() ? 1 : 0);
  return good_ > 0 && bad > 0 && bad <= good_;
}

uint8_t EncodingGuess::first_bad_byte() const {
  // When the only fault is a sequence left open at the end, its lead byte stands for it.
  return bad_ == 0 && utf8_.Pending() ? lead_ : first_bad_byte_;
}

uint64_t EncodingGuess::first_bad_offset() const {
  return bad_ == 0 && utf8_.Pending() ? lead_offset_ : first_bad_offset_;
}

// Decodes as Windows-1251, one character per byte, so CR and LF bytes are counted as they stand;
// for UTF-8 this gives the same lines, since no multi-byte sequence contains those bytes.
void LineCounter::Feed(std::string_view bytes) { decoder_.Feed(bytes); }

// ---------------------------------------------------------------- the decoder

void TextDecoder::Reset() {
  // at_start_ is set again, so a mark at the start of the next text is skipped too.
  line_ = 1;
  at_start_ = true;
  after_cr_ = false;
  pending_.clear();
  utf8_.Reset();
  high_ = 0;
}

void TextDecoder::Unit(char32_t cp) {
  // Any first unit clears at_start_, a CR included, so only the very first unit can be taken as
  // the mark.
  if (at_start_) {
    at_start_ = false;
    if (cp == 0xFEFF && encoding_ != TextEncoding::kWindows1251) return;  // the mark is no text
  }
  // A CR ends the line at once; after_cr_ makes an LF right after it part of the same end, so
  // "a\r\nb" gives one line end and "a\n\rb" gives two.
  if (cp == '\r') {
    sink_.LineEnd();
    ++line_;
    after_cr_ = true;
    return;
  }
  if (cp == '\n') {
    if (!after_cr_) {
      sink_.LineEnd();
      ++line_;
    }
    after_cr_ = false;
    return;
  }
  // Any other character clears after_cr_, so in "\rx\n" the LF ends a second line.
  after_cr_ = false;
  sink_.Char(cp);
}

void TextDecoder::Broken(std::string_view bytes) {
  // Broken bytes also clear both flags, so a mark after them is kept as a character and CR, broken
  // bytes, LF gives two line ends.
  at_start_ = false;
  after_cr_ = false;
  sink_.Broken(bytes);
}

std::string TextDecoder::UnitBytes(uint16_t unit) const {
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  // Rebuilds the unit's two bytes in file order: D800 in UTF-16LE becomes 00 D8.
  return encoding_ == TextEncoding::kUtf16Le ? std::string{lo, hi} : std::string{hi, lo};
}

void TextDecoder::Utf16Unit(uint16_t unit) {
  // Zero is never a surrogate, so it marks that no high surrogate waits.
  if (high_ != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // For example D83D then DE00 gives 10000h + (3Dh << 10) + 200h = 1F600h.
      const char32_t cp = 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00);
      high_ = 0;
      Unit(cp);
      return;
    }
    Broken(UnitBytes(high_));  // a high surrogate without its low one
    // The current unit is then handled on its own below.
    high_ = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    Broken(UnitBytes(unit));
  } else {
    Unit(unit);
  }
}

void TextDecoder::Feed(std::string_view bytes) {
  switch (encoding_) {
    case TextEncoding::kWindows1251:
      // Every byte is one character, so this branch never reports broken bytes.
      for (char c : bytes) Unit(Cp1251ToUnicode(static_cast<uint8_t>(c)));
      return;
    case TextEncoding::kUtf8:
    case TextEncoding::kUtf8Bom:
      for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        char32_t cp = 0;
        auto r = utf8_.Feed(b, cp);
        if (r == Utf8Decoder::kBadAgain) {
          // pending_ holds the bytes of the sequence that was cut; they go out as one Broken, and
          // the byte that cut it is fed afresh.
          Broken(pending_);
          pending_.clear();
          r = utf8_.Feed(b, cp);
        }
        if (r == Utf8Decoder::kMore) {
          pending_ += c;
        } else if (r == Utf8Decoder::kChar) {
          pending_.clear();
          Unit(cp);
        } else if (r == Utf8Decoder::kBad) {
          // A single byte that cannot begin or continue a sequence.
          Broken(std::string_view(&c, 1));
        }
      }
      return;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be:
      for (char c : bytes) {
        pending_ += c;
        // Bytes are paired across pieces; an odd byte waits in pending_ for its partner.
        if (pending_.size() < 2) continue;
        const auto b0 = static_cast<uint8_t>(pending_[0]), b1 = static_cast<uint8_t>(pending_[1]);
        pending_.clear();
        // For example the bytes 41 00 give unit 0041 in UTF-16LE and 4100 in UTF-16BE.
        Utf16Unit(encoding_ == TextEncoding::kUtf16Le ? static_cast<uint16_t>(b0 | b1 << 8)
                                                      : static_cast<uint16_t>(b0 << 8 | b1));
      }
      return;
  }
}

void TextDecoder::Finish() {
  // A waiting high surrogate is reported before any odd byte left over after it.
  if (high_ != 0) {
    Broken(UnitBytes(high_));
    high_ = 0;
  }
  if (!pending_.empty()) {
    Broken(pending_);
    pending_.clear();
  }
  utf8_.Reset();
}

// ---------------------------------------------------------------- characters

CharKind ClassifyChar(char32_t cp) {
  // Tab and NUL are tested before the control range, which holds them both.
  if (cp == '\t') return CharKind::kTab;
  if (cp == 0) return CharKind::kNul;
  if (cp < 0x20 || cp == 0x7F) return CharKind::kControl;
  if (cp >= 0x80 && cp <= 0x9F) {
    // Only U+0098 has a byte (98h, which the code page leaves unassigned); it stays one.
    return cp == 0x98 ? CharKind::kControl : CharKind::kNotInCp1251;
  }
  // A negative result from UnicodeToCp1251 means the code page has no byte for the character.
  return UnicodeToCp1251(cp) < 0 ? CharKind::kNotInCp1251 : CharKind::kPlain;
}

void PrintBytes::Add(char32_t cp, std::string& out) {
  switch (ClassifyChar(cp)) {
    case CharKind::kTab: do { out += ' ';
      } while (++column_ % kTabStop != 0);
      return;
    case CharKind::kNul:
    case CharKind::kNotInCp1251: out += '?'; break;
    case CharKind::kPlain:
    case CharKind::kControl: out += static_cast<char>(UnicodeToCp1251(cp)); break;
  }
  ++column_;
}

namespace {

// Calls `each(cp)` for every character of UTF-8 text; bytes that are not UTF-8 give U+FFFD.
template <typename Each>
void ForEachChar(std::string_view utf8, Each each) {
  // A fresh decoder per call, so no partial sequence carries over between texts.
  Utf8Decoder decoder;
  char32_t cp = 0;
  for (char c : utf8) {
    auto r = decoder.Feed(static_cast<uint8_t>(c), cp);
    if (r == Utf8Decoder::kBadAgain) {
      // The cut sequence gives one U+FFFD, and the byte that cut it is fed again.
      each(char32_t{0xFFFD});
      r = decoder.Feed(static_cast<uint8_t>(c), cp);
    }
    if (r == Utf8Decoder::kChar) {
      each(cp);
    } else if (r == Utf8Decoder::kBad) {
      each(char32_t{0xFFFD});
    }
  }
  // A sequence left open at the end gives one more U+FFFD.
  if (decoder.Pending()) each(char32_t{0xFFFD});
}

// Characters that show nothing, or change the text around them, when written raw: control,
// format and separator characters, surrogates, combining marks on their own, non-characters.
bool Invisible(char32_t cp) {
  struct Range {
    char32_t from, to;
  };
  // Any range that holds cp counts; the last one covers values above U+10FFFF.
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},       {0x00AD, 0x00AD}, {0x0300, 0x036F},
      {0x034F, 0x034F},   {0x061C, 0x061C},       {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},       {0x2028, 0x202E}, {0x2060, 0x206F},
      {0x3164, 0x3164},   {0xD800, 0xDFFF},       {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},       {0xFFFE, 0xFFFF}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}, {0x110000, 0xFFFFFFFF},
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [cp](const Range& r) { return cp >= r.from && cp <= r.to; });
}

std::string Escaped(char32_t cp) {
  char code[16];
  if (cp < 0x80) {
    // Below 80h as "\x1B", otherwise at least four hex digits, as in "U+2028"; 16 bytes hold the
    // longest form, "U+FFFFFFFF".
    std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(cp));
  } else {
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  }
  return code;
}

}  // namespace

std::string PrintLineBytes(std::string_view utf8_line) {
  std::string out;
  out.reserve(utf8_line.size());
  // A fresh PrintBytes, so tab stops count from column 0 of this line.
  PrintBytes bytes;
  ForEachChar(utf8_line, [&](char32_t cp) { bytes.Add(cp, out); });
  return out;
}

std::string DescribeChar(char32_t cp) {
  // A visible character such as A gives "\"A\" (U+0041)".
  if (Invisible(cp)) return Escaped(cp);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  std::string text = "\"";
  AppendUtf8(text, cp);
  return text + "\" (" + code + ")";
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(c));
    // One blank between bytes; empty input gives an empty string.
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string EscapeForMessage(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Utf8Decoder decoder;
  std::string pending;
  char32_t cp = 0;
  // Each byte that is not UTF-8 is written separately as \xNN.
  auto bad = [&](std::string_view bytes) {
    for (char b : bytes) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(b));
      out += hex;
    }
  };
  for (char c : utf8) {
    auto r = decoder.Feed(static_cast<uint8_t>(c), cp);
    if (r == Utf8Decoder::kBadAgain) {
      bad(pending);
      pending.clear();
      r = decoder.Feed(static_cast<uint8_t>(c), cp);
    }
    if (r == Utf8Decoder::kMore) {
      pending += c;
    } else if (r == Utf8Decoder::kChar) {
      pending.clear();
      if (Invisible(cp)) {
        out += Escaped(cp);
      } else {
        AppendUtf8(out, cp);
      }
    } else if (r == Utf8Decoder::kBad) {
      bad(std::string_view(&c, 1));
    }
  }
  // Flushes a sequence left open at the end: "a\xD0" becomes "a\\xD0".
  bad(pending);
  return out;
}

// ---------------------------------------------------------------- whole texts

DecodedText DecodeText(std::string_view bytes) {
  DecodedText text;
  EncodingGuess guess;
  // The guess reads the whole text first, since without a mark only all of it settles the
  // encoding; the decoder then reads it a second time.
  guess.Feed(bytes);
  text.encoding = guess.Result();
  text.mostly_utf8 = guess.MostlyUtf8();
  text.first_bad_byte = guess.first_bad_byte();
  if (text.mostly_utf8) {
    LineCounter lines;
    // The bytes before the first bad one are counted, so the line reached is the line that byte is
    // on.
    lines.Feed(bytes.substr(0, guess.first_bad_offset()));
    text.first_bad_line = lines.line();
  }

  struct Collect : TextDecoder::Sink {
    DecodedText& text;
    const TextDecoder* decoder = nullptr;
    explicit Collect(DecodedText& t) : text(t) {}
    void Char(char32_t cp) override { AppendUtf8(text.utf8, cp); }
    void LineEnd() override { text.utf8 += '\n'; }
    void Broken(std::string_view bytes) override {
      AppendUtf8(text.utf8, 0xFFFD);
      if (text.broken.size() < kMostLinesNamed) {
        // Only the first kMostLinesNamed runs are kept with their line and bytes, but broken_count
        // counts every run.
        text.broken.push_back({decoder->line(), std::string(bytes)});
      }
      ++text.broken_count;
    }
  } collect(text);
  text.utf8.reserve(bytes.size());
  TextDecoder decoder(text.encoding, collect);
  // Set after the decoder is built, because the decoder needs the sink first; Broken reads the
  // line from it.
  collect.decoder = &decoder;
  decoder.Feed(bytes);
  // Flushes a sequence or surrogate left open at the end as one more broken run.
  decoder.Finish();
  return text;
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
  std::string out;
  // The 16 bytes of slack leave room for a byte order mark.
  out.reserve(utf8.size() + 16);
  auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (encoding == TextEncoding::kUtf16Le) {
      out += lo;
      out += hi;
    } else {
      out += hi;
      out += lo;
    }
  };
  auto put = [&](char32_t cp) {
    switch (encoding) {
      case TextEncoding::kWindows1251: {
        const int b = UnicodeToCp1251(cp);
        // A character the code page lacks becomes "?".
        out += b < 0 ? '?' : static_cast<char>(b);
        return;
      }
      case TextEncoding::kUtf8:
      case TextEncoding::kUtf8Bom: AppendUtf8(out, cp); return;
      case TextEncoding::kUtf16Le:
      case TextEncoding::kUtf16Be:
        if (cp >= 0x10000) {
          // For example 1F600h gives D83D then DE00.
          unit(0xD800 + ((cp - 0x10000) >> 10));
          unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          unit(cp);
        }
        return;
    }
  };
  if (encoding == TextEncoding::kUtf8Bom) out += kUtf8Mark;
  // The UTF-16 mark goes through put, so it takes the byte order: FF FE for UTF-16LE and FE FF for
  // UTF-16BE.
  if (encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be) put(0xFEFF);
  ForEachChar(utf8, [&](char32_t cp) {
    // The text engine's paragraph and line separators are line ends for the file too.
    if (cp == '\n' || cp == 0x2028 || cp == 0x2029) {
      put('\r');
      put('\n');
    } else {
      put(cp);
    }
  });
  return out;
}

std::vector<CharUse> FindCharsToName(std::string_view utf8, TextUse use) {
  std::vector<CharUse> found;
  // Maps each character to its slot in found, so entries keep the order of first appearance.
  std::unordered_map<char32_t, size_t> index;
  int64_t line = 1;
  ForEachChar(utf8, [&](char32_t cp) {
    // Line ends, and the separators the window shows as line breaks, are no characters here.
    if (cp == '\n' || cp == 0x2028 || cp == 0x2029) {
      ++line;
      return;
    }
    const CharKind kind = ClassifyChar(cp);
    // For printing NUL, control and missing characters are named, but for storing only missing
    // ones; a tab is never named.
    const bool name =
        use == TextUse::kPrint
            ? kind == CharKind::kNul || kind == CharKind::kControl || kind == CharKind::kNotInCp1251
            : kind == CharKind::kNotInCp1251;
    if (!name) return;
    // found.size() is the slot a new entry will take.
    auto [at, fresh] = index.try_emplace(cp, found.size());
    if (fresh) found.push_back({cp, kind, {}, 0});
    CharUse& use_of = found[at->second];
    ++use_of.count;
    // Lines only grow, so comparing with the last one records each line once, up to
    // kMostLinesNamed lines, while count goes on counting.
    if (use_of.lines.size() < kMostLinesNamed &&
        (use_of.lines.empty() || use_of.lines.back() != line)) {
      use_of.lines.push_back(line);
    }
  });
  return found;
}

}  // namespace kront
