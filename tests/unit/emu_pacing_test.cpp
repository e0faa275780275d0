// The line timing of kront-emu --pace, on a clock given by hand.

#include <gtest/gtest.h>

#include "pacing.h"

namespace {

using namespace kront::emu;
using namespace std::chrono_literals;

TEST(EmuPacing, ByteTimeIsTenBitsAtTheRate) {
  struct Case {
    unsigned rate;
    long long ns;
  };
  for (const Case& c : {Case{9600, 1041666}, Case{115200, 86805}, Case{14400, 694444},
                        Case{2400, 4166666}, Case{0, 0}}) {
    EXPECT_EQ(ByteTime(c.rate).count(), c.ns) << c.rate;
  }
}

TEST(EmuPacing, BytesArriveWholeOneByteTimeApart) {
  const Clock::time_point t0{1s};
  struct Case {
    const char* what;
    Clock::time_point now;
    std::chrono::nanoseconds byte_time;
    size_t limit;
    size_t arrived;
  };
  const Case cases[] = {
      {"at the start none", t0, 1ms, 10, 0},
      {"before the start none", t0 - 5ms, 1ms, 10, 0},
      {"a byte not yet whole", t0 + 999us, 1ms, 10, 0},
      {"the first byte whole", t0 + 1ms, 1ms, 10, 1},
      {"three and a half byte times", t0 + 3500us, 1ms, 10, 3},
      {"never more than there are", t0 + 1s, 1ms, 4, 4},
      {"no line time: all at once", t0, 0ns, 7, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BytesArrived(t0, c.byte_time, c.now, c.limit), c.arrived) << c.what;
}

// Bytes written while the line is still busy queue behind the ones before them;
// after a pause the line starts afresh from the moment of the write.
TEST(EmuPacing, InboundBytesQueueBehindEachOther) {
  const Clock::time_point t0{1s};
  const uint8_t abc[] = {'a', 'b', 'c'}, d[] = {'d'}, e[] = {'e'};
  InboundLine line;
  EXPECT_FALSE(line.NextArrival());
  line.Add(t0, abc, 3, 1ms);
  line.Add(t0 + 1500us, d, 1, 1ms);
  EXPECT_EQ(line.TakeArrived(t0 + 999us), "");
  EXPECT_EQ(line.TakeArrived(t0 + 2ms), "ab");
  EXPECT_EQ(line.NextArrival(), t0 + 3ms);
  EXPECT_EQ(line.TakeArrived(t0 + 3500us), "c");
  EXPECT_EQ(line.NextArrival(), t0 + 4ms);  // "d" waited for "c"
  EXPECT_EQ(line.TakeArrived(t0 + 4ms), "d");
  line.Add(t0 + 10ms, e, 1, 2ms);
  EXPECT_EQ(line.NextArrival(), t0 + 12ms);
  line.Clear();
  EXPECT_FALSE(line.NextArrival());
}

}  // namespace
