// kront-emu's line timing (--pace, --print-ms) and its receipt picture on a
// real pseudo-terminal. Times are checked as lower bounds only: a slow machine
// makes a job longer, never shorter, so these cannot fail for want of speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu_process.h"

namespace {

namespace fs = std::filesystem;
using namespace kront::testing;
using Clock = std::chrono::steady_clock;

const Bytes kEnq = Hex("05");
const Bytes kStateReq = Hex("02 05 11 97 1C 00 00 9F");  // 8 bytes; the answer is 44
const Bytes kCut = Hex("02 06 25 97 1C 00 00 00 A8");
const Bytes kCutReply = Hex("06 02 03 25 00 01 27");
const Bytes kFeed2 = Hex("02 07 29 97 1C 00 00 02 02 A5");
const Bytes kFeedReply = Hex("06 02 03 29 00 01 2B");
// 17h "AB"; 12h "<&>" (a wide line whose text needs escaping).
const Bytes kLineAB = Cat(Hex("02 2E 17 97 1C 00 00 02 41 42"), Cat(Bytes(38, 0), Hex("B3")));
const Bytes kLineWide = Cat(Hex("02 1A 12 97 1C 00 00 02 3C 26 3E"), Cat(Bytes(17, 0), Hex("A5")));

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class EmuPaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kront-emu-pace.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The state request (8 bytes out, 44 back) lasts at least 52 byte times at the
// speed the program set, and the answer comes byte by byte rather than in one
// write.
TEST_F(EmuPaceTest, EveryByteTakesItsWireTimeAtTheSpeedTheProgramSet) {
  struct Case {
    speed_t code;
    double byte_ms;
  };
  for (const Case& c : {Case{B9600, 10.0 / 9600 * 1000}, Case{B2400, 10.0 / 2400 * 1000}}) {
    SCOPED_TRACE(c.byte_ms);
    const std::string log = File("log" + std::to_string(c.code));
    Emulator emu({"--pace", "--log", log});
    Port port(emu.path());
    port.SetRaw(c.code);
    const auto t0 = Clock::now();
    EXPECT_EQ(port.Exchange(kEnq, 1), Hex("15"));
    EXPECT_GE(MsSince(t0), 2 * c.byte_ms);
    const auto t1 = Clock::now();
    EXPECT_EQ(port.Read(kStateReq.size() + 44, 0).size(), 0u);
    port.Send(kStateReq);
    EXPECT_EQ(port.Read(44).size(), 44u);
    EXPECT_GE(MsSince(t1), 52 * c.byte_ms);
    EXPECT_EQ(emu.Stop(), 0);

    // In the log: the state reply went out in many writes, its first byte no
    // sooner than the frame's 8 bytes and itself had crossed the line, its last
    // no sooner than all 52.
    std::istringstream lines(ReadFile(log));
    std::string line;
    std::vector<long long> tx;
    size_t tx_writes_after_frame = 0;
    long long frame_read = 0;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      long long t = 0;
      std::string dir;
      f >> t >> dir;
      if (dir == "rx" && line.size() > 30) frame_read = t;
      if (dir == "tx" && frame_read > 0) {
        tx.push_back(t);
        ++tx_writes_after_frame;
      }
    }
    ASSERT_FALSE(tx.empty());
    EXPECT_GE(tx_writes_after_frame, 4u);
    EXPECT_GE(tx.front() - frame_read, static_cast<long long>(9 * c.byte_ms * 1000));
    EXPECT_GE(tx.back() - frame_read, static_cast<long long>(52 * c.byte_ms * 1000));
  }
}

// The register takes --print-ms for each printed or fed line before it answers.
TEST_F(EmuPaceTest, PrintTimeComesBeforeTheAnswer) {
  Emulator emu({"--print-ms", "150"});
  Port port(emu.path());
  struct Step {
    const char* what;
    Bytes request, answer;
    double min_ms;
  };
  const Step steps[] = {
      {"a line", kLineAB, Hex("06 02 03 17 00 01 15"), 150},
      {"a feed of 2", kFeed2, kFeedReply, 300},
      {"a cut", kCut, kCutReply, 0},
  };
  for (const Step& s : steps) {
    const auto t0 = Clock::now();
    EXPECT_EQ(port.Exchange(s.request, s.answer.size()), s.answer) << s.what;
    EXPECT_GE(MsSince(t0), s.min_ms) << s.what;
  }
}

// The picture exists from the start and is current when the answer to a print
// arrives; it is replaced whole, so no temporary file stays behind.
TEST_F(EmuPaceTest, ReceiptIsRewrittenBeforeEachAnswer) {
  const std::string svg = File("receipt.svg");
  Emulator emu({"--receipt", svg});
  Port port(emu.path());
  ASSERT_TRUE(fs::exists(svg));
  EXPECT_EQ(ReadFile(svg).find("</text>"), std::string::npos);
  EXPECT_EQ(ReadFile(svg).find("<svg"), 39u);  // right after the XML declaration

  EXPECT_EQ(port.Exchange(kLineAB, 7), Hex("06 02 03 17 00 01 15"));
  EXPECT_NE(ReadFile(svg).find(">AB</text>"), std::string::npos);
  EXPECT_EQ(port.Exchange(kLineWide, 7), Hex("06 02 03 12 00 01 10"));
  const std::string wide = ReadFile(svg);
  const size_t at = wide.find(">&lt;&amp;&gt;</text>");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(wide.rfind("transform=\"scale(", at), std::string::npos);
  EXPECT_EQ(port.Exchange(kCut, 7), kCutReply);
  const std::string cut = ReadFile(svg);
  auto pieces = [](const std::string& s) { return std::count(s.begin(), s.end(), 'M'); };
  EXPECT_EQ(pieces(cut),
            pieces(wide) + 1);  // the cut starts a new piece of paper
  EXPECT_EQ(emu.Stop(), 0);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename(), "receipt.svg");
}

}  // namespace
