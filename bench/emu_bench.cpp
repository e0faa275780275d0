// Figures for kront-emu: the round trip a client sees, the emulator's own turnaround from the
// read that completed a message to the write of its answer, the client's reaction time as the
// emulator's log shows it, and the CPU time the emulator uses while it waits.
//
//   kront_emu_bench [ROUNDS]        runs against a fresh emulator (default 2000 rounds)
//   kront_emu_bench --reaction LOG  the figures of an existing --log file, for example one
//                                   written while a real program talked to the emulator
//   kront_emu_bench --pace SPEED N  how closely --pace keeps to the wire time by itself: one
//                                   answer of N bytes (--flood) after an ENQ, at 9600 or 115200

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu_process.h"

namespace {

using namespace kront::testing;
namespace fs = std::filesystem;

void PrintFigures(const char* what, std::vector<double> us) {
  if (us.empty()) {
    std::printf("%-58s no samples\n", what);
    return;
  }
  std::sort(us.begin(), us.end());
  const size_t p99 = std::min(us.size() - 1, static_cast<size_t>(std::ceil(0.99 * us.size())) - 1);
  std::printf("%-58s n=%-5zu median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, us.size(),
              us[us.size() / 2], us[p99], us.back());
}

// From the log: the time from each read to the write that follows it (the emulator's
// turnaround), and from each write to the read that follows it (the other side's reaction to
// the last byte of an answer).
void LogFigures(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  long long prev_t = -1;
  std::string prev_dir;
  std::vector<double> turnaround, reaction;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long t = 0;
    std::string dir;
    if (!(fields >> t >> dir)) continue;
    if (prev_t >= 0 && dir != prev_dir)
      (dir == "tx" ? turnaround : reaction).push_back(double(t - prev_t));
    prev_t = t;
    prev_dir = dir;
  }
  PrintFigures("emulator turnaround (log: rx -> next tx)", turnaround);
  PrintFigures("other side's reaction (log: last tx -> next rx)", reaction);
}

// CPU time (user + system) of a process so far, in milliseconds.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return 1000.0 * double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void IdleCpu(const char* what, const Emulator& emu) {
  const double before = CpuMs(emu.pid());
  std::this_thread::sleep_for(1s);
  std::printf("%-58s %.0f ms CPU in 1 s\n", what, CpuMs(emu.pid()) - before);
}

int RunBench(int rounds) {
  const fs::path dir = fs::temp_directory_path() / ("kront-emu-bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string log = (dir / "log").string();
  const Bytes state = Hex("02 05 11 97 1C 00 00 9F");
  const Bytes enq = Hex("05"), ack = Hex("06");
  std::vector<double> state_rt, enq_rt;
  {
    Emulator emu({"--log", log});
    Port port(emu.path());
    for (int i = 0; i < rounds; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      port.Send(enq);
      if (port.Read(1).size() != 1) return std::fprintf(stderr, "no answer to ENQ\n"), 1;
      auto t1 = std::chrono::steady_clock::now();
      port.Send(state);
      if (port.Read(44).size() != 44) return std::fprintf(stderr, "short state reply\n"), 1;
      auto t2 = std::chrono::steady_clock::now();
      port.Send(ack);
      enq_rt.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      state_rt.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    IdleCpu("emulator idle, device open", emu);
  }
  std::printf("%d rounds of ENQ and the state request, raw 9600 pseudo-terminal\n", rounds);
  PrintFigures("round trip ENQ -> NAK (client)", enq_rt);
  PrintFigures("round trip state request -> 44-byte reply (client)", state_rt);
  LogFigures(log);
  {
    Emulator emu({"--late-lrc", "5000"});
    Port port(emu.path());
    port.Send(Hex("02 06 25 97 1C 00 00 00 A8"));
    port.Read(6);
    IdleCpu("emulator holding a late check byte (timer pending)", emu);
  }
  {
    Emulator emu({});
    { Port port(emu.path()); }
    IdleCpu("emulator after the program closed the device", emu);
  }
  fs::remove_all(dir);
  return 0;
}

// The time from writing an ENQ to having the whole answer of `n` bytes, against the wire time
// of the n + 1 bytes: the emulator's own pacing, with no turnarounds to hide in.
int PaceCheck(unsigned speed, unsigned n) {
  Emulator emu({"--pace", "--flood", std::to_string(n)});
  Port port(emu.path());
  port.SetRaw(speed == 9600 ? B9600 : B115200);
  const auto t0 = std::chrono::steady_clock::now();
  port.Send(Hex("05"));
  const size_t got = port.Read(n).size();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double wire = (n + 1) * 10.0 / speed;
  std::printf("%u bytes at %u: %.4f s, wire time %.4f s, %.1f %%\n", n, speed, s, wire,
              100 * wire / s);
  return got == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--pace") {
    return PaceCheck(static_cast<unsigned>(std::atoi(argv[2])),
                     static_cast<unsigned>(std::atoi(argv[3])));
  }
  if (argc == 3 && std::string(argv[1]) == "--reaction") {
    LogFigures(argv[2]);
    return 0;
  }
  return RunBench(argc > 1 ? std::atoi(argv[1]) : 2000);
}
