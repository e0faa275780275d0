#pragma once
// The register's side of the byte protocol: cutting the received stream into messages, checking
// each command frame and building the answer. Written independently of the program's exchange
// code on purpose, so that a mistake in a length or in the check byte cannot hide by being made
// the same way on both sides. No I/O here: the caller sends the answer and writes the tape.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kront::emu {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Command codes the register knows.
constexpr uint8_t kCmdState = 0x11;
constexpr uint8_t kCmdLine20 = 0x12;  // print line with a 20-byte text field
constexpr uint8_t kCmdLine40 = 0x17;  // print line with a 40-byte text field
constexpr uint8_t kCmdCut = 0x25;
constexpr uint8_t kCmdFeed = 0x29;

// Error codes the register raises by itself.
constexpr uint8_t kErrBadLength = 0x09;
constexpr uint8_t kErrUnknownCommand = 0x37;
constexpr uint8_t kErrBadPassword = 0x4F;

// What the tape shows for a cut and for each fed line.
inline constexpr char kTapeCut[] = "✂------------------------";
inline constexpr char kTapeFeedLine[] = "·";

// XOR of bytes [begin, end).
uint8_t CheckByte(const uint8_t* begin, const uint8_t* end);

// Cuts the received byte stream into messages. Between frames, ENQ is a message of its own, the
// program's ACK is accepted silently and any other byte is skipped until the next STX. A frame
// is STX, LEN and LEN + 1 further bytes, and may arrive in any number of pieces, but not with a
// pause of kFrameGap or more inside it: like a real register's receive time-out, the half frame
// of a client that stopped mid-frame is dropped, so that the next client is heard.
class FrameReader {
 public:
  static constexpr std::chrono::milliseconds kFrameGap{500};

  struct Message {
    bool enq = false;            // an ENQ; otherwise a complete frame
    std::vector<uint8_t> frame;  // STX .. check byte
  };

  // Feeds received bytes; calls `on_message` for every message they complete, in order.
  void Feed(const uint8_t* data, size_t count, const std::function<void(Message&&)>& on_message,
            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  std::vector<uint8_t> partial_;
  std::chrono::steady_clock::time_point last_byte_{};
};

// The fields of the full state reply that can be set; date and time follow the host clock
// unless set.
struct StateFields {
  uint8_t mode = 0x04;
  uint8_t submode = 0x00;
  std::optional<std::array<uint8_t, 3>> date;  // day, month, year (two digits)
  std::optional<std::array<uint8_t, 2>> time;  // hours, minutes
  uint32_t serial = 123456;
};

// Injects error `code` into the reply to command `cmd`: into every such frame when `nth` is 0,
// else only into the nth one (counting from 1, frames with a correct check byte).
struct ErrorRule {
  uint8_t cmd = 0;
  uint8_t code = 0;
  unsigned nth = 0;
};

struct RegisterConfig {
  uint32_t password = 7319;
  StateFields state;
  std::vector<ErrorRule> errors;
  unsigned enq_ack = 0;       // answer the first N ENQs with ACK
  uint8_t enq_answer = kNak;  // the answer to every later ENQ
  bool enq_silent = false;    // leave ENQ unanswered
  unsigned stale_tail = 0;    // send the last N bytes of the reply before in front of a reply
  unsigned bad_lrc = 0;       // the first N replies carry a wrong check byte
};

// What one command put on the paper.
struct Printed {
  enum class Kind { kNothing, kLine, kWideLine, kFeed, kCut };
  Kind kind = Kind::kNothing;
  std::string text;    // a line's text, UTF-8, CR and LF shown as the symbols ␍ and ␊
  unsigned lines = 0;  // the lines a feed moved the paper
};

// The register's answer to one message.
struct Answer {
  std::string bytes;  // what to send back (may be empty)
  std::string tape;   // UTF-8 lines to append to the tape, each ending in "\n"
  Printed printed;    // the same for the receipt picture
};

class Register {
 public:
  explicit Register(RegisterConfig config);

  Answer OnEnq();
  Answer OnFrame(const std::vector<uint8_t>& frame);

 private:
  Answer AnswerFrame(const std::vector<uint8_t>& frame);
  std::optional<uint8_t> InjectedError(uint8_t cmd);
  std::vector<uint8_t> StateData() const;
  // A reply as the faults of the configuration make it.
  std::string WithFaults(std::string reply);

  RegisterConfig config_;
  unsigned enq_count_ = 0;
  unsigned replies_ = 0;
  std::string last_reply_;
  unsigned frames_of_cmd_[256] = {};
};

}  // namespace kront::emu
