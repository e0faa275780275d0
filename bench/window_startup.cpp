// Figures for the window's start-up: the time from starting a fresh process to the first
// paint of the main window, and the process's resident memory at that moment. Each run is a
// new process that starts the window exactly as kront does, on an empty settings folder.
//
//   kront_window_bench [RUNS]     (default 20) on the platform Qt picks: run it under
//                                 xvfb-run for a real X server, or with QT_QPA_PLATFORM=offscreen
//   kront_window_bench --empty [RUNS]   the same for an empty Qt Widgets window, the floor that
//                                 any window of this toolkit starts from

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Unit_kront_auto.h"
#include "application.h"
#include "settings_store.h"

extern char** environ;

namespace {

long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long RssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
  }
  return -1;
}

// Prints "<ms> <kB>" at the window's first paint and ends the process.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(long long start_ns) : start_ns_(start_ns) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      std::printf("%.2f %ld\n", (NowNs() - start_ns_) / 1e6, RssKb());
      std::fflush(stdout);
      std::_Exit(0);  // the figure is taken; nothing after it is measured
    }
    return false;
  }

 private:
  long long start_ns_;
  bool done_ = false;
};

int EmptyChild(int argc, char** argv, long long start_ns) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(400, 300);
  FirstPaint probe(start_ns);
  window.installEventFilter(&probe);
  window.show();
  return app.exec();
}

int Child(int argc, char** argv, long long start_ns) {
  kront::Application app(argc, argv);
  kront::SettingsStore settings;
  kront::TForm1 window(settings);
  FirstPaint probe(start_ns);
  window.installEventFilter(&probe);
  window.show();
  return app.exec();
}

struct Sample {
  double ms;
  long kb;
};

bool RunOnce(const char* self, bool empty, Sample& sample) {
  int out[2];
  if (pipe(out) != 0) return false;
  const std::string start = std::to_string(NowNs());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* args[] = {const_cast<char*>(self), const_cast<char*>(empty ? "--empty-child" : "--child"),
                  const_cast<char*>(start.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  char buffer[128] = {};
  size_t got = 0;
  for (ssize_t n;
       got < sizeof buffer - 1 && (n = read(out[0], buffer + got, sizeof buffer - 1 - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::sscanf(buffer, "%lf %ld", &sample.ms, &sample.kb) == 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    return Child(argc, argv, std::atoll(argv[2]));
  }
  if (argc >= 3 && std::string(argv[1]) == "--empty-child") {
    return EmptyChild(argc, argv, std::atoll(argv[2]));
  }
  const bool empty = argc >= 2 && std::string(argv[1]) == "--empty";
  if (empty) --argc, ++argv;
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 20;
  QTemporaryDir config;
  setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
  std::vector<Sample> samples;
  for (int i = 0; i < runs; ++i) {
    Sample s{};
    if (RunOnce("/proc/self/exe", empty, s)) samples.push_back(s);
  }
  if (samples.empty()) {
    std::printf("no window was painted (is there a display, or QT_QPA_PLATFORM=offscreen?)\n");
    return 1;
  }
  std::sort(samples.begin(), samples.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
  std::vector<long> kb;
  for (const Sample& s : samples) kb.push_back(s.kb);
  std::sort(kb.begin(), kb.end());
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::printf(
      "%s start-up to first paint (%s), %zu runs: median %.1f ms  min %.1f ms  max %.1f ms\n",
      empty ? "empty Qt Widgets window" : "window", platform ? platform : "default platform",
      samples.size(), samples[samples.size() / 2].ms, samples.front().ms, samples.back().ms);
  std::printf("resident memory at first paint: median %ld kB  max %ld kB\n", kb[kb.size() / 2],
              kb.back());
  return 0;
}
