#include "print_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "codec.h"
#include "console.h"

namespace kront {

// ---------------------------------------------------------------- the input

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The null device reads as empty input; it is recognised by its device number.
bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == st.st_rdev;
}

// Copies a stream that cannot be read twice into an unlinked temporary file.
std::FILE* Spool(std::FILE* in, const std::string& name) {
  std::FILE* spool = std::tmpfile();
  if (!spool)
    throw InputError("cannot make a temporary file for " + name + ": " + ErrorText(errno));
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

PrintSource::PrintSource(const std::string& path, InputEncoding encoding, std::FILE* messages,
                         const char* who)
    : name_(path == "-" ? "standard input" : EscapeForMessage(path)),
      messages_(messages),
      who_(who) {
  if (path == "-") BinaryStandardInput();
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) throw InputError("cannot read " + name_ + ": " + ErrorText(errno));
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
    // file. The null device is empty input, as scripts and cron jobs pass it. Pipes and
    // terminals are copied aside first, so that they can be read twice.
    std::string refusal;
    if (S_ISDIR(st.st_mode)) {
      refusal = name_ + " is a directory, not a text file";
    } else if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !IsTerminal(in) &&
               !IsNullDevice(st)) {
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
  switch (encoding) {
    case InputEncoding::kAuto: GuessEncoding(); break;
    case InputEncoding::kCp1251: encoding_ = TextEncoding::kWindows1251; break;
    case InputEncoding::kUtf8: encoding_ = TextEncoding::kUtf8; break;
  }
  decoder_.Reset(encoding_);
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

void PrintSource::GuessEncoding() {
  EncodingGuess guess;
  while (!guess.Done() && Refill()) {
    guess.Feed(std::string_view(buffer_ + pos_, len_ - pos_));
    offset_ += len_ - pos_;
    pos_ = len_;
  }
  encoding_ = guess.Result();
  // Input that could not be read through is no UTF-8 that can be trusted.
  if (!error_.empty() && encoding_ == TextEncoding::kUtf8) encoding_ = TextEncoding::kWindows1251;
  Rewind();
  if (guess.MostlyUtf8() && messages_) {
    // The line of the first bad byte: the lines before it are counted now, in this rare case
    // only, so that the guess over a large file stays quick.
    LineCounter lines;
    for (uint64_t left = guess.first_bad_offset(); left > 0 && Refill();) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, len_ - pos_));
      lines.Feed(std::string_view(buffer_ + pos_, n));
      pos_ += n;
      left -= n;
    }
    std::fprintf(messages_,
                 "%s: line %lld: the byte %02X is not UTF-8, so %s is read as Windows-1251; "
                 "--encoding=utf-8 reads it as UTF-8\n",
                 who_.c_str(), static_cast<long long>(lines.line()), guess.first_bad_byte(),
                 name_.c_str());
    Rewind();
  }
  named_until_ = 0;
}

void PrintSource::Rewind() {
  std::clearerr(file_);
  std::rewind(file_);
  named_until_ = std::max(named_until_, offset_);
  pos_ = len_ = 0;
  offset_ = 0;
  eof_ = false;
  decoder_.Reset();
  print_bytes_.NewLine();
  window_.clear();
  base_ = 0;
  wrapper_.Reset();
}

void PrintSource::Name(const std::string& what) {
  if (offset_ <= named_until_ || !messages_) return;
  constexpr int kMostNamed = 20;
  if (named_ < kMostNamed) {
    std::fprintf(messages_, "%s: line %lld: %s\n", who_.c_str(),
                 static_cast<long long>(decoder_.line()), what.c_str());
  } else if (named_ == kMostNamed) {
    std::fprintf(messages_, "%s: further such characters are not named\n", who_.c_str());
  }
  ++named_;
}

void PrintSource::Char(char32_t cp) {
  switch (ClassifyChar(cp)) {
    case CharKind::kNul: Name("NUL (\\x00) would end the line there, printed as \"?\""); break;
    case CharKind::kControl:
      if (!control_named_[cp & 0xFF]) {
        control_named_[cp & 0xFF] = true;
        Name("control character " + DescribeChar(cp) +
             " is sent as it stands (named once per file)");
      }
      break;
    case CharKind::kNotInCp1251:
      Name(DescribeChar(cp) + " is not in Windows-1251, printed as \"?\"");
      break;
    case CharKind::kPlain:
    case CharKind::kTab: break;
  }
  char_bytes_.clear();
  print_bytes_.Add(cp, char_bytes_);
  for (char c : char_bytes_) wrapper_.Add(c);
}

void PrintSource::LineEnd() {
  print_bytes_.NewLine();
  wrapper_.EndLine();
}

void PrintSource::Broken(std::string_view bytes) {
  const bool utf16 = encoding_ == TextEncoding::kUtf16Le || encoding_ == TextEncoding::kUtf16Be;
  Name(std::string(bytes.size() == 1 ? "the byte " : "the bytes ") + HexBytes(bytes) +
       (bytes.size() == 1 ? " is" : " are") + (utf16 ? " not UTF-16" : " not UTF-8") +
       ", printed as \"?\"");
  char_bytes_.clear();
  print_bytes_.Add('?', char_bytes_);
  wrapper_.Add('?');
}

bool PrintSource::Fill(int64_t index, int64_t keep_from) {
  auto known = [&] { return base_ + static_cast<int64_t>(window_.size()); };
  uint8_t b;
  while (known() <= index) {
    if (!NextByte(b)) {
      decoder_.Finish();                          // a sequence cut by the end
      if (wrapper_.InLine()) wrapper_.EndLine();  // a last line without its line end
      break;
    }
    const char c = static_cast<char>(b);
    decoder_.Feed(std::string_view(&c, 1));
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
