#pragma once
// The byte trace of kront-cli: every byte written to the register and read from it, with a
// time stamp and the direction, in hex, one line per write or delivery, flushed at once so
// that nothing is lost when the run is cut short.
//
//   # kront-cli trace, started 2026-12-17 02:10:11.123456 UTC
//   0.000812 open /dev/ttyUSB0 115200
//   0.001020 tx 05
//   0.003544 rx 15
//   0.412001 close
//
// Time stamps are seconds since the trace began. Plain C++, no Qt.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "link.h"

namespace kront {

class Trace {
 public:
  // Writes to `out`, which the trace does not close; nullptr traces nothing.
  explicit Trace(std::FILE* out);

  void Bytes(const char* direction, const uint8_t* data, size_t count);
  void Event(const std::string& text);
  // False once a line could not be written.
  bool ok() const { return ok_; }

 private:
  void Line(const std::string& text);

  std::FILE* out_;
  std::chrono::steady_clock::time_point start_;
  bool ok_ = true;
};

// A link whose writes go into the trace before they go to the device.
class TracingLink : public Link {
 public:
  TracingLink(std::unique_ptr<Link> inner, Trace& trace) : inner_(std::move(inner)), trace_(trace) {}
  ~TracingLink() override;
  void SendBytes(TxBuffer data, uint8_t count) override;

 private:
  std::unique_ptr<Link> inner_;
  Trace& trace_;
};

// Opens ports through `open` and traces each opening, its failure, every write and the close.
// `describe` names the device of a port number for the trace.
PortOpener TracingOpener(PortOpener open, Trace& trace,
                         std::function<std::string(const Link&, unsigned port)> describe);

}  // namespace kront
