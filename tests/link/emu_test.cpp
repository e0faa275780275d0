// kront-emu on a real pseudo-terminal: the test starts the emulator, opens its device as the
// program would (raw 9600 8N1) and pins the exact bytes of every answer. The frames and the
// answers below are worked out by hand; nothing here shares framing code with the emulator.

#include <gtest/gtest.h>
#include <cstdio>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu_process.h"
#include "emu_test_speed.h"

namespace {

namespace fs = std::filesystem;
using namespace kront::testing;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which then
// fails the comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames of the program (password 7319 = 97 1C 00 00) and the emulator's answers.
const Bytes kEnq = Hex("05");
const Bytes kNak = Hex("15");
const Bytes kStateReq = Hex("02 05 11 97 1C 00 00 9F");
// LEN counts the bytes from the command code through the last data byte (06 for 25 97 1C 00 00
// 00), and the check byte is the XOR of LEN and those bytes: 06^25^97^1C = A8. In replies ACK and
// STX stay outside both, so 03^25^00^01 = 27.
const Bytes kCut = Hex("02 06 25 97 1C 00 00 00 A8");
const Bytes kCutReply = Hex("06 02 03 25 00 01 27");
const Bytes kFeed2 = Hex("02 07 29 97 1C 00 00 02 02 A5");
const Bytes kFeedReply = Hex("06 02 03 29 00 01 2B");
// 17h, text field "AB", 00h, "C" and zeros: only "AB" is printed.
const Bytes kLineAB = Cat(Hex("02 2E 17 97 1C 00 00 02 41 42 00 43"), Cat(Bytes(36, 0), Hex("F0")));
// 12h, the 20-byte text field full: "Тест0123456789ABCDEF" in Windows-1251.
const Bytes kLine20 =
    Hex("02 1A 12 97 1C 00 00 02 D2 E5 F1 F2 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 B3");
const std::string kCutTape = "✂------------------------\n";

// Each test gets its own temporary directory, removed with all the tapes, logs, settings and links
// in it.
class EmuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the Xs in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kront-emu-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// An empty answer makes Exchange read nothing and then wait 300 ms for any byte, so such a step
// checks for silence.
struct Step {
  const char* what;
  Bytes request;
  Bytes answer;  // empty: no answer at all
};

// Exchange also waits briefly past the expected size, so an extra byte fails its own step instead
// of the next one.
void RunSteps(const Port& port, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(port.Exchange(s.request, s.answer.size()), s.answer);
  }
}

// In the state reply, mode 08 and submode 02 appear as 08 02, the date 07.11.24 as 07 0B 18 and
// the time 23:59 as 17 3B. Serial 305419896 = 12345678h appears as 78 56 34 12, lowest byte first.
// LEN 28h is 40, and ACK, STX, LEN and the check byte make 44.
TEST_F(EmuTest, AnswersEveryMessageAndPrintsTheTape) {
  Emulator emu({"--tape", File("tape"), "--mode", "08", "--submode", "02", "--date", "07.11.24",
                "--time", "23:59", "--serial", "305419896"});
  Port port(emu.path());
  ASSERT_GE(port.fd(), 0) << emu.path();
  RunSteps(port,
           {
               {"ENQ", kEnq, kNak},
               {"state", kStateReq,
                Hex("06 02 28 11 00  00 00 00 00 00 00 00 00 00 00 00 00 00  08 02  00 00 00 00 00 "
                    "00 00 00"
                    "  07 0B 18  17 3B  00 00  78 56 34 12  00 00 00 00  03")},
               {"line 17h", kLineAB, Hex("06 02 03 17 00 01 15")},
               {"line 12h", kLine20, Hex("06 02 03 12 00 01 10")},
               {"feed 2", kFeed2, kFeedReply},
               {"cut", kCut, kCutReply},
               {"the program's ACK needs no answer", Cat(Hex("06"), kEnq), kNak},
               {"bytes before STX are skipped", Cat(Hex("FF 41 00 15 03"), kCut), kCutReply},
               {"wrong check byte: NAK alone", Hex("02 05 11 97 1C 00 00 9E"), kNak},
               {"wrong password", Hex("02 06 25 98 1C 00 00 00 A7"), Hex("06 02 03 25 4F 01 68")},
               {"wrong LEN", Hex("02 07 25 97 1C 00 00 00 00 A9"), Hex("06 02 03 25 09 01 2E")},
               {"unknown command", Hex("02 05 10 97 1C 00 00 9E"), Hex("06 02 02 10 37 25")},
               {"no command code", Hex("02 00 00"), kNak},
               {"after all that, still in step", kCut, kCutReply},
           });
  // Stop waits for the exit, so the tape is no longer being written when it is read.
  emu.Stop();
  // The 00 after AB ends the text, so C is dropped. The feed of 2 adds two dot lines. Of the five
  // cuts, only the three answered 00 add a cut line; the wrong-password and wrong-LEN cuts print
  // nothing.
  EXPECT_EQ(ReadFile(File("tape")),
            "AB\nТест0123456789ABCDEF\n·\n·\n" + kCutTape + kCutTape + kCutTape);
}

TEST_F(EmuTest, FramesInPiecesAndSeveralInOneWrite) {
  Emulator emu({});
  Port port(emu.path());
  for (uint8_t b : kLineAB) {
    port.Send({b});
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(port.Read(7), Hex("06 02 03 17 00 01 15"));
  // ENQ, feed, cut and ENQ go in one write: 1 + 7 + 7 + 1 = 16 answer bytes, in request order.
  EXPECT_EQ(port.Exchange(Cat(Cat(kEnq, kFeed2), Cat(kCut, kEnq)), 16),
            Cat(Cat(kNak, kFeedReply), Cat(kCutReply, kNak)));
}

TEST_F(EmuTest, FaultOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Step> steps;
  };
  // --error 29=71@2 changes only the second feed, with check 03^29^71^01 = 5A; 25=50 without @
  // hits every cut. --bad-lrc 2 inverts the check byte of the first two replies, 27h to D8h and
  // 2Bh to D4h. --stale-tail N puts the last N bytes of the reply before in front, the first reply
  // using its own; 9 on a 7-byte reply gives only the 5 bytes after ACK and STX.
  const std::vector<Case> cases = {
      {{"--error", "29=71@2", "--error", "25=50"},
       {{"feed 1", kFeed2, kFeedReply},
        {"feed 2 gets 71", kFeed2, Hex("06 02 03 29 71 01 5A")},
        {"feed 3", kFeed2, kFeedReply},
        {"every cut gets 50", kCut, Hex("06 02 03 25 50 01 77")},
        {"every cut gets 50", kCut, Hex("06 02 03 25 50 01 77")}}},
      {{"--password", "1"},
       {{"the default password is wrong now", kCut, Hex("06 02 03 25 4F 01 68")},
        {"password 1", Hex("02 06 25 01 00 00 00 00 22"), kCutReply}}},
      {{"--enq-ack", "2"},
       {{"ENQ 1", kEnq, Hex("06")}, {"ENQ 2", kEnq, Hex("06")}, {"ENQ 3", kEnq, kNak}}},
      {{"--enq-ack", "1", "--enq-byte", "07"},
       {{"ENQ 1", kEnq, Hex("06")}, {"ENQ 2", kEnq, Hex("07")}}},
      // Answers go out in order, so an ENQ answer would come before the cut's reply.
      {{"--enq-silent"}, {{"ENQ", kEnq, {}}, {"cut", kCut, kCutReply}}},
      {{"--silent-after", "1"},
       {{"cut", kCut, kCutReply}, {"second frame", kCut, {}}, {"ENQ", kEnq, {}}}},
      {{"--stale-tail", "3"},
       {{"the first reply's own tail in front", kCut, Cat(Hex("00 01 27"), kCutReply)},
        {"ENQ has no tail", kEnq, kNak},
        {"the cut's tail in front of the feed", kFeed2, Cat(Hex("00 01 27"), kFeedReply)}}},
      {{"--stale-tail", "9"},
       {{"all but ACK and STX", kCut, Cat(Hex("03 25 00 01 27"), kCutReply)}}},
      {{"--bad-lrc", "2"},
       {{"reply 1: check byte 27h inverted", kCut, Hex("06 02 03 25 00 01 D8")},
        {"reply 2", kFeed2, Hex("06 02 03 29 00 01 D4")},
        {"reply 3 is right", kCut, kCutReply}}},
  };
  // Each case starts its own emulator, so occurrence counts and the reply before start over, and
  // it is stopped at the end of the iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Emulator emu(Cat<std::string>({"--tape", File("tape")}, c.args));
    Port port(emu.path());
    RunSteps(port, c.steps);
  }
}

TEST_F(EmuTest, InjectedErrorsPrintNothing) {
  Emulator emu({"--tape", File("tape"), "--error", "17=71", "--error", "29=71@1"});
  Port port(emu.path());
  EXPECT_EQ(port.Exchange(kLineAB, 7), Hex("06 02 03 17 71 01 64"));
  EXPECT_EQ(port.Exchange(kFeed2, 7), Hex("06 02 03 29 71 01 5A"));
  EXPECT_EQ(port.Exchange(kFeed2, 7), kFeedReply);
  emu.Stop();
  // Only the second feed, the one answered 00, printed: its two dot lines.
  EXPECT_EQ(ReadFile(File("tape")), "·\n·\n");
}

TEST_F(EmuTest, FloodIsRandomPerSeedThenNormal) {
  auto flood = [&](const char* seed) {
    Emulator emu({"--flood", "64", "--seed", seed});
    Port port(emu.path());
    // The first ENQ gets only the noise; the size check below shows no NAK followed it within
    // Exchange's extra wait.
    Bytes noise = port.Exchange(kEnq, 64);
    EXPECT_EQ(port.Exchange(kEnq, 1), kNak);
    return noise;
  };
  const Bytes a = flood("5");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(flood("5"), a);
  EXPECT_NE(flood("6"), a);
}

// The log shows how an answer was cut into writes, each stamped when it went out; the pauses
// are checked as lower bounds only, which a slow machine cannot break.
TEST_F(EmuTest, ChunksPausesAndLateCheckByte) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> writes;
    std::vector<long> min_gap_ms;  // before each write after the first
  };
  // A 7-byte reply in chunks of 2 makes writes of 2, 2, 2 and 1 bytes. With --late-lrc the check
  // byte goes alone after its own delay, so chunks of 3 give 3, 3 and 1, and the last gap is 200
  // ms rather than 60.
  const std::vector<Case> cases = {
      {{"--chunk", "2", "--pause", "120"}, {"06 02", "03 25", "00 01", "27"}, {120, 120, 120}},
      {{"--late-lrc", "250"}, {"06 02 03 25 00 01", "27"}, {250}},
      {{"--chunk", "3", "--pause", "60", "--late-lrc", "200"},
       {"06 02 03", "25 00 01", "27"},
       {60, 200}},
  };
  for (const Case& c : cases) {
    // The first option's value, 2, 250 or 3, names the case and its log, so each case writes a
    // different file.
    SCOPED_TRACE(c.args[1]);
    const std::string log = File("log-" + c.args[1]);
    Emulator emu(Cat<std::string>({"--log", log}, c.args));
    Port port(emu.path());
    EXPECT_EQ(port.Exchange(kCut, kCutReply.size()), kCutReply);
    EXPECT_EQ(emu.Stop(), 0);

    std::istringstream lines(ReadFile(log));
    std::string line;
    std::vector<std::string> writes;
    std::vector<long long> stamps;
    while (std::getline(lines, line)) {
      const size_t sp = line.find(' ');
      if (line.compare(sp + 1, 3, "tx ") != 0) continue;
      stamps.push_back(std::stoll(line.substr(0, sp)));
      writes.push_back(line.substr(sp + 4));
    }
    EXPECT_EQ(writes, c.writes);
    // Stamp differences are compared against ms * 1000, so stamps count microseconds; the gaps are
    // lower bounds only.
    for (size_t i = 1; i < stamps.size() && i <= c.min_gap_ms.size(); ++i) {
      EXPECT_GE(stamps[i] - stamps[i - 1], c.min_gap_ms[i - 1] * 1000) << "before write " << i;
    }
  }
}

TEST_F(EmuTest, LogLinesCarryMonotonicStampsAndHexBytes) {
  const std::string log = File("log");
  Emulator emu({"--log", log});
  Port port(emu.path());
  EXPECT_EQ(port.Exchange(kStateReq, 44).size(), 44u);
  emu.Stop();
  std::istringstream lines(ReadFile(log));
  std::string rx, tx;
  std::getline(lines, rx);
  std::getline(lines, tx);
  EXPECT_EQ(rx.substr(rx.find(' ')), " rx 02 05 11 97 1C 00 00 9F");
  // Only the head of the reply is pinned: 4 characters for " tx " and 12 for "06 02 28 11 ".
  EXPECT_EQ(tx.substr(tx.find(' '), 16), " tx 06 02 28 11 ");
  EXPECT_LE(std::stoll(rx), std::stoll(tx));
}

// With --hangup-after 1 the emulator answers one frame, hangs up, exits with 0 and removes its
// link; the port is opened through the link to check both.
TEST_F(EmuTest, HangUpAfterFrames) {
  const std::string link = File("dev");
  Emulator emu({"--hangup-after", "1", "--link", link});
  Port port(link);
  EXPECT_EQ(port.Exchange(kEnq, 1), kNak) << "ENQ does not count as a frame";
  EXPECT_EQ(port.Exchange(kCut, 7), kCutReply);
  port.Send(kEnq);
  // poll is called directly rather than through WaitReadable because the test needs revents to see
  // POLLHUP.
  pollfd p{port.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  uint8_t b;
  EXPECT_EQ(read(port.fd(), &b, 1), 0);
  EXPECT_EQ(emu.Wait(5s), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// Cases of the program's line settings and the line the emulator reports for them.
TEST_F(EmuTest, ReportsTheLineSettingsTheProgramSet) {
  const std::string settings = File("settings");
  Emulator emu({"--settings", settings});
  Port port(emu.path(), /*raw=*/false);
  termios initial{};
  ASSERT_EQ(tcgetattr(port.fd(), &initial), 0);

  // Deleting the file first means the wait ends only on a report written after this ENQ. The wait
  // gives up after 300 tries of 10 ms, 3 s, and the empty read then fails the check.
  auto reported = [&] {
    fs::remove(settings);
    port.Send(kEnq);
    for (int i = 0; i < 300 && !fs::exists(settings); ++i) std::this_thread::sleep_for(10ms);
    port.Read(1, 100);  // the answer, where a raw line lets it through
    return ReadFile(settings);
  };
  // Starts from raw 9600 and sets one flag through a pointer to the termios field holding it, so
  // each case differs by that flag alone.
  auto raw_except = [&](tcflag_t termios::*field, tcflag_t flag) {
    port.SetRaw(B9600);
    termios t{};
    tcgetattr(port.fd(), &t);
    t.*field |= flag;
    tcsetattr(port.fd(), TCSANOW, &t);
    return reported();
  };

  EXPECT_EQ(reported(), "speed=38400 csize=8 parenb=0 cstopb=0 raw=0\n")
      << "a new device is cooked";
  port.SetRaw(B9600);
  EXPECT_EQ(reported(), "speed=9600 csize=8 parenb=0 cstopb=0 raw=1\n");
  // A pseudo-terminal keeps 8 data bits without parity whatever is asked; stop bits it keeps.
  port.SetRaw(B19200, CSTOPB);
  EXPECT_EQ(reported(), "speed=19200 csize=8 parenb=0 cstopb=1 raw=1\n");
  // 14400 and 56000 have no B constant and go through termios2; resetting to B9600 first gives
  // each speed the same starting line.
  for (unsigned speed : {14400u, 56000u}) {
    port.SetRaw(B9600);
    ASSERT_TRUE(SetCustomSpeed(port.fd(), speed));
    EXPECT_EQ(reported(), "speed=" + std::to_string(speed) + " csize=8 parenb=0 cstopb=0 raw=1\n");
  }
  const struct {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t flag;
  } not_raw[] = {
      {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},
      {"ISIG", &termios::c_lflag, ISIG},     {"IEXTEN", &termios::c_lflag, IEXTEN},
      {"OPOST", &termios::c_oflag, OPOST},   {"ICRNL", &termios::c_iflag, ICRNL},
      {"INLCR", &termios::c_iflag, INLCR},   {"IGNCR", &termios::c_iflag, IGNCR},
      {"ISTRIP", &termios::c_iflag, ISTRIP}, {"IXON", &termios::c_iflag, IXON},
      {"IXOFF", &termios::c_iflag, IXOFF},
  };
  // Each flag alone, on an otherwise raw 9600 line, must turn the report to raw=0 with speed and
  // framing unchanged.
  for (const auto& c : not_raw) {
    EXPECT_EQ(raw_except(c.field, c.flag), "speed=9600 csize=8 parenb=0 cstopb=0 raw=0\n")
        << c.name;
  }
}

// The program closes and reopens the device between operations: the emulator keeps answering
// and the settings the program left stay with the device.
TEST_F(EmuTest, SurvivesTheProgramReopening) {
  const std::string settings = File("settings");
  Emulator emu({"--settings", settings});
  {
    Port port(emu.path());
    EXPECT_EQ(port.Exchange(kEnq, 1), kNak);
  }
  for (int i = 0; i < 3; ++i) {
    // These ports leave the settings as they are, so the cut's answer and the final report rely on
    // what the first, raw port left.
    Port port(emu.path(), /*raw=*/false);
    EXPECT_EQ(port.Exchange(kCut, 7), kCutReply) << "reopen " << i;
  }
  EXPECT_EQ(ReadFile(settings), "speed=9600 csize=8 parenb=0 cstopb=0 raw=1\n");
}

// A client that stops in the middle of a frame: after a pause the half frame is dropped, as a
// real register's receive time-out drops it, and the next clients are answered. Without the
// pause the rest of a frame is still awaited.
TEST_F(EmuTest, AHalfFrameIsDroppedAfterAPause) {
  Emulator emu({});
  {
    Port port(emu.path());
    // Four of the cut's nine bytes go out, STX through the first password byte, and then the
    // descriptor closes.
    port.Send(Bytes(kCut.begin(), kCut.begin() + 4));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (int client = 0; client < 3; ++client) {
    Port port(emu.path());
    EXPECT_EQ(port.Exchange(kEnq, 1), kNak) << "client " << client;
    EXPECT_EQ(port.Exchange(kCut, 7), kCutReply) << "client " << client;
  }
  Port port(emu.path());
  // Without the pause, the other five bytes complete the frame and the cut is answered.
  port.Send(Bytes(kCut.begin(), kCut.begin() + 4));
  EXPECT_EQ(port.Exchange(Bytes(kCut.begin() + 4, kCut.end()), 7), kCutReply);
}

TEST_F(EmuTest, HelpAndVersion) {
  for (const char* option : {"-h", "--help", "--version"}) {
    const std::string command = std::string(KRONT_EMU_PATH) + " " + option;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    EXPECT_EQ(pclose(out), 0) << option;
    // option[2] is 'v' only for --version ('h' for --help, the terminating NUL for -h); rfind from
    // position 0 checks that the output starts with the text.
    EXPECT_EQ(text.rfind(option[2] == 'v' ? "kront-emu " : "Usage: kront-emu", 0), 0u) << option;
  }
}

TEST_F(EmuTest, LinkIsReplacedWhenStaleAndRemovedAtExit) {
  const std::string link = File("dev");
  fs::create_symlink("/dev/pts/no-such-device", link);
  {
    Emulator emu({"--link", link});
    EXPECT_EQ(fs::read_symlink(link), emu.path());
    Port port(link);
    EXPECT_EQ(port.Exchange(kEnq, 1), kNak);
    EXPECT_EQ(emu.Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  }
  // A plain file in the way is the user's, not ours to delete.
  std::ofstream(link) << "keep";
  // With a regular file at the link path the emulator prints no device path, exits with 1 and
  // leaves the file as it was.
  Emulator emu({"--link", link});
  EXPECT_EQ(emu.path(), "");
  EXPECT_EQ(emu.Wait(5s), 1);
  EXPECT_EQ(ReadFile(link), "keep");
}

TEST_F(EmuTest, BadUsageExitsWithStatusTwo) {
  // Each case must end with status 2 before any device path is printed. 4294967296 is 2^32, one
  // past what the four serial bytes of the state reply hold, and @0 asks for a zeroth occurrence.
  const std::vector<std::vector<std::string>> cases = {
      {"--mode", "123"}, {"--date", "1.2"},      {"--time", "9:256"}, {"--serial", "4294967296"},
      {"--error", "29"}, {"--error", "29=71@0"}, {"--chunk"},         {"--enq-silent=1"},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    Emulator emu(args);
    EXPECT_EQ(emu.path(), "") << args[0];
    EXPECT_EQ(emu.Wait(5s), 2) << args[0];
  }
}

}  // namespace
