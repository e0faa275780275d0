/*
 * Lets a reader thread hand work to the test thread: Synchronize queues a pointer to a Job on its
 * own stack and blocks until RunOne has run it, then rethrows any exception the work threw. One
 * mutex and condition variable guard the queue, the closed flag and the count of blocked callers.
 */
#include "handover_queue.h"

#include <algorithm>
#include <stdexcept>

namespace kront::testing {

QueueHandOver::~QueueHandOver() {
  std::unique_lock<std::mutex> lock(lock_);
  closed_ = true;
  queue_.clear();
  changed_.notify_all();
  // Waits, bounded by kWait, until no blocked caller is left, since each still reads this object's
  // members.
  changed_.wait_for(lock, kWait, [this] { return waiting_ == 0; });
}

void QueueHandOver::Synchronize(const std::function<void()>& work) {
  Job job;
  job.work = &work;
  std::unique_lock<std::mutex> lock(lock_);
  if (closed_) throw std::runtime_error("hand-over closed");
  ++waiting_;
  queue_.push_back(&job);
  changed_.notify_all();
  // A job RunOne has already taken is waited for even after close, because its work is running.
  changed_.wait(lock, [&] { return job.done || (closed_ && !job.taken); });
  --waiting_;
  changed_.notify_all();
  if (!job.done) throw std::runtime_error("hand-over closed");
  if (job.error) std::rethrow_exception(job.error);
}

bool QueueHandOver::RunOne(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!changed_.wait_for(lock, limit, [this] { return !queue_.empty(); })) return false;
  Job* job = queue_.front();
  queue_.pop_front();
  job->taken = true;
  // Unlocked while the work runs, so other readers can queue meanwhile.
  lock.unlock();
  std::exception_ptr error;
  try {
    (*job->work)();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  job->error = error;
  job->done = true;
  changed_.notify_all();
  return true;
}

bool QueueHandOver::WaitPending(size_t n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(lock_);
  return changed_.wait_for(lock, limit, [&] { return queue_.size() >= n; });
}

void RecordingReceiver::DeliverBytes(const uint8_t* data, size_t count) {
  chunks.emplace_back(data, data + count);
  events.emplace_back(data, data + count);
  if (on_deliver) on_deliver();
}

Bytes RecordingReceiver::Received() const {
  Bytes all;
  for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

kront::TxBuffer Tx(const Bytes& bytes) {
  kront::TxBuffer tx{};
  // Longer input is cut to the buffer's size; shorter input leaves the rest zero.
  std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), tx.size()), tx.begin());
  return tx;
}

bool RunHandOversUntil(QueueHandOver& handover, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Short waits let `done` be checked often.
    handover.RunOne(2ms);
  }
  return true;
}

}  // namespace kront::testing
