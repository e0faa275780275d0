// The serial link's Win32 side against a real COM port: bytes both ways, chunking, writes,
// opening failures, hang-up, the three ways a port is closed, a reopen stress, and the line
// settings as kront-emu sees them.

#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "../link/reopen_stress.h"
#include "win32_support.h"

namespace kront_test {
namespace {

using kront::EComPortError;
using kront::TComPort;

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kNak = 0x15;
const std::string kConnect = "Ошибка подключения  COM порта";

Bytes Iota(size_t n, uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// Runs hand-overs until `n` bytes have come, or kWait.
void ReceiveAtLeast(QueueHandOver& handover, const RecordingReceiver& receiver, size_t n) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (receiver.Received().size() < n && std::chrono::steady_clock::now() < end) handover.RunOne(10ms);
}

// Runs first: the port's pseudo-terminal is still in the cooked mode it was made in, with
// software flow control on, so the line settings the link leaves are what is tested.
TEST_F(WinLinkTest, EveryByteValuePassesUnchangedBothWays) {
  port = Open();
  // In: 11h/13h (flow control), 03h (signals), 0Dh/0Ah (translation), 7Fh, 15h, 04h, 16h
  // (line editing), FFh (parity marks) would each be changed or dropped by a line not raw.
  const Bytes all = Iota(256);
  far_end->Write(all);
  ReceiveAtLeast(handover, receiver, all.size());
  EXPECT_EQ(receiver.Received(), all);

  // Out: 0..255 in frames of at most 50 bytes.
  for (size_t at = 0; at < all.size(); at += 50) {
    const Bytes part(all.begin() + at, all.begin() + std::min(at + 50, all.size()));
    port->SendBytes(Tx(part), static_cast<uint8_t>(part.size()));
  }
  EXPECT_EQ(far_end->Read(all.size()), all);
  EXPECT_TRUE(far_end->Silent(50ms));
}

TEST_F(WinLinkTest, BytesQueuedBeforeTheOpenAreDiscarded) {
  {
    // Bytes that reach the port while nobody has it open.
    port = Open();
    port.reset();
    ASSERT_TRUE(ReadersDownTo(0));
  }
  far_end->Write("stale");
  std::this_thread::sleep_for(100ms);  // let them arrive; a late one would only make this pass
  port = Open();
  far_end->Write("new");
  ReceiveAtLeast(handover, receiver, 3);
  EXPECT_EQ(receiver.Received(), (Bytes{'n', 'e', 'w'}));
}

TEST_F(WinLinkTest, MoreThan600QueuedBytesComeInChunksOfAtMost600) {
  port = Open();
  // Park the reader in a hand-over, queue 1500 bytes behind it, then let it go on.
  far_end->Write("A");
  ASSERT_TRUE(handover.WaitPending(1));
  const Bytes block = Iota(1500, 7);
  far_end->Write(block);
  std::this_thread::sleep_for(300ms);  // let them reach the port's queue
  ReceiveAtLeast(handover, receiver, 1 + block.size());

  Bytes expected{'A'};
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(receiver.Received(), expected);
  size_t largest = 0;
  for (const Bytes& c : receiver.chunks) largest = std::max(largest, c.size());
  EXPECT_EQ(largest, 600u) << "chunks: " << receiver.chunks.size();
}

TEST_F(WinLinkTest, SendBytesResetsTheReceivePositionAndWritesExactlyCountBytes) {
  port = Open();
  const Bytes frame = Iota(50, 0x80);
  for (const uint8_t count : {0, 1, 49, 50}) {
    SCOPED_TRACE(count);
    receiver.events.clear();
    port->SendBytes(Tx(frame), count);
    EXPECT_EQ(receiver.events, std::vector<std::string>{"reset"});
    if (count == 0) {
      EXPECT_TRUE(far_end->Silent(100ms));
    } else {
      EXPECT_EQ(far_end->Read(count), Bytes(frame.begin(), frame.begin() + count));
    }
  }
  // The transmit buffer has 50 bytes: a larger count is refused, not cut.
  EXPECT_EQ(LinkError([&] { port->SendBytes(Tx(frame), 51); }), "Error writing port " + path);
  EXPECT_TRUE(far_end->Silent(100ms));
}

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
      {"no device behind the number", "\\\\.\\COM250", 115200, kConnect, "\\\\.\\COM250: нет такого устройства (",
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
    ASSERT_GT(reason.size(), c.reason_begins.size() + c.reason_ends.size()) << "no system message: " << reason;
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
  EXPECT_EQ(LinkError([&] { Open(); }), kConnect) << "a failed second open lifted the first one's hold";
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

TEST_F(WinLinkTest, AFailureInsideTheHandOverEndsTheReaderSilently) {
  port = Open();
  receiver.on_deliver = [] { throw std::runtime_error("dispatcher failed"); };
  far_end->Write("a");
  ASSERT_TRUE(handover.RunOne());
  EXPECT_TRUE(ReadersDownTo(0));
  receiver.on_deliver = nullptr;
  far_end->Write("b");
  EXPECT_FALSE(handover.RunOne(200ms)) << "a reader delivered after its hand-over failed";
  // The port stays open and writable.
  port->SendBytes(Tx({'c'}), 1);
  EXPECT_EQ(far_end->Read(1), Bytes{'c'});
  EXPECT_EQ(receiver.events, (std::vector<std::string>{"a", "reset"}));
}

TEST_F(WinLinkTest, ClosedInsideTheHandOverTheReaderEndsAndTheSamePortReopensAtOnce) {
  port = Open();
  std::string reopen_error = "not run";
  receiver.on_deliver = [&] {
    receiver.on_deliver = nullptr;
    port.reset();  // as the exchange does when a reply completes
    reopen_error = LinkError([&] { port = Open(); });
  };
  far_end->Write("a");
  ASSERT_TRUE(handover.RunOne());
  EXPECT_EQ(reopen_error, "");
  ASSERT_TRUE(port);
  EXPECT_TRUE(ReadersDownTo(1)) << "the closed port's reader did not end";
  far_end->Write("b");
  ASSERT_TRUE(handover.RunOne());
  EXPECT_FALSE(handover.RunOne(100ms));
  EXPECT_EQ(receiver.events, (std::vector<std::string>{"a", "b"}));
}

TEST_F(WinLinkTest, ClosedWhileTheReaderWaitsNothingIsDeliveredAndTheSamePortReopensAtOnce) {
  port = Open();
  const double cpu_before = ProcessCpuSeconds();
  std::this_thread::sleep_for(1s);  // asleep in its wait by now
  std::printf("[ figure ] CPU time of the process in 1 s with a reader waiting: %.1f ms\n",
              (ProcessCpuSeconds() - cpu_before) * 1e3);
  const auto start = std::chrono::steady_clock::now();
  port.reset();  // as a time-out does
  const double close_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure ] close of a port whose reader waits: %.1f ms\n", close_ms);
  EXPECT_EQ(LinkError([&] { port = Open(); }), "");
  EXPECT_TRUE(ReadersDownTo(1));
  far_end->Write("x");
  ASSERT_TRUE(handover.RunOne());
  EXPECT_FALSE(handover.RunOne(100ms));
  EXPECT_EQ(receiver.events, std::vector<std::string>{"x"});
}

TEST_F(WinLinkTest, ClosedWithAHandOverPendingTheChunkIsStillDeliveredOnceAfterTheNextSend) {
  port = Open();
  far_end->Write("old");
  ASSERT_TRUE(handover.WaitPending(1));
  // A new operation closes the port, opens it again and sends its first message before the
  // main thread gets to the pending hand-over.
  port.reset();
  port = Open();
  port->SendBytes(Tx({kEnq}), 1);
  EXPECT_EQ(far_end->Read(1), Bytes{kEnq});
  ASSERT_TRUE(handover.RunOne());
  EXPECT_TRUE(ReadersDownTo(1));
  EXPECT_FALSE(handover.RunOne(100ms));
  far_end->Write("new");
  ReceiveAtLeast(handover, receiver, 6);
  EXPECT_EQ(receiver.events, (std::vector<std::string>{"reset", "old", "new"}));
}

// The same port opened, used and closed many times (see reopen_stress.h); fewer rounds than
// on Linux, since an open and a close cost more under Wine.
TEST_F(WinLinkTest, ReopenStress) {
  RunReopenStress(600, path, *far_end, handover, port);
  EXPECT_TRUE(ReadersDownTo(0));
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
}  // namespace kront_test
