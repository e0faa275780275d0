#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include "console.h"

namespace kront {

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};

// The signal handler only writes the signal's number into a pipe; a thread reads it there and
// calls the interrupt, outside the handler, where anything may be done.
int g_pipe[2] = {-1, -1};
std::function<void(int)> g_interrupt;
std::thread g_watcher;
std::vector<int> g_handled;  // the signals caught

void OnSignal(int signal) {
  const int saved = errno;
  const char c = static_cast<char>(signal);
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
  errno = saved;
}

}  // namespace

void PrepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open by now.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
}

bool PutUtf8(const std::string& text, FILE* out) { return std::fputs(text.c_str(), out) >= 0; }

bool IsTerminal(FILE* file) { return isatty(fileno(file)) == 1; }

void BinaryStandardInput() {}

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

ConsoleInterrupts::ConsoleInterrupts(std::function<void(int status)> interrupt) {
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
  g_interrupt = std::move(interrupt);
  g_watcher = std::thread([] {
    char c = 0;
    // A zero byte, from the destructor, ends the watch.
    while (true) {
      const ssize_t n = read(g_pipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == 0) break;
      g_interrupt(128 + c);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    // A signal ignored by whoever started the program (nohup, a background job of a script)
    // stays ignored.
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
    g_handled.push_back(s);
  }
}

ConsoleInterrupts::~ConsoleInterrupts() {
  if (g_pipe[0] < 0) return;
  for (int s : g_handled) std::signal(s, SIG_DFL);
  const char stop = 0;
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &stop, 1);
  g_watcher.join();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_interrupt = nullptr;
  g_handled.clear();
}

}  // namespace kront
