// Figures of the serial link on a pseudo-terminal, with the hand-over the program uses
// (a queued call onto the Qt main loop):
//   turnaround: the far end writes one byte; the reader wakes, hands it to the main thread,
//               whose receiver answers at once with SendBytes; the far end reads the answer.
//   open/close: a port opened and destroyed, the same device each time.
//   idle CPU:   process CPU time over one second with a port open and nothing arriving.
// Prints figures only; never fails on time. Usage: kront_serial_bench [round trips]
//
//   kront_serial_bench --floor [ROUNDS]
// where the time of a turnaround goes: the same round trip with one thread doing poll, read
// and write; with the reader answering on its own thread (no hand-over); with the hand-over
// to a main thread asleep on a condition variable (the floor of a reader that hands each chunk
// to the main thread and waits); and with the program's Qt hand-over. QT_NO_GLIB=1 in the
// environment makes Qt use its own event dispatcher instead of GLib's.
//
//   kront_serial_bench --idle DEVICE SECONDS
// opens DEVICE as the program does and leaves it open, its reader asleep, for SECONDS in the
// event loop, then closes it; the benchmark script counts its wake-ups and CPU from outside.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComPort.h"
#include "qt_handover.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Answerer : kront::Receiver {
  std::unique_ptr<kront::TComPort>* port = nullptr;
  void ResetRxPos() override {}
  void DeliverBytes(const uint8_t* data, size_t count) override {
    if (count > 0 && *port) (*port)->SendBytes(kront::TxBuffer{data[count - 1]}, 1);
  }
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Hands the work over to nobody: it runs on the reader's own thread.
struct DirectHandOver : kront::HandOver {
  void Synchronize(const std::function<void()>& work) override { work(); }
};

// The least a hand-over to another thread can be: a queue, a mutex and two condition
// variables; the main thread sleeps on one until work comes.
struct CvHandOver : kront::HandOver {
  std::mutex lock;
  std::condition_variable work_came, work_done;
  const std::function<void()>* pending = nullptr;
  bool stop = false;

  void Synchronize(const std::function<void()>& work) override {
    std::unique_lock<std::mutex> l(lock);
    pending = &work;
    work_came.notify_one();
    work_done.wait(l, [&] { return pending == nullptr; });
  }
  void RunUntilStopped() {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      work_came.wait(l, [&] { return pending != nullptr || stop; });
      if (stop) return;
      (*pending)();
      pending = nullptr;
      work_done.notify_one();
    }
  }
  void Stop() {
    std::lock_guard<std::mutex> l(lock);
    stop = true;
    work_came.notify_one();
  }
};

// The far end of `master`: writes a byte, waits for it to come back; `rounds` times.
std::vector<double> FarEnd(int master, int rounds) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    const auto start = Clock::now();
    if (write(master, &b, 1) != 1) break;
    pollfd pfd = {master, POLLIN, 0};
    uint8_t got = 0;
    if (poll(&pfd, 1, 5000) != 1 || read(master, &got, 1) != 1 || got != b) {
      std::fprintf(stderr, "round %d: no answer\n", i);
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return us;
}

void PrintTurnaround(const char* what, const std::vector<double>& us) {
  if (us.empty()) return (void)std::printf("  %-62s no samples\n", what);
  std::printf("  %-62s median %5.0f us  p99 %6.0f us\n", what, Percentile(us, 0.5),
              Percentile(us, 0.99));
}

int Floor(QCoreApplication& app, int rounds) {
  int master = -1, slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return std::perror("openpty"), 1;
  Answerer answerer;
  std::unique_ptr<kront::TComPort> port;
  answerer.port = &port;
  std::vector<double> us;
  std::printf("turnaround, far end writes a byte -> the answer is back (%d rounds, %s)\n", rounds,
              QAbstractEventDispatcher::instance()->metaObject()->className());

  {  // One thread: poll, read, write.
    const int fd = open(name, O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::atomic<bool> stop{false};
    std::thread near_end([&] {
      uint8_t b[600];
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
          const ssize_t n = read(fd, b, sizeof b);
          if (n > 0 && write(fd, b + n - 1, 1) != 1) break;
        }
      }
    });
    us = FarEnd(master, rounds);
    stop = true;
    near_end.join();
    close(fd);
    PrintTurnaround("one thread: poll, read, write", us);
  }
  {
    DirectHandOver direct;
    port = std::make_unique<kront::TComPort>(name, 115200, answerer, direct);
    us = FarEnd(master, rounds);
    port.reset();
    PrintTurnaround("reader thread answers itself (no hand-over)", us);
  }
  {
    CvHandOver cv;
    port = std::make_unique<kront::TComPort>(name, 115200, answerer, cv);
    std::thread far([&] {
      us = FarEnd(master, rounds);
      cv.Stop();
    });
    cv.RunUntilStopped();
    far.join();
    port.reset();
    PrintTurnaround("reader thread + hand-over to a thread on a condition variable", us);
  }
  {
    kront::QtHandOver qt;
    port = std::make_unique<kront::TComPort>(name, 115200, answerer, qt);
    std::thread far([&] {
      us = FarEnd(master, rounds);
      QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    far.join();
    port.reset();
    PrintTurnaround("reader thread + the program's Qt hand-over", us);
  }
  close(slave);
  close(master);
  return 0;
}

// An open port with nothing arriving, for the idle figures.
int IdlePort(QCoreApplication& app, const char* device, int seconds) {
  kront::QtHandOver handover;
  Answerer answerer;
  std::unique_ptr<kront::TComPort> port;
  answerer.port = &port;
  try {
    port = std::make_unique<kront::TComPort>(device, 115200, answerer, handover);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", device, e.what());
    return 1;
  }
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  port.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--idle") return IdlePort(app, argv[2], atoi(argv[3]));
  if (argc >= 2 && std::string(argv[1]) == "--floor")
    return Floor(app, argc > 2 ? atoi(argv[2]) : 2000);
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

  int master = -1, slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  kront::QtHandOver handover;
  Answerer answerer;
  std::unique_ptr<kront::TComPort> port;
  answerer.port = &port;

  // Open and close.
  const int opens = 500;
  auto t0 = Clock::now();
  for (int i = 0; i < opens; ++i) {
    port = std::make_unique<kront::TComPort>(name, 115200, answerer, handover);
    port.reset();
  }
  const double open_close_us =
      std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / opens;

  // Idle CPU with a port open.
  port = std::make_unique<kront::TComPort>(name, 115200, answerer, handover);
  const double cpu0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idle_cpu_ms = (CpuSeconds() - cpu0) * 1e3;

  // Turnaround, the far end on a thread of its own, the main thread in its event loop.
  std::vector<double> turnaround_us;
  std::thread far_end([&] {
    turnaround_us = FarEnd(master, rounds);
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  far_end.join();
  port.reset();

  std::printf("serial link on %s\n", name);
  std::printf("  open+close of the same port: %.0f us each (%d times)\n", open_close_us, opens);
  std::printf("  idle CPU with a port open:   %.2f ms over 1 s\n", idle_cpu_ms);
  if (!turnaround_us.empty())
    std::printf(
        "  turnaround byte in -> reply out through the Qt hand-over (%zu rounds): "
        "median %.0f us, p99 %.0f us, max %.0f us\n",
        turnaround_us.size(), Percentile(turnaround_us, 0.5), Percentile(turnaround_us, 0.99),
        *std::max_element(turnaround_us.begin(), turnaround_us.end()));
  close(slave);
  close(master);
  return 0;
}
