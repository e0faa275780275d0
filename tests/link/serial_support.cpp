#include "serial_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace kront_test {

namespace {

int CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

int RemainingMs(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Pty::Pty() {
  char name[128];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  path_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
  if (slave_ >= 0) close(slave_);
  CloseMaster();
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void Pty::MakeSlaveRaw() {
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
}

int Pty::SlaveQueued() const {
  int n = -1;
  ioctl(slave_, FIONREAD, &n);
  return n;
}

bool Pty::WaitSlaveQueued(int n) const {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (SlaveQueued() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void Pty::Write(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (errno != EINTR && errno != EAGAIN)
      throw std::runtime_error("write to the pseudo-terminal master failed");
  }
}

Bytes Pty::Read(size_t n) const {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (got.size() < n) {
    pollfd pfd = {master_, POLLIN, 0};
    if (poll(&pfd, 1, RemainingMs(end)) <= 0) break;
    uint8_t buf[4096];
    const ssize_t r = read(master_, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

bool Pty::Silent(std::chrono::milliseconds quiet) const {
  pollfd pfd = {master_, POLLIN, 0};
  return poll(&pfd, 1, static_cast<int>(quiet.count())) == 0;
}

QueueHandOver::~QueueHandOver() {
  std::unique_lock<std::mutex> lock(lock_);
  closed_ = true;
  queue_.clear();
  changed_.notify_all();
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

int CountFds() { return CountEntries("/proc/self/fd") - 1; }  // minus the one reading it
int CountThreads() { return CountEntries("/proc/self/task"); }

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

kront::TxBuffer Tx(const Bytes& bytes) {
  kront::TxBuffer tx{};
  std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), tx.size()), tx.begin());
  return tx;
}

void LinkTest::SetUp() {
  // A sanitizer's runtime starts a thread of its own at the first thread created: let that
  // happen before the count.
  static const bool warmed_up = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed_up;
  threads_before_ = CountThreads();
  other_fds_before_ = CountFds() - pty.OpenFds();
}

void LinkTest::TearDown() {
  port.reset();
  EXPECT_TRUE(ReadersDownTo(0)) << "a reader thread did not end";
  EXPECT_EQ(CountFds() - pty.OpenFds(), other_fds_before_) << "a descriptor was left open";
}

std::unique_ptr<kront::TComPort> LinkTest::Open(int32_t baud) {
  return std::make_unique<kront::TComPort>(pty.path(), baud, receiver, handover);
}

bool LinkTest::ReadersDownTo(int extra) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (CountThreads() > threads_before_ + extra) {
    if (std::chrono::steady_clock::now() > end) return false;
    handover.RunOne(2ms);
  }
  return true;
}

}  // namespace kront_test
