// The line settings the link leaves on the device, read back through the kernel's own terminal
// structure (which also carries speeds like 14400 and 56000). The slave is set to the opposite
// of raw 8N1 first, so that only settings the link makes explicitly can pass.

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial_support.h"

namespace kront::testing {
namespace {

termios2 Settings(int fd) {
  termios2 tio{};
  EXPECT_EQ(ioctl(fd, TCGETS2, &tio), 0);
  return tio;
}

void Spoil(int fd) {
  termios2 tio = Settings(fd);
  tio.c_iflag |= BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
  tio.c_oflag |= OPOST | ONLCR | OCRNL;
  tio.c_lflag |= ISIG | ICANON | ECHO | ECHOE | ECHONL | IEXTEN;
  tio.c_cflag &= ~(CSIZE | CLOCAL | CREAD);
  tio.c_cflag |= CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  ASSERT_EQ(ioctl(fd, TCSETS2, &tio), 0);
}

TEST_F(LinkTest, LeavesRaw8N1AtTheChosenSpeed) {
  for (const uint32_t baud : {9600u, 14400u, 56000u, 115200u}) {
    SCOPED_TRACE(baud);
    Spoil(pty.slave());
    port = Open(static_cast<int32_t>(baud));
    port.reset();
    const termios2 tio = Settings(pty.slave());

    EXPECT_EQ(tio.c_ospeed, baud);
    EXPECT_EQ(tio.c_ispeed, baud);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(tio.c_iflag &
                  (BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY),
              0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHONL | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
  }
}

}  // namespace
}  // namespace kront::testing
