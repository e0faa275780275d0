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
#include <exception>
#include <functional>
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
  TracingLink(std::unique_ptr<Link> inner, Trace& trace)
      : inner_(std::move(inner)), trace_(trace) {}
  ~TracingLink() override;
  void SendBytes(TxBuffer data, uint8_t count) override;

 private:
  std::unique_ptr<Link> inner_;
  Trace& trace_;
};

// How the trace names the place an opening went to: "port N", or a device path as it stands.
std::string TracePlace(unsigned port);
inline const std::string& TracePlace(const std::string& path) { return path; }

// Wraps an opener (PortOpener or DeviceOpener) so that it traces each opening, its failure,
// every write and the close. `describe` names the device a link has open for the trace, or
// gives "" to name it by the place it was asked for.
template <class Opener>
Opener TracingOpener(Opener open, Trace& trace, std::function<std::string(const Link&)> describe) {
  return [open = std::move(open), &trace, describe = std::move(describe)](
             const auto& where, int32_t baud, Receiver& receiver) -> std::unique_ptr<Link> {
    std::unique_ptr<Link> link;
    try {
      link = open(where, baud, receiver);
    } catch (const std::exception& e) {
      trace.Event("open-failed " + TracePlace(where) + " " + std::to_string(baud) + " # " +
                  e.what());
      throw;
    }
    if (!link) return link;
    std::string name = describe ? describe(*link) : std::string();
    if (name.empty()) name = TracePlace(where);
    trace.Event("open " + name + " " + std::to_string(baud));
    return std::make_unique<TracingLink>(std::move(link), trace);
  };
}

}  // namespace kront
