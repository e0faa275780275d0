#pragma once
// Test support for the serial link on Windows: the test's own end of the line (a second COM
// port joined to the port under test), the ports the runner prepared, and a fixture that checks
// that every test leaves no reader thread and no handle behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "ComPort.h"
#include "../link/handover_queue.h"

namespace kront::testing {

// A COM port named by the environment variable `name` (set by wine_run), or "" when unset.
std::string PortFromEnv(const char* name);
// True when running under Wine rather than on Windows.
bool UnderWine();

// The far end of the line, opened without overlapped I/O; every read is bounded by kWait.
class FarEnd {
 public:
  explicit FarEnd(const std::string& path);
  ~FarEnd();
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  void Write(const Bytes& bytes) const;
  void Write(const std::string& text) const { Write(Bytes(text.begin(), text.end())); }
  // Reads exactly `n` bytes, or what came within kWait.
  Bytes Read(size_t n) const;
  // True if nothing arrives within `quiet`.
  bool Silent(std::chrono::milliseconds quiet) const;
  // Drops whatever is queued either way.
  void Purge() const;

 private:
  void SetReadTimeout(std::chrono::milliseconds limit) const;
  void* handle_;
};

int CountThreads();
int CountHandles();
double ProcessCpuSeconds();

// The port under test and its far end. Afterwards: the reader threads are gone (their pending
// work run, within a bound) and the handles are as before.
class WinLinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<kront::TComPort> Open(int32_t baud = 115200);
  // Runs pending hand-overs until the process has `extra` threads beyond its own, or kWait.
  bool ReadersDownTo(int extra);

  // What the link's contract (tests/link/link_contract.h) asks of a line.
  const FarEnd& other_end() const { return *far_end; }
  const std::string& PortPath() const { return path; }
  void QueueBeforeOpen(const std::string& text);
  // The port's input queue is the link's own and cannot be watched from here: a pause that
  // lets the bytes cross the pseudo-terminal pair.
  void WaitQueuedAtPort(size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
  static constexpr bool kExactChunks = false;  // Wine's reads come as its polls find the bytes
  static constexpr std::chrono::milliseconds kReaderAsleep{1000};
  static constexpr int kStressRounds = 600;  // an open and a close cost more under Wine

  std::string path;
  std::unique_ptr<FarEnd> far_end;
  QueueHandOver handover;
  RecordingReceiver receiver;
  std::unique_ptr<kront::TComPort> port;

 private:
  int threads_before_ = 0;
  int handles_before_ = 0;
};

}  // namespace kront::testing
