// The serial link on real pseudo-terminals: the link's contract (link_contract.h: bytes both
// ways, chunking, writes, the three ways a port is closed, a reopen stress), then what is the
// POSIX side's own: partial writes, opening failures, holders and permissions, hang-up.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <thread>

#include "link_contract.h"
#include "open_failure_posix.h"
#include "serial_support.h"

namespace kront::testing {
namespace {

using kront::EComPortError;
using kront::TComPort;

INSTANTIATE_TYPED_TEST_SUITE_P(Posix, LinkContract, LinkTest);

// The name under which /proc shows this process (and its forked children).
std::string OwnProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Fills the slave's output until the pseudo-terminal takes no more, even after it has moved
// what it could to the master's side.
void FillOutput(const Pty& pty) {
  const int flags = fcntl(pty.slave(), F_GETFL);
  fcntl(pty.slave(), F_SETFL, flags | O_NONBLOCK);
  const Bytes filler(4096, 'f');
  pollfd pfd = {pty.slave(), POLLOUT, 0};
  do {
    while (write(pty.slave(), filler.data(), filler.size()) > 0) {
    }
  } while (poll(&pfd, 1, 100) > 0);
  fcntl(pty.slave(), F_SETFL, flags);
}

TEST_F(LinkTest, AWriteTheDeviceTakesOnlyInPartIsFinished) {
  pty.MakeSlaveRaw();
  port = Open();
  FillOutput(pty);
  // The far end starts reading a little later; the frame must arrive whole, after the filler.
  Bytes far_end;
  std::thread reader([&] {
    std::this_thread::sleep_for(100ms);
    pollfd pfd = {pty.master(), POLLIN, 0};
    while (poll(&pfd, 1, 500) > 0) {
      uint8_t buf[4096];
      const ssize_t n = read(pty.master(), buf, sizeof buf);
      if (n <= 0) break;
      far_end.insert(far_end.end(), buf, buf + n);
    }
  });
  const Bytes frame = Iota(50, 1);
  EXPECT_NO_THROW(port->SendBytes(Tx(frame), 50));
  reader.join();
  ASSERT_GE(far_end.size(), frame.size());
  EXPECT_EQ(Bytes(far_end.end() - 50, far_end.end()), frame);
  EXPECT_EQ(std::count(far_end.begin(), far_end.end() - 50, 'f'),
            static_cast<long>(far_end.size() - 50));
}

TEST_F(LinkTest, AWriteTheDeviceNeverTakesIsReportedNotDropped) {
  pty.MakeSlaveRaw();
  port = Open();
  FillOutput(pty);
  EXPECT_EQ(LinkError([&] { port->SendBytes(Tx(Iota(50)), 50); }),
            "Error writing port " + pty.path());
}

TEST_F(LinkTest, OpeningFailuresNameTheirCauseAndLeaveThePortFree) {
  const std::string connect = "Ошибка подключения  COM порта";
  struct Case {
    const char* what;
    std::string path;  // empty: the test's pseudo-terminal
    int32_t baud;
    std::string message;
    std::string reason;
  };
  const std::string pts = pty.path();
  const Case cases[] = {
      {"missing device", "/dev/kront-no-such-device", 115200, connect,
       "/dev/kront-no-such-device: нет такого устройства (No such file or directory). "
       "Проверьте, подключён ли адаптер, или выберите порт из списка."},
      {"a folder", "/", 115200, connect, "/: не удалось открыть порт (Is a directory)."},
      {"not a terminal", "/dev/null", 115200, "Error setting port /dev/null state",
       "/dev/null: это не последовательный порт (Inappropriate ioctl for device)."},
      {"speed 0", "", 0, "Error setting port " + pts + " state",
       pts + ": не удалось настроить порт (Invalid argument)."},
      {"negative speed", "", -9600, "Error setting port " + pts + " state",
       pts + ": не удалось настроить порт (Invalid argument)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.path.empty() ? pts : c.path;
    EXPECT_EQ(LinkError([&] { TComPort p(path, c.baud, receiver, handover); }), c.message);
    EXPECT_EQ(LinkReason([&] { TComPort p(path, c.baud, receiver, handover); }), c.reason);
    // The failed attempt left nothing open: the same device opens at once.
    EXPECT_EQ(LinkError([&] { Open(); }), "");
  }
  // The port is open here: a second open of it in this process fails too.
  port = Open();
  EXPECT_EQ(LinkError([&] { Open(); }), connect);
  // ... and the failed second open did not lift the first one's hold.
  EXPECT_EQ(LinkError([&] { Open(); }), connect);
}

// Waits for a child to end, killing it after a bound; returns its exit status (-1 if killed).
int WaitChild(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(1ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process that holds the device until told to let go.
class Holder {
 public:
  enum class How { kPort, kLockOnly };

  Holder(const std::string& path, How how) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready_[0]);
      close(go_[1]);
      Hold(path, how);
      _exit(0);
    }
    close(ready_[1]);
    close(go_[0]);
  }

  // True once the child holds the device.
  bool Ready() {
    pollfd pfd = {ready_[0], POLLIN, 0};
    char c = 0;
    return poll(&pfd, 1, static_cast<int>(kWait.count())) == 1 && read(ready_[0], &c, 1) == 1 &&
           c == 'y';
  }

  pid_t pid() const { return pid_; }

  // Tells the child to let go and waits for it to end (killing it after a bound).
  ~Holder() {
    close(go_[1]);
    close(ready_[0]);
    WaitChild(pid_);
  }

 private:
  void Hold(const std::string& path, How how) {
    char answer = 'n';
    try {
      if (how == How::kPort) {
        QueueHandOver h;
        RecordingReceiver r;
        TComPort held(path, 115200, r, h);
        answer = 'y';
        WaitForGo(answer);
      } else {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) answer = 'y';
        WaitForGo(answer);
      }
    } catch (...) {
      WaitForGo(answer);
    }
  }
  void WaitForGo(char answer) {
    [[maybe_unused]] ssize_t w = write(ready_[1], &answer, 1);
    char c;
    [[maybe_unused]] ssize_t r = read(go_[0], &c, 1);  // returns when the parent closes its end
  }

  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

TEST_F(LinkTest, APortHeldByAnotherProcessCannotBeOpenedAndIsFreeAtOnceAfterwards) {
  for (const Holder::How how : {Holder::How::kPort, Holder::How::kLockOnly}) {
    SCOPED_TRACE(how == Holder::How::kPort ? "held by a port" : "held by a lock only");
    {
      Holder holder(pty.path(), how);
      ASSERT_TRUE(holder.Ready());
      EXPECT_EQ(LinkError([&] { Open(); }), "Ошибка подключения  COM порта");
      // The reason names the holder of the lock, not every process that has the device open
      // (this test holds the far end's slave too).
      const std::string child = OwnProcessName() + " (PID " + std::to_string(holder.pid()) + ")";
      EXPECT_EQ(LinkReason([&] { Open(); }),
                pty.path() + ": порт занят другой программой: " + child + ".");
      EXPECT_EQ(kront::DeviceHolders(pty.path(), /*lock_only=*/true),
                std::vector<std::string>{child});
      const auto open_by = kront::DeviceHolders(pty.path(), /*lock_only=*/false);
      EXPECT_NE(std::find(open_by.begin(), open_by.end(), child), open_by.end());
    }
    EXPECT_EQ(LinkError([&] { Open(); }), "");
  }
}

// Opens the device as an ordinary user would (needs root to become one): 0 or the errno.
int OpenAsOrdinaryUser(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : errno);
  }
  return WaitChild(pid);
}

// Opens the device as a user without privileges and groups (uid and gid 65534, needs root
// to become one) and returns the reason of the failure ("" when the port opened).
std::string OpenReasonAsOrdinaryUser(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    QueueHandOver h;
    RecordingReceiver r;
    const std::string reason = LinkReason([&] { TComPort port(path, 115200, r, h); });
    [[maybe_unused]] ssize_t w = write(out[1], reason.data(), reason.size());
    _exit(0);
  }
  close(out[1]);
  std::string reason;
  char buffer[512];
  pollfd pfd = {out[0], POLLIN, 0};
  while (poll(&pfd, 1, static_cast<int>(kWait.count())) == 1) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    reason.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  EXPECT_EQ(WaitChild(pid), 0);
  return reason;
}

TEST_F(LinkTest, APortWithoutPermissionNamesTheGroupToJoin) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without permission";
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  const std::string denied = pty.path() + ": нет доступа (Permission denied).";
  struct Case {
    gid_t group;
    mode_t mode;
    std::string reason;
  } cases[] = {
      {dialout->gr_gid, 0660,
       denied + " Порт доступен группе dialout: добавьте в неё пользователя "
                "(sudo usermod -aG dialout nobody) и войдите в систему заново."},
      {0, 0660, denied + " Порт доступен только пользователю root."},
      {dialout->gr_gid, 0600, denied + " Порт доступен только пользователю root."},
      {dialout->gr_gid, 0666, ""},
  };
  ASSERT_EQ(chown(pty.path().c_str(), 0, 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_EQ(chown(pty.path().c_str(), static_cast<uid_t>(-1), c.group), 0);
    ASSERT_EQ(chmod(pty.path().c_str(), c.mode), 0);
    EXPECT_EQ(OpenReasonAsOrdinaryUser(pty.path()), c.reason);
  }
  // Held by this process, the exclusive flag keeps the ordinary user out; it may not look at
  // root's descriptors, so the reason cannot name the holder.
  port = Open();
  EXPECT_EQ(
      OpenReasonAsOrdinaryUser(pty.path()).rfind(pty.path() + ": порт занят другой программой", 0),
      0u);
}

TEST_F(LinkTest, ProgramsWithoutTheLockAreKeptOutUntilTheCloseLiftsTheExclusiveFlag) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "run as an ordinary user, the reopen tests already depend on the flag being lifted";
  ASSERT_EQ(chown(pty.path().c_str(), 65534, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(OpenAsOrdinaryUser(pty.path()), 0);
  port = Open();
  EXPECT_EQ(OpenAsOrdinaryUser(pty.path()), EBUSY);
  port.reset();
  EXPECT_EQ(OpenAsOrdinaryUser(pty.path()), 0);
}

TEST_F(LinkTest, HangUpEndsTheReaderWithoutSpinning) {
  port = Open();
  pty.Write("x");
  ASSERT_TRUE(handover.RunOne());

  const double cpu_before = ProcessCpuSeconds();
  pty.CloseMaster();
  std::this_thread::sleep_for(1s);
  const double cpu_used = ProcessCpuSeconds() - cpu_before;
  std::printf("[ figure ] CPU time of the process in the 1 s after a hang-up: %.2f ms\n",
              cpu_used * 1e3);

  EXPECT_TRUE(ReadersDownTo(0)) << "the reader did not end after the hang-up";
  EXPECT_EQ(receiver.events, std::vector<std::string>{"x"});
  // The port is still the caller's to close; writing to a hung-up device is reported.
  EXPECT_EQ(LinkError([&] { port->SendBytes(Tx({1}), 1); }), "Error writing port " + pty.path());
}

}  // namespace
}  // namespace kront::testing
