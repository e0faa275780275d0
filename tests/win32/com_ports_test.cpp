// The list of registered COM ports: port names read as numbers, each port named by its device,
// and under Wine the ports wine_run mapped, the one at COM15 leading to kront-emu.

#include <algorithm>
#include <cstdio>

#include "com_ports_win32.h"
#include "win32_support.h"

namespace kront::testing {
namespace {

using kront::ComPortFacts;
using kront::ComPortNumber;
using kront::NameComPorts;

TEST(ComPorts, APortNameIsReadAsItsNumber) {
  const struct {
    const char* name;
    unsigned number;
  } cases[] = {
      {"COM15", 15},
      {"com3", 3},
      {"Com7", 7},
      {"\\\\.\\COM15", 15},
      {"\\\\.\\com255", 255},
      {"COM999", 999},
      {"COM1000", 0},
      {"COM0", 0},
      {"COM", 0},
      {"\\\\.\\COM", 0},
      {"COM1a", 0},
      {"COM-1", 0},
      {" COM1", 0},
      {"COM1 ", 0},
      {"15", 0},
      {"LPT1", 0},
      {"\\\\.\\LPT1", 0},
      {"\\\\?\\COM1", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
}

TEST(ComPorts, EachRegisteredPortOnceByNumberWithItsDevicesName) {
  const std::vector<std::string> registered = {"COM15", "COM3", "COM15", "LPT1",
                                               "COM1",  "COMX", "COM10"};
  const std::vector<std::pair<std::string, std::string>> named = {
      {"COM15", "USB-SERIAL CH340 (COM15)"},
      {"LPT1", "Printer Port (LPT1)"},
      {"COM3", ""},  // a device without a name of its own
      {"COM10", "Последовательный порт (COM10)"},
      {"COM4", "A port that is not registered (COM4)"},
  };
  const std::vector<ComPortFacts> expected = {
      {1, "COM1"},
      {3, "COM3"},
      {10, "Последовательный порт (COM10)"},
      {15, "USB-SERIAL CH340 (COM15)"},
  };
  EXPECT_EQ(NameComPorts(registered, named), expected);
  EXPECT_TRUE(NameComPorts({}, named).empty());
}

// wine_run maps COM11 … COM15; Wine registers each mapping under SERIALCOMM.
TEST_F(WinLinkTest, TheMappedPortsAreListedAndTheOneAtFifteenIsTheEmulator) {
  const std::vector<ComPortFacts> ports = kront::RegisteredComPorts();
  std::string listed_ports;
  for (const ComPortFacts& p : ports)
    listed_ports += " " + std::to_string(p.number) + " \"" + p.name + "\";";
  std::printf("registered ports:%s\n", listed_ports.c_str());
  if (UnderWine()) {
    std::vector<unsigned> numbers;
    for (const ComPortFacts& p : ports) numbers.push_back(p.number);
    for (const unsigned n : {11u, 12u, 13u, 14u, 15u})
      EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << "COM" << n;
  }
  EXPECT_TRUE(std::is_sorted(
      ports.begin(), ports.end(),
      [](const ComPortFacts& a, const ComPortFacts& b) { return a.number < b.number; }));
  for (const ComPortFacts& p : ports) EXPECT_FALSE(p.name.empty()) << p.number;

  const std::string listed = PortFromEnv("KRONT_TEST_EMU_LISTED");
  ASSERT_FALSE(listed.empty());
  const unsigned number = ComPortNumber(listed);
  ASSERT_NE(std::find_if(ports.begin(), ports.end(),
                         [&](const ComPortFacts& p) { return p.number == number; }),
            ports.end());
  // The port opened by the number the list gives answers as the register does.
  auto emu = std::make_unique<kront::TComPort>("\\\\.\\COM" + std::to_string(number), 115200,
                                               receiver, handover);
  const uint8_t enq = 0x05;
  emu->SendBytes(Tx({enq}), 1);
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (receiver.Received().empty() && std::chrono::steady_clock::now() < end)
    handover.RunOne(10ms);
  EXPECT_EQ(receiver.Received(), Bytes{0x15});
}

}  // namespace
}  // namespace kront::testing
