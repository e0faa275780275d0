// The least a program can do to print lines on the register: one thread, frames built before
// the first byte goes out, and a loop of write, poll and read with nothing else in it. The
// benchmark runs it against kront-emu next to kront-cli; the gap between the two is the cost
// of everything the program does between a reply's last byte and its next byte.
//
//   kront_min_client DEVICE SPEED (FILE | --test)
// FILE is Windows-1251 text; its lines end in CR LF, CR or LF. Exit status 0 when every line
// was answered with error code 00.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_text.h"

namespace {

constexpr uint8_t kStx = 0x02, kEnq = 0x05, kAck = 0x06, kNak = 0x15;
constexpr uint32_t kPassword = 7319;

// The print-line frame of one line: 12h with 19 characters after a leading "!", else 17h
// with 36.
std::string Frame(const std::string& line) {
  const bool wide = !line.empty() && line[0] == '!';
  const size_t field = wide ? 20 : 40, keep = wide ? 19 : 36;
  const std::string text = wide ? line.substr(1) : line;
  std::string f{static_cast<char>(kStx), static_cast<char>(field + 6),
                static_cast<char>(wide ? 0x12 : 0x17)};
  for (int i = 0; i < 4; ++i) f += static_cast<char>(kPassword >> (8 * i));
  f += '\x02';
  f += text.substr(0, keep);
  f.resize(3 + 5 + field, '\0');
  uint8_t lrc = 0;
  for (size_t i = 1; i < f.size(); ++i) lrc ^= static_cast<uint8_t>(f[i]);
  return f + static_cast<char>(lrc);
}

std::vector<std::string> FileLines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\r' && all[i] != '\n') {
      cur += all[i];
      continue;
    }
    if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
    lines.push_back(std::move(cur));
    cur.clear();
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool SetRaw(int fd, speed_t speed) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSTOPB | CRTSCTS);
  t.c_iflag &= ~(IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return cfsetspeed(&t, speed) == 0 && tcsetattr(fd, TCSANOW, &t) == 0 &&
         tcflush(fd, TCIOFLUSH) == 0;
}

bool Send(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Reads until `done` says the bytes so far are complete; false after 3 s of silence.
template <typename Done>
bool Receive(int fd, std::string& got, Done done) {
  got.clear();
  char buf[256];
  while (!done(got)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kront_min_client DEVICE SPEED (FILE | --test)\n");
    return 2;
  }
  const speed_t speed = std::atoi(argv[2]) == 9600 ? B9600 : B115200;
  const std::vector<std::string> lines =
      std::string(argv[3]) == "--test" ? kront::TestTextCp1251() : FileLines(argv[3]);
  std::vector<std::string> frames;
  for (const std::string& l : lines) frames.push_back(Frame(l));

  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0 || !SetRaw(fd, speed)) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string enq(1, kEnq), ack_enq{static_cast<char>(kAck), static_cast<char>(kEnq)},
      ack(1, kAck);
  std::string got;
  bool ok = Send(fd, enq);
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    ok = Receive(fd, got, [](const std::string& g) { return !g.empty(); }) && got[0] == kNak &&
         Send(fd, frames[i]) &&
         Receive(fd, got,
                 [](const std::string& g) {
                   return g.size() >= 3 && g.size() >= static_cast<uint8_t>(g[2]) + 4u;
                 }) &&
         got[4] == 0;
    if (ok) ok = Send(fd, i + 1 < frames.size() ? ack_enq : ack);
  }
  close(fd);
  if (!ok) std::fprintf(stderr, "kront_min_client: the register did not answer as expected\n");
  return ok ? 0 : 1;
}
