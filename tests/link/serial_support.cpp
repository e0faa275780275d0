/*
 * Supplies a pseudo-terminal, process-wide counters of descriptors and threads, and the set-up and
 * tear-down of the LinkTest fixture. Pty opens a master and slave pair and keeps both; the port
 * under test opens the slave by its path, while the test writes and reads at the master. SetUp
 * records the thread count and the descriptors not held by the Pty. TearDown destroys the port,
 * runs hand-overs until the thread count falls back, and compares descriptors again. Both counts
 * come from entries under /proc/self.
 */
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

namespace kront::testing {

namespace {

// Names starting with '.' are skipped, which drops "." and "..". A directory that cannot be opened
// gives -1.
int CountEntries(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Clamped at 0 because a negative timeout makes poll wait without limit, while 0 makes it return
// at once.
int RemainingMs(std::chrono::steady_clock::time_point end) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Pty::Pty() {
  char name[128];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  path_ = name;
  // Close-on-exec keeps both ends from being inherited by any program the process starts.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
  if (slave_ >= 0) close(slave_);
  CloseMaster();
}

// Setting -1 turns a second call and the destructor's call into no-ops, and lowers OpenFds.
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

// Checks the queue once a millisecond until it holds n bytes or kWait has passed.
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
    // Partial writes go on from where they stopped, and EINTR or EAGAIN is retried at once.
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
    // Asks for no more than is still wanted, so bytes past n stay queued for a later Read.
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

// The descriptor opened by opendir to list the directory is counted too, hence the 1 taken off.
int CountFds() { return CountEntries("/proc/self/fd") - 1; }  // minus the one reading it
int CountThreads() { return CountEntries("/proc/self/task"); }

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
  // The Pty's own descriptors are left out, so a test that calls CloseMaster does not look like a
  // leak.
  other_fds_before_ = CountFds() - pty.OpenFds();
}

void LinkTest::TearDown() {
  // The port goes first so that its reader thread can end before threads and descriptors are
  // counted.
  port.reset();
  EXPECT_TRUE(ReadersDownTo(0)) << "a reader thread did not end";
  EXPECT_EQ(CountFds() - pty.OpenFds(), other_fds_before_) << "a descriptor was left open";
}

std::unique_ptr<kront::TComPort> LinkTest::Open(int32_t baud) {
  return std::make_unique<kront::TComPort>(pty.path(), baud, receiver, handover);
}

bool LinkTest::ReadersDownTo(int extra) {
  return RunHandOversUntil(handover, [&] { return CountThreads() <= threads_before_ + extra; });
}

}  // namespace kront::testing
