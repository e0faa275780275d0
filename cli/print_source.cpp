#include "print_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "codec.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace kront {

// ---------------------------------------------------------------- UTF-8

Utf8Decoder::Result Utf8Decoder::Feed(uint8_t b, char32_t& out) {
  if (need_ > 0) {
    if (b < lo_ || b > hi_) {
      need_ = 0;
      return kBadAgain;
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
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
    if (b == 0xE0) lo_ = 0xA0;
    if (b == 0xED) hi_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    cp_ = b & 0x07;
    if (b == 0xF0) lo_ = 0x90;
    if (b == 0xF4) hi_ = 0x8F;
  } else {
    return kBad;
  }
  return kMore;
}

// ---------------------------------------------------------------- the input

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Copies a stream that cannot be read twice into an unlinked temporary file.
std::FILE* Spool(std::FILE* in, const std::string& name) {
  std::FILE* spool = std::tmpfile();
  if (!spool) throw InputError("cannot make a temporary file for " + name + ": " + ErrorText(errno));
  char buf[1 << 16];
  uint64_t total = 0;
  while (true) {
    const size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n == 0) break;
    total += n;
    if (total > kMaxStreamBytes) {
      std::fclose(spool);
      throw InputError(name + ": more than " + std::to_string(kMaxStreamBytes >> 20) +
                       " MiB without an end; give a file instead");
    }
    if (std::fwrite(buf, 1, n, spool) != n) {
      const int e = errno;
      std::fclose(spool);
      throw InputError("cannot keep " + name + " in a temporary file: " + ErrorText(e));
    }
  }
  if (std::ferror(in)) {
    const int e = errno;
    std::fclose(spool);
    throw InputError("cannot read " + name + ": " + ErrorText(e));
  }
  std::rewind(spool);
  return spool;
}

}  // namespace

PrintSource::PrintSource(const std::string& path, InputEncoding encoding, std::FILE* messages)
    : name_(path == "-" ? "standard input" : path), encoding_(encoding), messages_(messages) {
#ifdef _WIN32
  // Standard input is opened in text mode there: CR LF would become LF and Ctrl-Z an end.
  if (path == "-") _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) throw InputError("cannot read " + path + ": " + ErrorText(errno));
  struct stat st {};
  if (fstat(fileno(in), &st) != 0) {
    const int e = errno;
    if (in != stdin) std::fclose(in);
    throw InputError("cannot read " + name_ + ": " + ErrorText(e));
  }
  if (S_ISREG(st.st_mode)) {
    file_ = in;
    owns_file_ = in != stdin;
  } else {
    // A device other than a terminal never ends (/dev/zero) or is no text; a directory is no
    // file. Pipes and terminals are copied aside first, so that they can be read twice.
    std::string refusal;
    if (S_ISDIR(st.st_mode)) {
      refusal = name_ + " is a directory, not a text file";
    } else if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !isatty(fileno(in))) {
      refusal = name_ + " is a device, not a text file";
    }
    if (!refusal.empty()) {
      if (in != stdin) std::fclose(in);
      throw InputError(refusal);
    }
    try {
      file_ = Spool(in, name_);
    } catch (...) {
      if (in != stdin) std::fclose(in);
      throw;
    }
    if (in != stdin) std::fclose(in);
    owns_file_ = true;
  }
  if (encoding_ == InputEncoding::kAuto) {
    encoding_ = DetectUtf8() ? InputEncoding::kUtf8 : InputEncoding::kCp1251;
    Rewind();
    named_until_ = 0;
  }
}

PrintSource::~PrintSource() {
  if (owns_file_) std::fclose(file_);
}

bool PrintSource::Refill() {
  if (pos_ < len_) return true;
  if (eof_) return false;
  len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
  pos_ = 0;
  if (len_ == 0) {
    if (std::ferror(file_) && error_.empty()) {
      error_ = "cannot read " + name_ + ": " + ErrorText(errno);
    }
    eof_ = true;
    return false;
  }
  return true;
}

bool PrintSource::NextByte(uint8_t& byte) {
  if (!Refill()) return false;
  byte = static_cast<uint8_t>(buffer_[pos_++]);
  ++offset_;
  return true;
}

bool PrintSource::DetectUtf8() {
  bool non_ascii = false;
  char32_t cp;
  Utf8Decoder decoder;
  while (Refill()) {
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_) + pos_;
    const auto* end = reinterpret_cast<const uint8_t*>(buffer_) + len_;
    offset_ += len_ - pos_;
    pos_ = len_;
    while (p < end) {
      if (!decoder.Pending()) {
        // Plain ASCII eight bytes at a time: most text is.
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) p += 8;
        while (p < end && *p < 0x80) ++p;
        // Two-byte letters (Cyrillic among them) without the decoder.
        while (end - p >= 2 && p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
          p += 2;
          non_ascii = true;
        }
        if (p == end) break;
        if (*p < 0x80) continue;
      }
      non_ascii = true;
      const auto r = decoder.Feed(*p++, cp);
      if (r == Utf8Decoder::kBad || r == Utf8Decoder::kBadAgain) return false;
    }
  }
  return non_ascii && !decoder.Pending() && error_.empty();
}

void PrintSource::Rewind() {
  std::clearerr(file_);
  std::rewind(file_);
  named_until_ = std::max(named_until_, offset_);
  pos_ = len_ = 0;
  offset_ = 0;
  eof_ = false;
  swallow_lf_ = false;
  at_start_ = true;
  utf8_.Reset();
  window_.clear();
  base_ = 0;
  wrapper_.Reset();
}

void PrintSource::Name(const std::string& what) {
  if (offset_ <= named_until_ || !messages_) return;
  constexpr int kMostNamed = 20;
  if (named_ < kMostNamed) {
    std::fprintf(messages_, "kront-cli: line %lld: %s, printed as \"?\"\n",
                 static_cast<long long>(wrapper_.file_line()), what.c_str());
  } else if (named_ == kMostNamed) {
    std::fprintf(messages_, "kront-cli: further characters printed as \"?\" are not named\n");
  }
  ++named_;
}

void PrintSource::AddChar(char32_t cp) {
  if (cp == '\r' || cp == '\n') {
    if (cp == '\n' && swallow_lf_) {
      swallow_lf_ = false;
      return;
    }
    swallow_lf_ = cp == '\r';
    wrapper_.EndLine();
    return;
  }
  swallow_lf_ = false;
  if (encoding_ == InputEncoding::kCp1251) {
    wrapper_.Add(static_cast<char>(cp));
    return;
  }
  const int byte = UnicodeToCp1251(cp);
  if (byte < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    std::string what = "\"";
    AppendUtf8(what, cp);
    Name(what + "\" (" + code + ") is not in Windows-1251");
  }
  wrapper_.Add(byte < 0 ? '?' : static_cast<char>(byte));
}

void PrintSource::AddByte(uint8_t b) {
  if (encoding_ == InputEncoding::kCp1251) {
    AddChar(b);
    return;
  }
  char32_t cp;
  auto r = utf8_.Feed(b, cp);
  if (r == Utf8Decoder::kBadAgain) {
    Name("a UTF-8 sequence is cut short");
    AddChar('?');
    r = utf8_.Feed(b, cp);
  }
  if (r == Utf8Decoder::kChar) {
    AddChar(cp);
  } else if (r == Utf8Decoder::kBad) {
    char what[48];
    std::snprintf(what, sizeof what, "the byte %02X is not UTF-8", b);
    Name(what);
    AddChar('?');
  }
}

bool PrintSource::Fill(int64_t index, int64_t keep_from) {
  auto known = [&] { return base_ + static_cast<int64_t>(window_.size()); };
  if (at_start_) {
    at_start_ = false;
    // A byte order mark at the start of a UTF-8 file is no text.
    static constexpr char kBom[] = "\xEF\xBB\xBF";
    if (encoding_ == InputEncoding::kUtf8 && Refill() && len_ - pos_ >= 3 &&
        std::memcmp(buffer_ + pos_, kBom, 3) == 0) {
      pos_ += 3;
      offset_ += 3;
    }
  }
  uint8_t b;
  while (known() <= index) {
    if (!NextByte(b)) {
      if (utf8_.Pending()) {
        utf8_.Reset();
        Name("the input ends inside a UTF-8 sequence");
        AddChar('?');
      }
      if (wrapper_.InLine()) wrapper_.EndLine();  // a last line without its line end
      break;
    }
    AddByte(b);
    // Lines before those still wanted are dropped as they come, so memory stays bounded.
    while (!window_.empty() && base_ < keep_from) {
      window_.pop_front();
      ++base_;
    }
  }
  return known() > index;
}

int PrintSource::Count(int index) {
  if (index < base_) Rewind();
  // Lines before the one due are no longer needed; one is kept for the report of its reply.
  const int64_t keep_from = int64_t{index} - 1;
  while (!window_.empty() && base_ < keep_from) {
    window_.pop_front();
    ++base_;
  }
  Fill(int64_t{index} + 1, keep_from);
  const int64_t known = base_ + static_cast<int64_t>(window_.size());
  return static_cast<int>(std::min<int64_t>(known, int64_t{index} + 2));
}

const PrintLine& PrintSource::Line(int index) {
  if (index < 0) return none_;
  if (index < base_) Rewind();
  if (!Fill(index, int64_t{index} - 1)) return none_;
  return window_[static_cast<size_t>(index - base_)];
}

}  // namespace kront
