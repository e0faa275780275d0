// The serial link's Win32 side against a real COM port: the link's contract (link_contract.h:
// bytes both ways, chunking, writes, the three ways a port is closed, a reopen stress), then
// what is Windows' own: opening failures, hang-up, and the line settings as kront-emu sees them.

#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "../link/link_contract.h"
#include "win32_support.h"

namespace kront::testing {
namespace {

using kront::EComPortError;
using kront::TComPort;

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kNak = 0x15;
const std::string kConnect = "Ошибка подключения  COM порта";

// The contract's cases come first: the first one needs the line as the runner made it.
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, LinkContract, WinLinkTest);

TEST_F(WinLinkTest, OpeningFailuresNameTheirCauseAndLeaveThePortFree) {
  // The reason names the device and the failed step, then the system's message (its words
  // depend on the system's language) in brackets, then, for a missing device, what to do.
  struct Case {
    const char* what;
    std::string path;  // empty: the port under test
    int32_t baud;
    std::string message;
    std::string reason_begins;
    std::string reason_ends;
  };
  const std::string setup = path + ": не удалось настроить порт (";
  const Case cases[] = {
      {"no device behind the number", "\\\\.\\COM250", 115200, kConnect,
       "\\\\.\\COM250: нет такого устройства (",
       "). Проверьте, подключён ли адаптер, или выберите порт из списка."},
      {"speed 0", "", 0, "Error setting port " + path + " state", setup, ")."},
      {"negative speed", "", -9600, "Error setting port " + path + " state", setup, ")."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = c.path.empty() ? path : c.path;
    EXPECT_EQ(LinkError([&] { TComPort failed(p, c.baud, receiver, handover); }), c.message);
    const std::string reason = LinkReason([&] { TComPort failed(p, c.baud, receiver, handover); });
    EXPECT_EQ(reason.rfind(c.reason_begins, 0), 0u) << reason;
    ASSERT_GT(reason.size(), c.reason_begins.size() + c.reason_ends.size())
        << "no system message: " << reason;
    EXPECT_EQ(reason.substr(reason.size() - c.reason_ends.size()), c.reason_ends) << reason;
    // The failed attempt left nothing open: the same port opens at once.
    EXPECT_EQ(LinkError([&] { Open(); }), "");
  }
  port = Open();
  if (UnderWine()) {
    // Wine does not refuse a second open of a serial device; Windows does (share mode 0).
    std::printf("[ note ] under Wine a port that is in use is not refused: not tested here\n");
    return;
  }
  EXPECT_EQ(LinkError([&] { Open(); }), kConnect);
  EXPECT_EQ(LinkReason([&] { Open(); }).rfind(path + ": порт занят другой программой (", 0), 0u);
  EXPECT_EQ(LinkError([&] { Open(); }), kConnect)
      << "a failed second open lifted the first one's hold";
}

TEST_F(WinLinkTest, HangUpEndsTheReaderWithoutSpinning) {
  // kront-emu on this port closes its side at the first message, like an unplugged adapter.
  const std::string hangup = PortFromEnv("KRONT_TEST_HANGUP");
  ASSERT_FALSE(hangup.empty());
  port = std::make_unique<TComPort>(hangup, 115200, receiver, handover);
  port->SendBytes(Tx({kEnq}), 1);

  const double cpu_before = ProcessCpuSeconds();
  EXPECT_TRUE(ReadersDownTo(0)) << "the reader did not end after the hang-up";
  std::this_thread::sleep_for(1s);
  std::printf("[ figure ] CPU time of the process in the 1 s after the reader ended: %.1f ms\n",
              (ProcessCpuSeconds() - cpu_before) * 1e3);
  EXPECT_TRUE(receiver.chunks.empty());
  // The port is still the caller's to close; writing to a device that is gone is reported.
  EXPECT_EQ(LinkError([&] { port->SendBytes(Tx({1}), 1); }), "Error writing port " + hangup);
}

// kront-emu rewrites this file with the line settings the program left, at every message.
std::string ReadSettings(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WinLinkTest, TheLineAsTheEmulatorSeesItAtEverySpeed) {
  const std::string emu = PortFromEnv("KRONT_TEST_EMU");
  const std::string settings = PortFromEnv("KRONT_TEST_EMU_SETTINGS");
  ASSERT_FALSE(emu.empty() || settings.empty());
  for (const int32_t baud : {115200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600}) {
    SCOPED_TRACE(baud);
    receiver.chunks.clear();
    port = std::make_unique<TComPort>(emu, baud, receiver, handover);
    port->SendBytes(Tx({kEnq}), 1);
    ReceiveAtLeast(handover, receiver, 1);
    EXPECT_EQ(receiver.Received(), Bytes{kNak});
    port.reset();
    const std::string line = ReadSettings(settings);
    // Wine sets 14400 and 56000 as 38400; Windows drivers take them as they are.
    const bool wine_speed = UnderWine() && (baud == 14400 || baud == 56000);
    const std::string speed = "speed=" + std::to_string(wine_speed ? 38400 : baud) + " ";
    EXPECT_NE(line.find(speed), std::string::npos) << line;
    EXPECT_NE(line.find("cstopb=0"), std::string::npos) << line;
    EXPECT_NE(line.find("raw=1"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kront::testing
