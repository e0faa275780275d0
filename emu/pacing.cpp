/*
 * Turns a bit rate into the wire time of one 10-bit byte and schedules bytes by it. ByteTime gives
 * the interval, and BytesArrived counts how much of a burst has landed. InboundLine timestamps
 * written bytes so they are released one interval apart.
 */
#include "pacing.h"

#include <algorithm>

namespace kront::emu {

std::chrono::nanoseconds ByteTime(unsigned bits_per_second) {
  if (bits_per_second == 0) return std::chrono::nanoseconds(0);
  // Integer division truncates: 9600 gives 1,041,666 ns and 115200 gives 86,805 ns.
  return std::chrono::nanoseconds(10'000'000'000LL / bits_per_second);
}

size_t BytesArrived(Clock::time_point start, std::chrono::nanoseconds byte_time,
                    Clock::time_point now, size_t limit) {
  if (byte_time.count() == 0) return limit;
  if (now < start) return 0;
  // The division floors, so a byte only partly across the wire is not counted.
  const auto whole = static_cast<size_t>((now - start) / byte_time);
  return std::min(whole, limit);
}

void InboundLine::Add(Clock::time_point written, const uint8_t* data, size_t count,
                      std::chrono::nanoseconds byte_time) {
  // Bytes written while earlier ones are still in flight queue behind them instead of starting at
  // their write time.
  Clock::time_point t = std::max(free_, written);
  for (size_t i = 0; i < count; ++i) {
    t += byte_time;
    bytes_.push_back({t, static_cast<char>(data[i])});
  }
  free_ = t;
}

std::string InboundLine::TakeArrived(Clock::time_point now) {
  std::string out;
  while (!bytes_.empty() && bytes_.front().arrives <= now) {
    out += bytes_.front().value;
    bytes_.pop_front();
  }
  return out;
}

std::optional<Clock::time_point> InboundLine::NextArrival() const {
  if (bytes_.empty()) return std::nullopt;
  return bytes_.front().arrives;
}

}  // namespace kront::emu
