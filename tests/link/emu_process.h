#pragma once
// A kront-emu process for the tests and the benchmark (started by the one launcher, process.h):
// its device path taken from the first line of its output, stopped with bounded waits; and the
// program's end of its device.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace kront::testing {

using namespace std::chrono_literals;

using Bytes = std::vector<uint8_t>;

// "06 02 03" -> {0x06, 0x02, 0x03}
inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string b;
  while (in >> b) out.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
  return out;
}

template <typename T>
std::vector<T> Cat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// A running kront-emu (a Process); stopped (SIGTERM, then SIGKILL) when it goes out of scope.
class Emulator {
 public:
  explicit Emulator(const std::vector<std::string>& args) : process_(Argv(args), {}, Errors()) {
    // The first line of its output is the device path.
    process_.ReadLine(path_, 5000);
  }

  const std::string& path() const { return path_; }
  pid_t pid() const { return process_.pid(); }

  // SIGTERM, then the exit status (bounded wait; SIGKILL as a last resort).
  int Stop() { return process_.Stop(); }
  // Waits for the emulator to end by itself; -1 if it is still running after `limit`.
  int Wait(std::chrono::milliseconds limit) {
    return process_.Wait(static_cast<int>(limit.count()));
  }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KRONT_EMU_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // Its complaints go into the test's log.
  static Redirects Errors() {
    Redirects r;
    r.inherit_errors = true;
    return r;
  }

  Process process_;
  std::string path_;
};

// The program's end of the device, opened and set up as the program does it.
class Port {
 public:
  explicit Port(const std::string& path, bool raw = true) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0 && raw) SetRaw(B9600);
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

  // Raw 8N1 at `speed`, plus any flags in `extra_cflag`.
  void SetRaw(speed_t speed, tcflag_t extra_cflag = 0) {
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD | extra_cflag;
    t.c_iflag &= ~(IXOFF | IXANY);
    cfsetspeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
    tcflush(fd_, TCIOFLUSH);
  }

  void Send(const Bytes& b) const {
    if (write(fd_, b.data(), b.size()) != static_cast<ssize_t>(b.size())) {
      throw std::runtime_error("short write");
    }
  }

  // Reads until `n` bytes came or `ms` passed without a byte.
  Bytes Read(size_t n, int ms = 3000) const {
    Bytes got;
    uint8_t buf[512];
    while (got.size() < n && WaitReadable(fd_, ms)) {
      const ssize_t k = read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (k <= 0) break;
      got.insert(got.end(), buf, buf + k);
    }
    return got;
  }

  // Sends `request` and returns the answer, expected to be `expected_size` bytes; waits a
  // little longer for anything beyond it.
  Bytes Exchange(const Bytes& request, size_t expected_size) const {
    Send(request);
    Bytes got = Read(expected_size);
    const Bytes extra = Read(1, expected_size == 0 ? 300 : 50);
    return Cat(got, extra);
  }

 private:
  int fd_ = -1;
};

}  // namespace kront::testing
