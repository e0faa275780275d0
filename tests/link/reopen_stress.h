#pragma once
// The same port opened, used and closed many times, in turn by the three closes the exchange
// makes: inside the hand-over, by a time-out while the reader waits, and by a new operation
// while a hand-over is still pending. Every port delivers into a receiver of its own, so a
// reader that touched the next port's device (a descriptor or handle is reused at once) would
// show up as a byte delivered to the wrong port. Shared by the POSIX and the Win32 tests; the
// far end is whatever plays the other side of the line (Write(bytes), Read(n)).

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComPort.h"
#include "handover_queue.h"

namespace kront::testing {

struct Delivery {
  int port;
  Bytes bytes;
  bool operator==(const Delivery&) const = default;
};

struct TaggedReceiver : kront::Receiver {
  TaggedReceiver(int id, std::vector<Delivery>& log) : id(id), log(log) {}
  void ResetRxPos() override {}
  void DeliverBytes(const uint8_t* data, size_t count) override {
    log.push_back({id, Bytes(data, data + count)});
    if (on_deliver) on_deliver();
  }
  int id;
  std::vector<Delivery>& log;
  std::function<void()> on_deliver;
};

// Runs `rounds` rounds on the device `path`; `port` holds the open port, as the exchange's does.
template <class FarEnd>
void RunReopenStress(int rounds, const std::string& path, const FarEnd& far_end,
                     QueueHandOver& handover, std::unique_ptr<kront::TComPort>& port) {
  std::vector<Delivery> log, expected;
  std::deque<TaggedReceiver> receivers;  // outlive every delivery
  int failed_opens = 0, lost_writes = 0, missed_handovers = 0;

  const auto start = std::chrono::steady_clock::now();
  TaggedReceiver* current = nullptr;  // the receiver of the open port
  auto open = [&](int id) {
    current = &receivers.emplace_back(id, log);
    try {
      port = std::make_unique<kront::TComPort>(path, 115200, *current, handover);
    } catch (const kront::EComPortError&) {
      ++failed_opens;
    }
  };
  for (int i = 0; i < rounds; ++i) {
    if (!port) open(i);
    if (!port) continue;
    const uint8_t b = static_cast<uint8_t>(i);
    switch (i % 3) {
      case 0:  // a reply, and the port closed inside its hand-over
        port->SendBytes(Tx({b}), 1);
        if (far_end.Read(1) != Bytes{b}) ++lost_writes;
        current->on_deliver = [&] { port.reset(); };
        far_end.Write(Bytes{b});
        if (!handover.RunOne()) ++missed_handovers;
        expected.push_back({i, {b}});
        break;
      case 1:  // no reply: the time-out closes the port while its reader waits
        port->SendBytes(Tx({b}), 1);
        if (far_end.Read(1) != Bytes{b}) ++lost_writes;
        port.reset();
        break;
      case 2:  // a reply whose hand-over is still pending when the next operation starts
        far_end.Write(Bytes{b});
        if (!handover.WaitPending(1)) ++missed_handovers;
        port.reset();
        open(i + 1);  // the next round uses this port
        if (port) {
          port->SendBytes(Tx({0x05}), 1);
          if (far_end.Read(1) != Bytes{0x05}) ++lost_writes;
        }
        if (!handover.RunOne()) ++missed_handovers;
        expected.push_back({i, {b}});
        break;
    }
  }
  port.reset();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure ] reopen stress: %d opens and closes in %.2f s (%.0f us each)\n", rounds,
              seconds, seconds * 1e6 / rounds);

  EXPECT_EQ(failed_opens, 0);
  EXPECT_EQ(lost_writes, 0);
  EXPECT_EQ(missed_handovers, 0);
  EXPECT_TRUE(log == expected) << "deliveries: " << log.size() << ", expected " << expected.size();
}

}  // namespace kront::testing
