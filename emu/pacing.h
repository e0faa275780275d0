#pragma once
// Line timing for --pace: on a real serial line every byte takes its wire time,
// 10 bits (start bit, 8 data bits, stop bit) at the bit rate. The
// pseudo-terminal moves bytes at once, so the emulator holds what the program
// wrote until it would have arrived, and writes its own answers byte by byte at
// the moments they would have arrived at the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kront::emu {

using Clock = std::chrono::steady_clock;

// The wire time of one byte at `bits_per_second`; zero for 0 (no timing).
std::chrono::nanoseconds ByteTime(unsigned bits_per_second);

// How many bytes, sent one after another from `start` at `byte_time` each, have
// arrived whole by `now`; at most `limit`. All of them when `byte_time` is
// zero.
size_t BytesArrived(Clock::time_point start, std::chrono::nanoseconds byte_time,
                    Clock::time_point now, size_t limit);

// Bytes on their way to the register. Each one arrives a byte time after the
// one before it, or after it was written when the line was idle.
class InboundLine {
 public:
  void Add(Clock::time_point written, const uint8_t* data, size_t count,
           std::chrono::nanoseconds byte_time);
  // Takes the bytes that have arrived by `now`, in order.
  std::string TakeArrived(Clock::time_point now);
  // When the next byte still on its way arrives.
  std::optional<Clock::time_point> NextArrival() const;
  void Clear() { bytes_.clear(); }

 private:
  struct Byte {
    Clock::time_point arrives;
    char value;
  };
  std::deque<Byte> bytes_;
  Clock::time_point free_{};  // when the last byte on the line has arrived
};

}  // namespace kront::emu
