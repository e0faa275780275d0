// The same port opened, used and closed thousands of times (see reopen_stress.h).

#include "reopen_stress.h"
#include "serial_support.h"

namespace kront_test {
namespace {

TEST_F(LinkTest, ReopenStress) {
  RunReopenStress(2100, pty.path(), pty, handover, port);
  EXPECT_TRUE(ReadersDownTo(0));
}

}  // namespace
}  // namespace kront_test
