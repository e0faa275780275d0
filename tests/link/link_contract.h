#pragma once
// The serial link's contract, written once and run over each platform's line: on POSIX a
// pseudo-terminal (serial_link_test.cpp), on Windows a COM port under Wine joined to a far end
// (tests/win32/win32_link_test.cpp). Bytes both ways, chunks of at most 600, the send counts, a
// failure inside the hand-over, the three closes and the reopen stress.
//
// The fixture `Line` is the platform's link fixture (a ::testing::Test); besides `port`,
// `receiver`, `handover`, Open() and ReadersDownTo() it gives:
//   other_end()                  the far end: Write(bytes), Read(n), Silent(quiet)
//   PortPath()                   the device the port opens
//   QueueBeforeOpen(text)        bytes that reach the port while nobody has it open
//   WaitQueuedAtPort(n)          until `n` bytes wait in the port's input queue
//   kExactChunks                 whether the chunk sizes are known to the byte
//   kReaderAsleep                how long a freshly opened reader takes to go to sleep
//   kStressRounds                rounds of the reopen stress

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <thread>

#include "reopen_stress.h"

namespace kront::testing {

// CPU time used by the whole process so far, in seconds (each platform's support file).
double ProcessCpuSeconds();

inline Bytes Iota(size_t n, uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// Runs hand-overs until `n` bytes have come, or kWait.
inline void ReceiveAtLeast(QueueHandOver& handover, const RecordingReceiver& receiver, size_t n) {
  RunHandOversUntil(handover, [&] { return receiver.Received().size() >= n; });
}

// Runs `action` and returns the message of the EComPortError it throws ("" if none), or with
// `reason` the reason it gives for the person at the machine.
template <class F>
std::string LinkError(F action, bool reason = false) {
  try {
    action();
  } catch (const kront::EComPortError& e) {
    return reason ? e.Reason() : e.what();
  }
  return "";
}

template <class F>
std::string LinkReason(F action) {
  return LinkError(action, /*reason=*/true);
}

template <class Line>
class LinkContract : public Line {};

TYPED_TEST_SUITE_P(LinkContract);

// Runs first on Windows: the port's pseudo-terminal is still in the cooked mode it was made
// in, with software flow control on, so the line settings the link leaves are what is tested.
TYPED_TEST_P(LinkContract, EveryByteValuePassesUnchangedBothWays) {
  this->port = this->Open();
  // In: 11h/13h (flow control), 03h (signals), 0Dh/0Ah (translation), 7Fh, 15h, 04h, 16h
  // (line editing), FFh (parity marks) would each be changed or dropped by a line not raw.
  const Bytes all = Iota(256);
  this->other_end().Write(all);
  ReceiveAtLeast(this->handover, this->receiver, all.size());
  EXPECT_EQ(this->receiver.Received(), all);

  // Out: 0..255 in frames of at most 50 bytes; NL must not become CR NL.
  for (size_t at = 0; at < all.size(); at += 50) {
    const Bytes part(all.begin() + at, all.begin() + std::min(at + 50, all.size()));
    this->port->SendBytes(Tx(part), static_cast<uint8_t>(part.size()));
  }
  EXPECT_EQ(this->other_end().Read(all.size()), all);
  EXPECT_TRUE(this->other_end().Silent(50ms));
}

TYPED_TEST_P(LinkContract, BytesQueuedBeforeTheOpenAreDiscarded) {
  this->QueueBeforeOpen("stale");
  this->port = this->Open();
  this->other_end().Write("new");
  ReceiveAtLeast(this->handover, this->receiver, 3);
  EXPECT_EQ(this->receiver.Received(), (Bytes{'n', 'e', 'w'}));
}

TYPED_TEST_P(LinkContract, MoreThan600QueuedBytesComeInChunksOfAtMost600) {
  this->port = this->Open();
  // Park the reader in a hand-over, queue 1500 bytes behind it, then let it go on.
  this->other_end().Write("A");
  ASSERT_TRUE(this->handover.WaitPending(1));
  const Bytes block = Iota(1500, 7);
  this->other_end().Write(block);
  this->WaitQueuedAtPort(block.size());
  ReceiveAtLeast(this->handover, this->receiver, 1 + block.size());

  Bytes expected{'A'};
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(this->receiver.Received(), expected);
  std::vector<size_t> sizes;
  for (const Bytes& c : this->receiver.chunks) sizes.push_back(c.size());
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 600u) << "chunks: " << sizes.size();
  if (TypeParam::kExactChunks) EXPECT_EQ(sizes, (std::vector<size_t>{1, 600, 600, 300}));
}

TYPED_TEST_P(LinkContract, SendBytesResetsTheReceivePositionAndWritesExactlyCountBytes) {
  this->port = this->Open();
  const Bytes frame = Iota(50, 0x80);
  for (const uint8_t count : {0, 1, 49, 50}) {
    SCOPED_TRACE(count);
    this->receiver.events.clear();
    this->port->SendBytes(Tx(frame), count);
    EXPECT_EQ(this->receiver.events, std::vector<std::string>{"reset"});
    if (count == 0) {
      EXPECT_TRUE(this->other_end().Silent(100ms));
    } else {
      EXPECT_EQ(this->other_end().Read(count), Bytes(frame.begin(), frame.begin() + count));
    }
  }
  // The transmit buffer has 50 bytes: a larger count is refused, not cut.
  EXPECT_EQ(LinkError([&] { this->port->SendBytes(Tx(frame), 51); }),
            "Error writing port " + this->PortPath());
  EXPECT_TRUE(this->other_end().Silent(100ms));
}

TYPED_TEST_P(LinkContract, AFailureInsideTheHandOverEndsTheReaderSilently) {
  this->port = this->Open();
  this->receiver.on_deliver = [] { throw std::runtime_error("dispatcher failed"); };
  this->other_end().Write("a");
  ASSERT_TRUE(this->handover.RunOne());
  EXPECT_TRUE(this->ReadersDownTo(0));
  this->receiver.on_deliver = nullptr;
  this->other_end().Write("b");
  EXPECT_FALSE(this->handover.RunOne(200ms)) << "a reader delivered after its hand-over failed";
  // The port stays open and writable.
  this->port->SendBytes(Tx({'c'}), 1);
  EXPECT_EQ(this->other_end().Read(1), Bytes{'c'});
  EXPECT_EQ(this->receiver.events, (std::vector<std::string>{"a", "reset"}));
}

TYPED_TEST_P(LinkContract, ClosedInsideTheHandOverTheReaderEndsAndTheSamePortReopensAtOnce) {
  this->port = this->Open();
  std::string reopen_error = "not run";
  this->receiver.on_deliver = [&] {
    this->receiver.on_deliver = nullptr;
    this->port.reset();  // as the exchange does when a reply completes
    reopen_error = LinkError([&] { this->port = this->Open(); });
  };
  this->other_end().Write("a");
  ASSERT_TRUE(this->handover.RunOne());
  EXPECT_EQ(reopen_error, "");
  ASSERT_TRUE(this->port);
  EXPECT_TRUE(this->ReadersDownTo(1)) << "the closed port's reader did not end";
  this->other_end().Write("b");
  ASSERT_TRUE(this->handover.RunOne());
  EXPECT_FALSE(this->handover.RunOne(100ms));
  EXPECT_EQ(this->receiver.events, (std::vector<std::string>{"a", "b"}));
}

TYPED_TEST_P(LinkContract, ClosedWhileTheReaderWaitsNothingIsDeliveredAndTheSamePortReopensAtOnce) {
  this->port = this->Open();
  const double cpu_before = ProcessCpuSeconds();
  // Nothing shows from outside that the reader sleeps: give it the time it takes.
  std::this_thread::sleep_for(TypeParam::kReaderAsleep);
  std::printf("[ figure ] CPU time of the process in %lld ms with a reader waiting: %.1f ms\n",
              static_cast<long long>(TypeParam::kReaderAsleep.count()),
              (ProcessCpuSeconds() - cpu_before) * 1e3);
  const auto start = std::chrono::steady_clock::now();
  this->port.reset();  // as a time-out does
  std::printf(
      "[ figure ] close of a port whose reader waits: %.1f ms\n",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(LinkError([&] { this->port = this->Open(); }), "");
  EXPECT_TRUE(this->ReadersDownTo(1));
  this->other_end().Write("x");
  ASSERT_TRUE(this->handover.RunOne());
  EXPECT_FALSE(this->handover.RunOne(100ms));
  EXPECT_EQ(this->receiver.events, std::vector<std::string>{"x"});
}

TYPED_TEST_P(LinkContract, ClosedWithAHandOverPendingTheChunkIsStillDeliveredOnceAfterTheNextSend) {
  this->port = this->Open();
  this->other_end().Write("old");
  ASSERT_TRUE(this->handover.WaitPending(1));
  // A new operation closes the port, opens it again and sends its first message before the
  // main thread gets to the pending hand-over.
  this->port.reset();
  this->port = this->Open();
  this->port->SendBytes(Tx({0x05}), 1);
  EXPECT_EQ(this->other_end().Read(1), Bytes{0x05});
  ASSERT_TRUE(this->handover.RunOne());
  EXPECT_TRUE(this->ReadersDownTo(1));
  EXPECT_FALSE(this->handover.RunOne(100ms));
  this->other_end().Write("new");
  ReceiveAtLeast(this->handover, this->receiver, 6);
  EXPECT_EQ(this->receiver.events, (std::vector<std::string>{"reset", "old", "new"}));
}

// The same port opened, used and closed many times (see reopen_stress.h).
TYPED_TEST_P(LinkContract, ReopenStress) {
  RunReopenStress(TypeParam::kStressRounds, this->PortPath(), this->other_end(), this->handover,
                  this->port);
  EXPECT_TRUE(this->ReadersDownTo(0));
}

REGISTER_TYPED_TEST_SUITE_P(LinkContract, EveryByteValuePassesUnchangedBothWays,
                            BytesQueuedBeforeTheOpenAreDiscarded,
                            MoreThan600QueuedBytesComeInChunksOfAtMost600,
                            SendBytesResetsTheReceivePositionAndWritesExactlyCountBytes,
                            AFailureInsideTheHandOverEndsTheReaderSilently,
                            ClosedInsideTheHandOverTheReaderEndsAndTheSamePortReopensAtOnce,
                            ClosedWhileTheReaderWaitsNothingIsDeliveredAndTheSamePortReopensAtOnce,
                            ClosedWithAHandOverPendingTheChunkIsStillDeliveredOnceAfterTheNextSend,
                            ReopenStress);

}  // namespace kront::testing
