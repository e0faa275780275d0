#pragma once
// The link operations: what the exchange needs of the serial link, and what the link needs of
// the exchange. The POSIX serial port implements Link; the tests' fake link does too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace kront {

// The transmit buffer: every message is written from index 0 and its first N bytes are sent.
using TxBuffer = std::array<uint8_t, 50>;

// What the link calls on the exchange that opened it. Both run on the main thread only.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Sets the receive position to 0; SendBytes calls it before every write.
  virtual void ResetRxPos() = 0;
  // Stores a received chunk at the receive position, counts it and runs the dispatcher.
  // Called through the hand-over while the reader waits.
  virtual void DeliverBytes(const uint8_t* data, size_t count) = 0;
  // The link went away by itself (the device was unplugged, the far end hung up); `reason`
  // says so in words. Called through the hand-over, at most once, never after the link was
  // closed by the exchange.
  virtual void LinkLost(const std::string& reason) { (void)reason; }
};

// An open serial link. Destroying it closes the port and stops its reader; a hand-over that
// the reader had already requested may still run once afterwards.
class Link {
 public:
  virtual ~Link() = default;
  // Resets the receive position, then writes data[0 .. count-1]. Takes the bytes by value:
  // the caller may change its buffer as soon as this returns. Throws EComPortError if the
  // device refuses the write.
  virtual void SendBytes(TxBuffer data, uint8_t count) = 0;
};

// Opens port `port` (0..255) at `baud` bits per second, delivering received bytes into
// `receiver`; throws on any failure.
using PortOpener =
    std::function<std::unique_ptr<Link>(unsigned port, int32_t baud, Receiver& receiver)>;

// Opens the device at `path` as it stands, otherwise like PortOpener.
using DeviceOpener =
    std::function<std::unique_ptr<Link>(const std::string& path, int32_t baud, Receiver& receiver)>;

// The serial link's failures carry one message text (UTF-8), and, where the system gave one,
// the reason in words for the person at the machine: the device tried, what the system said
// and what to do about it. The exchange shows only its own text; the host may show the reason.
class EComPortError : public std::runtime_error {
 public:
  explicit EComPortError(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// Runs a piece of work on the main thread and blocks the calling (reader) thread until it has
// run. An exception thrown by the work is carried back and rethrown in the caller.
class HandOver {
 public:
  virtual ~HandOver() = default;
  virtual void Synchronize(const std::function<void()>& work) = 0;
};

}  // namespace kront
