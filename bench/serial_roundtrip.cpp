// Figures of the serial link on a pseudo-terminal, with the hand-over the program uses
// (a queued call onto the Qt main loop):
//   turnaround: the far end writes one byte; the reader wakes, hands it to the main thread,
//               whose receiver answers at once with SendBytes; the far end reads the answer.
//   open/close: a port opened and destroyed, the same device each time.
//   idle CPU:   process CPU time over one second with a port open and nothing arriving.
// Prints figures only; never fails on time. Usage: kront_serial_bench [round trips]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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
  const double open_close_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / opens;

  // Idle CPU with a port open.
  port = std::make_unique<kront::TComPort>(name, 115200, answerer, handover);
  const double cpu0 = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idle_cpu_ms = (CpuSeconds() - cpu0) * 1e3;

  // Turnaround, the far end on a thread of its own, the main thread in its event loop.
  std::vector<double> turnaround_us;
  std::thread far_end([&] {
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
      turnaround_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  far_end.join();
  port.reset();

  std::printf("serial link on %s\n", name);
  std::printf("  open+close of the same port: %.0f us each (%d times)\n", open_close_us, opens);
  std::printf("  idle CPU with a port open:   %.2f ms over 1 s\n", idle_cpu_ms);
  if (!turnaround_us.empty())
    std::printf("  turnaround byte in -> reply out through the Qt hand-over (%zu rounds): "
                "median %.0f us, p99 %.0f us, max %.0f us\n",
                turnaround_us.size(), Percentile(turnaround_us, 0.5), Percentile(turnaround_us, 0.99),
                *std::max_element(turnaround_us.begin(), turnaround_us.end()));
  close(slave);
  close(master);
  return 0;
}
