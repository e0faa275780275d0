#pragma once
// Test support shared by the serial link's tests on every platform: a hand-over whose work the
// test's main thread runs, and a receiver that records what it gets.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link.h"

namespace kront::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The bound of every wait for something that should come at once.
inline constexpr std::chrono::milliseconds kWait = 5s;

// Runs each reader's work when the test thread asks for it.
class QueueHandOver : public kront::HandOver {
 public:
  ~QueueHandOver() override;
  void Synchronize(const std::function<void()>& work) override;

  // Runs the oldest waiting work on this thread, waiting up to `limit` for one.
  bool RunOne(std::chrono::milliseconds limit = kWait);
  // Waits up to `limit` until `n` works wait, without running them.
  bool WaitPending(size_t n, std::chrono::milliseconds limit = kWait);

 private:
  struct Job {
    const std::function<void()>* work = nullptr;
    bool taken = false;
    bool done = false;
    std::exception_ptr error;
  };
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job*> queue_;
  bool closed_ = false;
  int waiting_ = 0;
};

// Records the chunks and the resets in the order they come; `on_deliver`, when set, runs
// inside the hand-over after the chunk is recorded (as the exchange's dispatcher would).
struct RecordingReceiver : kront::Receiver {
  std::vector<std::string> events;  // "reset", or the bytes of one chunk
  std::vector<Bytes> chunks;
  std::function<void()> on_deliver;

  void ResetRxPos() override { events.push_back("reset"); }
  void DeliverBytes(const uint8_t* data, size_t count) override;
  Bytes Received() const;
};

kront::TxBuffer Tx(const Bytes& bytes);

// Runs pending hand-overs until `done` holds, or kWait has passed; returns `done`.
bool RunHandOversUntil(QueueHandOver& handover, const std::function<bool()>& done);

}  // namespace kront::testing
