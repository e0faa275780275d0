/*
 * Writes a trace line by line to a stdio file, flushing after each: a UTC header from the wall
 * clock, then lines stamped with seconds since start on the steady clock. TracingLink forwards
 * writes to an inner link and records each after the send returns, or records the failure and
 * rethrows. Its destructor closes the inner link before logging "close".
 */
#include "trace_link.h"

#include <ctime>

#include "console.h"
#include "hex.h"

namespace kront {

Trace::Trace(std::FILE* out) : out_(out), start_(std::chrono::steady_clock::now()) {
  if (!out_) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The sub-second part of the wall clock, printed as six digits after the seconds.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  const std::tm utc = UtcTime(seconds);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  char line[128];
  std::snprintf(line, sizeof line, "# kront-cli trace, started %s.%06lld UTC", stamp,
                static_cast<long long>(micros));
  // A failed write or flush only clears ok_; tracing never throws.
  if (std::fprintf(out_, "%s\n", line) < 0 || std::fflush(out_) != 0) ok_ = false;
}

void Trace::Line(const std::string& text) {
  if (!out_) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
  // For example, 1234567 us prints as "1.234567".
  if (std::fprintf(out_, "%lld.%06lld %s\n", static_cast<long long>(us / 1000000),
                   static_cast<long long>(us % 1000000), text.c_str()) < 0 ||
      std::fflush(out_) != 0) {
    ok_ = false;
  }
}

void Trace::Bytes(const char* direction, const uint8_t* data, size_t count) {
  if (!out_) return;
  std::string text = direction;
  AppendHex(text, data, count, /*spaced=*/true);
  Line(text);
}

void Trace::Event(const std::string& text) { Line(text); }

TracingLink::~TracingLink() {
  // Closed first, so the "close" line follows the real close.
  inner_.reset();
  trace_.Event("close");
}

void TracingLink::SendBytes(TxBuffer data, uint8_t count) {
  try {
    inner_->SendBytes(data, count);
  } catch (const std::exception& e) {
    // The failed bytes are traced first, then the reason, then the exception goes on.
    trace_.Bytes("tx-failed", data.data(), count);
    trace_.Event(std::string("# ") + e.what());
    throw;
  }
  trace_.Bytes("tx", data.data(), count);
}

std::string TracePlace(unsigned port) { return "port " + std::to_string(port); }

}  // namespace kront
