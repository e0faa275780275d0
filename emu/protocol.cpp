#include "protocol.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "codec.h"

namespace kront::emu {
namespace {

// Offsets in a command frame.
constexpr size_t kFrameLen = 1;
constexpr size_t kFrameCmd = 2;
constexpr size_t kFramePassword = 3;
constexpr size_t kFrameAfterFlags = 8;  // the byte after the flags: a line's text, the feed's count

// Positions in the state reply, counting its bytes from the ACK as 0; the reply's data start at 5.
constexpr size_t kReplyData = 5;
constexpr size_t kStateLen = 40;  // LEN of the state reply: CMD, ERR and 38 data bytes
constexpr size_t kModeAt = 18;
constexpr size_t kSubmodeAt = 19;
constexpr size_t kDateAt = 28;
constexpr size_t kTimeAt = 31;
constexpr size_t kSerialAt = 35;

// The LEN each known command must carry, 0 for an unknown one.
uint8_t ExpectedLen(uint8_t cmd) {
  switch (cmd) {
    case kCmdState: return 5;
    case kCmdCut: return 6;
    case kCmdFeed: return 7;
    case kCmdLine40: return 46;
    case kCmdLine20: return 26;
    default: return 0;
  }
}

// ACK, then STX, LEN, CMD, ERR, data and the check byte over LEN .. last data byte.
std::string Reply(uint8_t cmd, uint8_t err, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame{kStx, static_cast<uint8_t>(2 + data.size()), cmd, err};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(CheckByte(frame.data() + 1, frame.data() + frame.size()));
  std::string out(1, static_cast<char>(kAck));
  out.append(frame.begin(), frame.end());
  return out;
}

// The text of a print line: the text field up to its first 00h, decoded from Windows-1251.
// CR and LF are shown as symbols so that one print line stays one tape line.
std::string LineText(const uint8_t* field, size_t size) {
  std::string raw;
  for (size_t i = 0; i < size && field[i] != 0; ++i) raw += static_cast<char>(field[i]);
  std::string line;
  for (char c : Cp1251ToUtf8(raw)) {
    if (c == '\n')
      line += "␊";
    else if (c == '\r')
      line += "␍";
    else
      line += c;
  }
  return line;
}

// The tape's lines for what was printed.
std::string TapeText(const Printed& p) {
  switch (p.kind) {
    case Printed::Kind::kLine:
    case Printed::Kind::kWideLine: return p.text + "\n";
    case Printed::Kind::kCut: return std::string(kTapeCut) + "\n";
    case Printed::Kind::kFeed: {
      std::string out;
      for (unsigned i = 0; i < p.lines; ++i) (out += kTapeFeedLine) += "\n";
      return out;
    }
    case Printed::Kind::kNothing: break;
  }
  return {};
}

}  // namespace

uint8_t CheckByte(const uint8_t* begin, const uint8_t* end) {
  uint8_t x = 0;
  for (const uint8_t* p = begin; p != end; ++p) x ^= *p;
  return x;
}

void FrameReader::Feed(const uint8_t* data, size_t count,
                       const std::function<void(Message&&)>& on_message,
                       std::chrono::steady_clock::time_point now) {
  if (count > 0 && !partial_.empty() && now - last_byte_ >= kFrameGap) partial_.clear();
  if (count > 0) last_byte_ = now;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = data[i];
    if (partial_.empty()) {
      if (b == kStx)
        partial_.push_back(b);
      else if (b == kEnq)
        on_message(Message{true, {}});
      // The program's ACK after a reply, and stray bytes, need no answer.
      continue;
    }
    partial_.push_back(b);
    if (partial_.size() > kFrameLen && partial_.size() == partial_[kFrameLen] + 3u) {
      on_message(Message{false, std::exchange(partial_, {})});
    }
  }
}

Register::Register(RegisterConfig config) : config_(std::move(config)) {}

Answer Register::OnEnq() {
  Answer a;
  if (config_.enq_silent) return a;
  const bool ack = enq_count_ < config_.enq_ack;
  ++enq_count_;
  a.bytes.assign(1, static_cast<char>(ack ? kAck : config_.enq_answer));
  return a;
}

std::optional<uint8_t> Register::InjectedError(uint8_t cmd) {
  const unsigned n = frames_of_cmd_[cmd];
  for (const ErrorRule& r : config_.errors) {
    if (r.cmd == cmd && (r.nth == 0 || r.nth == n)) return r.code;
  }
  return std::nullopt;
}

std::vector<uint8_t> Register::StateData() const {
  std::vector<uint8_t> data(kStateLen - 2, 0);
  auto at = [&](size_t reply_pos) -> uint8_t& { return data[reply_pos - kReplyData]; };
  const StateFields& s = config_.state;
  at(kModeAt) = s.mode;
  at(kSubmodeAt) = s.submode;
  std::array<uint8_t, 3> date{};
  std::array<uint8_t, 2> time{};
  if (!s.date || !s.time) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    date = {static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_mon + 1),
            static_cast<uint8_t>(tm.tm_year % 100)};
    time = {static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min)};
  }
  if (s.date) date = *s.date;
  if (s.time) time = *s.time;
  for (size_t i = 0; i < date.size(); ++i) at(kDateAt + i) = date[i];
  for (size_t i = 0; i < time.size(); ++i) at(kTimeAt + i) = time[i];
  for (size_t i = 0; i < 4; ++i) at(kSerialAt + i) = static_cast<uint8_t>(s.serial >> (8 * i));
  return data;
}

Answer Register::OnFrame(const std::vector<uint8_t>& frame) {
  Answer a = AnswerFrame(frame);
  if (a.bytes.size() > 1) a.bytes = WithFaults(std::move(a.bytes));
  return a;
}

std::string Register::WithFaults(std::string reply) {
  // The tail comes from the reply before (the first reply's from itself), and never reaches
  // back to its STX: it is what is left of a reply whose start went to a closed port.
  const std::string& before = last_reply_.empty() ? reply : last_reply_;
  const std::string tail =
      before.substr(before.size() - std::min<size_t>(config_.stale_tail, before.size() - 2));
  last_reply_ = reply;
  if (replies_ < config_.bad_lrc) reply.back() = static_cast<char>(~reply.back());
  ++replies_;
  return tail + reply;
}

Answer Register::AnswerFrame(const std::vector<uint8_t>& frame) {
  Answer a;
  // A frame too short to hold a command code, or with a wrong check byte: NAK, nothing else.
  if (frame.size() < 4 ||
      CheckByte(frame.data() + kFrameLen, frame.data() + frame.size() - 1) != frame.back()) {
    a.bytes.assign(1, static_cast<char>(kNak));
    return a;
  }
  const uint8_t cmd = frame[kFrameCmd];
  const uint8_t len = frame[kFrameLen];
  ++frames_of_cmd_[cmd];
  const uint8_t expected = ExpectedLen(cmd);
  if (expected == 0) {
    a.bytes = Reply(cmd, kErrUnknownCommand, {});
    return a;
  }

  uint8_t err = 0;
  if (len != expected) {
    err = kErrBadLength;
  } else {
    uint32_t password = 0;
    for (size_t i = 0; i < 4; ++i) password |= uint32_t{frame[kFramePassword + i]} << (8 * i);
    if (password != config_.password)
      err = kErrBadPassword;
    else if (auto injected = InjectedError(cmd))
      err = *injected;
  }

  // The reply's shape depends on the command only; the error code changes byte 4 alone.
  a.bytes = Reply(cmd, err, cmd == kCmdState ? StateData() : std::vector<uint8_t>{0x01});
  if (err != 0) return a;
  Printed& p = a.printed;
  switch (cmd) {
    case kCmdLine40:
    case kCmdLine20:
      p.kind = cmd == kCmdLine20 ? Printed::Kind::kWideLine : Printed::Kind::kLine;
      p.text = LineText(frame.data() + kFrameAfterFlags, len - 6u);
      break;
    case kCmdCut: p.kind = Printed::Kind::kCut; break;
    case kCmdFeed:
      p.kind = Printed::Kind::kFeed;
      p.lines = frame[kFrameAfterFlags];
      break;
    default: break;
  }
  a.tape = TapeText(p);
  return a;
}

}  // namespace kront::emu
