// kront-emu: a virtual register on a pseudo-terminal. One thread sleeping in poll on the master
// and on a signal pipe; answers are queued as timed pieces so that pauses, late check bytes,
// line timing and slow readers never make it block or spin.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "hex.h"
#include "line_settings.h"
#include "options.h"
#include "pacing.h"
#include "protocol.h"
#include "receipt.h"

namespace kront::emu {
namespace {

int g_signal_pipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string SysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes all of `data` to a file, going on after partial writes.
bool WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces a file whole (a temporary file renamed over it), so a reader never sees it half
// written.
bool ReplaceFile(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && WriteAll(fd, content);
  if (fd >= 0) close(fd);
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

int OpenAppend(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(SysError("cannot open " + path));
  return fd;
}

class Emulator {
 public:
  explicit Emulator(Options options)
      : opt_(std::move(options)), register_(opt_.reg), random_(opt_.seed) {}

  ~Emulator() {
    RemoveLink();
    for (int fd : {master_, slave_, tape_, log_}) {
      if (fd >= 0) close(fd);
    }
  }

  void Start() {
    if (!opt_.tape.empty()) tape_ = OpenAppend(opt_.tape);
    if (!opt_.log.empty()) log_ = OpenAppend(opt_.log);
    OpenPty();
    // Byte times are tens of microseconds: wake-ups must not be put off by the default 50 us.
    if (opt_.pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!opt_.receipt.empty() && !ReplaceFile(opt_.receipt, receipt_.Svg())) {
      throw Failure(SysError("cannot write " + opt_.receipt));
    }
    if (!opt_.link.empty()) MakeLink();
    std::printf("%s\n", slave_path_.c_str());
    std::fflush(stdout);
  }

  // Runs until a signal or a hang-up.
  void Run() {
    unsigned char buf[4096];
    for (;;) {
      if (opt_.pace) TakeArrived();
      if (hung_up_) return;
      SendDue();
      pollfd fds[2] = {{master_, POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}};
      if (!out_.empty() && write_blocked_) fds[0].events |= POLLOUT;
      const std::optional<Clock::time_point> wake = NextWake();
      timespec timeout{};
      if (wake) {
        const auto left = std::max<Clock::duration>(Clock::duration::zero(), *wake - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      }
      if (ppoll(fds, 2, wake ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR) continue;
        throw Failure(SysError("poll"));
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLOUT) write_blocked_ = false;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) throw Failure(n == 0 ? "the device closed" : SysError("read from the device"));
        Log("rx", buf, static_cast<size_t>(n));
        if (opt_.pace) {
          // The speed is the one the program set when it opened the device: read it anew.
          byte_time_ = ByteTime(LineSpeed(slave_));
          inbound_.Add(Clock::now(), buf, static_cast<size_t>(n), byte_time_);
          continue;
        }
        reader_.Feed(buf, static_cast<size_t>(n), [this](FrameReader::Message&& m) { Handle(m); });
        if (hung_up_) return;
      } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // We hold the slave open ourselves, so this is not the program closing its side.
        throw Failure("the device failed");
      }
    }
  }

 private:
  void OpenPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) throw Failure(SysError("posix_openpt"));
    if (fcntl(master_, F_SETFD, FD_CLOEXEC) < 0 ||
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) < 0 || grantpt(master_) < 0 ||
        unlockpt(master_) < 0) {
      throw Failure(SysError("pseudo-terminal setup"));
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) throw Failure(SysError("ptsname"));
    slave_path_ = name;
    // Holding the slave open keeps the master alive while the program closes and reopens it.
    // Its settings are never touched here: they are the program's.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw Failure(SysError("cannot open " + slave_path_));
  }

  // Points the link at our device: an old symbolic link is replaced in one step, any other
  // file in the way is an error rather than something to delete.
  void MakeLink() {
    struct stat st {};
    if (lstat(opt_.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      throw Failure(opt_.link + " exists and is not a symbolic link");
    }
    const std::string tmp = opt_.link + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(slave_path_.c_str(), tmp.c_str()) < 0)
      throw Failure(SysError("cannot link " + tmp));
    if (rename(tmp.c_str(), opt_.link.c_str()) < 0) {
      unlink(tmp.c_str());
      throw Failure(SysError("cannot link " + opt_.link));
    }
    link_made_ = true;
  }

  // Removes the link unless another emulator has taken it over since.
  void RemoveLink() {
    if (!link_made_) return;
    link_made_ = false;
    char target[256];
    const ssize_t n = readlink(opt_.link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slave_path_)
      unlink(opt_.link.c_str());
  }

  void Handle(const FrameReader::Message& m) {
    if (hung_up_) return;
    WriteSettings();
    const unsigned frames_before = frames_;
    if (!m.enq) ++frames_;
    if (opt_.hangup_after && frames_before >= *opt_.hangup_after) return HangUp();
    if (opt_.silent_after && frames_before >= *opt_.silent_after) return;
    if (opt_.flood > 0 && !flooded_) {
      flooded_ = true;
      std::string noise(opt_.flood, '\0');
      for (char& c : noise) c = static_cast<char>(random_() & 0xFF);
      return Schedule(std::move(noise), false);
    }
    Answer a = m.enq ? register_.OnEnq() : register_.OnFrame(m.frame);
    // The tape is written before the answer goes out, so whoever has the answer can read it.
    if (tape_ >= 0 && !a.tape.empty() && !WriteAll(tape_, a.tape)) Warn(SysError("tape"));
    UpdateReceipt(a.printed);
    const bool reply = a.bytes.size() > 1;
    Schedule(std::move(a.bytes), reply, PrintTimeMs(a.printed));
  }

  void UpdateReceipt(const Printed& printed) {
    if (opt_.receipt.empty() || printed.kind == Printed::Kind::kNothing) return;
    receipt_.Add(printed);
    if (!ReplaceFile(opt_.receipt, receipt_.Svg())) Warn(SysError("receipt " + opt_.receipt));
  }

  // How long the paper takes to move for what was printed.
  unsigned PrintTimeMs(const Printed& printed) const {
    switch (printed.kind) {
      case Printed::Kind::kLine:
      case Printed::Kind::kWideLine: return opt_.print_ms;
      case Printed::Kind::kFeed: return opt_.print_ms * printed.lines;
      default: return 0;
    }
  }

  // Hands the bytes that have come over the line by now to the frame reader.
  void TakeArrived() {
    const std::string got = inbound_.TakeArrived(Clock::now());
    if (got.empty()) return;
    reader_.Feed(reinterpret_cast<const uint8_t*>(got.data()), got.size(),
                 [this](FrameReader::Message&& m) { Handle(m); });
  }

  // When the loop must act next without anything arriving on the device.
  std::optional<Clock::time_point> NextWake() const {
    std::optional<Clock::time_point> wake = inbound_.NextArrival();
    if (!out_.empty() && !write_blocked_) {
      const Clock::time_point send = opt_.pace ? std::max(tx_free_, due_) + byte_time_ : due_;
      if (!wake || send < *wake) wake = send;
    }
    return wake;
  }

  void HangUp() {
    close(master_);
    close(slave_);
    master_ = slave_ = -1;
    out_.clear();
    inbound_.Clear();
    hung_up_ = true;
  }

  void WriteSettings() {
    if (opt_.settings.empty()) return;
    if (!ReplaceFile(opt_.settings, DescribeLineSettings(slave_) + "\n")) {
      Warn(SysError("settings " + opt_.settings));
    }
  }

  // Queues an answer as pieces with their delays: the first after `delay_ms`, chunks with
  // pauses between them, and a reply's check byte on its own when it is to come late.
  void Schedule(std::string bytes, bool reply, unsigned delay_ms = 0) {
    std::string last;
    if (reply && opt_.late_lrc_ms) {
      last = bytes.substr(bytes.size() - 1);
      bytes.pop_back();
    }
    const size_t step = opt_.chunk > 0 ? opt_.chunk : bytes.size();
    for (size_t i = 0; i < bytes.size(); i += step)
      Push(bytes.substr(i, step), i == 0 ? delay_ms : opt_.pause_ms);
    if (!last.empty()) Push(std::move(last), *opt_.late_lrc_ms);
  }

  void Push(std::string bytes, unsigned delay_ms) {
    if (out_.empty()) due_ = Clock::now() + std::chrono::milliseconds(delay_ms);
    out_.push_back({std::move(bytes), delay_ms});
  }

  // Writes the pieces that are due, as far as the device takes them.
  void SendDue() {
    if (opt_.pace) return SendDuePaced();
    while (!out_.empty() && !write_blocked_ && Clock::now() >= due_) {
      Piece& p = out_.front();
      const ssize_t n = write(master_, p.bytes.data(), p.bytes.size());
      if (n < 0) {
        if (errno == EAGAIN)
          write_blocked_ = true;
        else if (errno != EINTR)
          throw Failure(SysError("write to the device"));
        continue;
      }
      Log("tx", reinterpret_cast<const unsigned char*>(p.bytes.data()), static_cast<size_t>(n));
      p.bytes.erase(0, static_cast<size_t>(n));
      if (!p.bytes.empty()) continue;
      out_.pop_front();
      if (!out_.empty()) due_ = Clock::now() + std::chrono::milliseconds(out_.front().delay_ms);
    }
  }

  // Writes the bytes of the due pieces that have crossed the line by now, each one byte time
  // after the one before it.
  void SendDuePaced() {
    while (!out_.empty() && !write_blocked_) {
      const Clock::time_point now = Clock::now();
      if (now < due_) return;
      const Clock::time_point start = std::max(tx_free_, due_);
      Piece& p = out_.front();
      const size_t n = BytesArrived(start, byte_time_, now, p.bytes.size());
      if (n == 0) return;
      const ssize_t written = write(master_, p.bytes.data(), n);
      if (written < 0) {
        if (errno == EAGAIN)
          write_blocked_ = true;
        else if (errno != EINTR)
          throw Failure(SysError("write to the device"));
        continue;
      }
      Log("tx", reinterpret_cast<const unsigned char*>(p.bytes.data()),
          static_cast<size_t>(written));
      tx_free_ = start + byte_time_ * written;
      p.bytes.erase(0, static_cast<size_t>(written));
      if (!p.bytes.empty()) continue;
      out_.pop_front();
      if (!out_.empty()) due_ = tx_free_ + std::chrono::milliseconds(out_.front().delay_ms);
    }
  }

  void Log(const char* dir, const unsigned char* data, size_t n) {
    if (log_ < 0) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long us = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    std::string line = std::to_string(us) + " " + dir;
    AppendHex(line, data, n, /*spaced=*/true);
    line += '\n';
    if (!WriteAll(log_, line)) Warn(SysError("log"));
  }

  static void Warn(const std::string& text) {
    std::fprintf(stderr, "kront-emu: %s\n", text.c_str());
  }

  struct Piece {
    std::string bytes;
    unsigned delay_ms;  // after the previous piece went out
  };

  Options opt_;
  Register register_;
  FrameReader reader_;
  Receipt receipt_;
  InboundLine inbound_;                   // with --pace: the program's bytes still on the line
  std::chrono::nanoseconds byte_time_{};  // with --pace: at the speed the program set
  Clock::time_point tx_free_{};           // with --pace: when our last byte has crossed the line
  std::mt19937 random_;
  int master_ = -1, slave_ = -1, tape_ = -1, log_ = -1;
  std::string slave_path_;
  bool link_made_ = false;
  std::deque<Piece> out_;
  Clock::time_point due_{};  // when the first piece of out_ may go
  bool write_blocked_ = false;
  unsigned frames_ = 0;
  bool flooded_ = false;
  bool hung_up_ = false;
};

void InstallSignals() {
  if (pipe(g_signal_pipe) < 0) throw Failure(SysError("pipe"));
  for (int fd : g_signal_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace
}  // namespace kront::emu

int main(int argc, char** argv) {
  using namespace kront::emu;
  Options options;
  try {
    options = ParseOptions(argc - 1, argv + 1);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kront-emu: %s\nTry 'kront-emu --help'.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(kHelpText, stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (options.version) {
    std::printf("kront-emu %s\n", KRONT_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  try {
    InstallSignals();
    Emulator emulator(std::move(options));
    emulator.Start();
    emulator.Run();
  } catch (const Failure& e) {
    std::fprintf(stderr, "kront-emu: %s\n", e.what());
    return 1;
  }
  return 0;
}
