#pragma once
// Runs the project's programs as child processes for end-to-end tests and benchmarks, the one
// launcher of the tests: arguments, extra environment, standard streams redirected or closed,
// standard output captured, every wait bounded; a child never outlives the test process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kront::testing {

// Where a child's standard streams go instead of the defaults (output captured, errors
// dropped, input inherited), and a limit of its address space in bytes (0: none).
struct Redirects {
  std::string input;
  std::string output;
  std::string errors;  // a file, made or emptied, that receives standard error
  rlim_t address_space = 0;
  bool broken_output = false;   // output into a pipe whose reader is gone
  bool inherit_errors = false;  // standard error shared with the test, for its log
  // Standard streams closed before the program starts (STDIN_FILENO ...).
  std::vector<int> closed;
};

class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const Redirects& redirects = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      auto to = [](const std::string& path, int fd, int flags) {
        const int f = open(path.c_str(), flags, 0644);
        if (f < 0 || dup2(f, fd) < 0) _exit(126);
      };
      dup2(out[1], STDOUT_FILENO);
      if (!redirects.inherit_errors) {
        to(redirects.errors.empty() ? "/dev/null" : redirects.errors, STDERR_FILENO,
           O_WRONLY | O_CREAT | O_TRUNC);
      }
      if (!redirects.output.empty())
        to(redirects.output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
      if (!redirects.input.empty()) to(redirects.input, STDIN_FILENO, O_RDONLY);
      if (redirects.broken_output) {
        int broken[2];
        if (pipe(broken) != 0 || close(broken[0]) != 0 || dup2(broken[1], STDOUT_FILENO) < 0)
          _exit(126);
      }
      if (redirects.address_space) {
        const rlimit limit{redirects.address_space, redirects.address_space};
        setrlimit(RLIMIT_AS, &limit);
      }
      for (const int fd : redirects.closed) close(fd);
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // SIGTERM, then the exit status (bounded wait; SIGKILL as a last resort, then -1).
  int Stop(int ms = 5000) {
    if (exited_) return status_;
    if (pid_ > 0) kill(pid_, SIGTERM);
    return Wait(ms);
  }

  // Reads one line of output (without its LF), waiting at most `ms`.
  bool ReadLine(std::string& line, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count()))) return false;
    }
  }

  // Waits at most `ms` for the process to end, reading the rest of its output; kills it
  // when it overruns. Returns the exit status, or -1 when it had to be killed.
  int Wait(int ms = 20000) {
    if (exited_) return status_;
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ReadMore(
        static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count())))) {
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
        exited_ = true;
        return status_ = -1;
      }
      usleep(2000);
    }
    exited_ = true;
    cpu_seconds_ = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The signal that ended the process (0: it exited), once it has been waited for.
  int killed_by() const { return signal_; }

  // Everything printed and not yet read as a line.
  const std::string& output() const { return buffer_; }
  // CPU time the process used, user and system, once it has been waited for.
  double cpu_seconds() const { return cpu_seconds_; }

 private:
  // Reads what is available within `ms`; false at end of output or when nothing came.
  bool ReadMore(int ms) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return false;
    }
    buffer_.append(buf, n);
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int status_ = -1;
  int signal_ = 0;
  double cpu_seconds_ = 0;
  std::string buffer_;
};

}  // namespace kront::testing
