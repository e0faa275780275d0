#pragma once
// Test support for the serial link on POSIX: a pseudo-terminal, and a fixture that checks that
// every test leaves no reader thread and no descriptor behind (the hand-over and the receiver
// are in handover_queue.h). Does not include <termios.h>, so that a test may use the kernel's
// terminal structures instead.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ComPort.h"
#include "handover_queue.h"

namespace kront::testing {

// A pseudo-terminal whose slave the test keeps open, as the emulator does: the port opens the
// slave by its path, the test plays the far end on the master.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // Descriptors this object holds open.
  int OpenFds() const { return (master_ >= 0) + (slave_ >= 0); }

  // Hangs the slave up for good, like a device that was unplugged.
  void CloseMaster();
  // Raw mode on the slave, so that bytes queue without waiting for a line end.
  void MakeSlaveRaw();
  // Bytes waiting in the slave's input queue (what the port will read).
  int SlaveQueued() const;
  // Waits until the slave's input queue holds `n` bytes.
  bool WaitSlaveQueued(int n) const;

  // The far end writes all of `bytes`.
  void Write(const Bytes& bytes) const;
  void Write(const std::string& text) const { Write(Bytes(text.begin(), text.end())); }
  // The far end reads exactly `n` bytes, or what came within kWait.
  Bytes Read(size_t n) const;
  // True if nothing arrives at the far end within `quiet`.
  bool Silent(std::chrono::milliseconds quiet) const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

int CountFds();
int CountThreads();
// CPU time used by the whole process so far, in seconds.
double ProcessCpuSeconds();

// One pseudo-terminal, one hand-over, one receiver. Afterwards: the reader threads are gone
// (their pending work run, within a bound) and the descriptors are as before.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<kront::TComPort> Open(int32_t baud = 115200);
  // Runs pending hand-overs until the process has `extra` threads beyond its own, or kWait.
  bool ReadersDownTo(int extra);

  // What the link's contract (link_contract.h) asks of a line.
  const Pty& other_end() const { return pty; }
  const std::string& PortPath() const { return pty.path(); }
  void QueueBeforeOpen(const std::string& text) {
    pty.MakeSlaveRaw();  // queued without waiting for a line end
    pty.Write(text);
    ASSERT_TRUE(pty.WaitSlaveQueued(static_cast<int>(text.size())));
  }
  void WaitQueuedAtPort(size_t n) { ASSERT_TRUE(pty.WaitSlaveQueued(static_cast<int>(n))); }
  static constexpr bool kExactChunks = true;
  static constexpr std::chrono::milliseconds kReaderAsleep{20};
  static constexpr int kStressRounds = 2100;

  Pty pty;
  QueueHandOver handover;
  RecordingReceiver receiver;
  std::unique_ptr<kront::TComPort> port;

 private:
  int threads_before_ = 0;
  int other_fds_before_ = 0;
};

}  // namespace kront::testing
