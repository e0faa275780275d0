// The serial link on POSIX terminals (Linux serial ports, USB adapters, pseudo-terminals).

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ComPort.h"
#include "open_failure_posix.h"
#ifdef __linux__
#include "ComPort_termios2.h"
#endif

namespace kront {

namespace {

// How long a write may find the device taking nothing before it counts as refused. Raw
// output without flow control always drains, so only a stuck device reaches this.
constexpr int kWriteStallMs = 1000;

// Errors of ioctls that a pseudo-terminal (or another odd terminal) does not support.
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL; }

// The C library's constant for a standard speed, or B0 when it has none.
speed_t StandardSpeed(int32_t baud) {
  static constexpr std::pair<int32_t, speed_t> kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& [rate, code] : kSpeeds)
    if (rate == baud) return code;
  return B0;
}

// Raw 8N1 at `baud`: every byte value passes unchanged both ways. Each flag that matters is
// set explicitly rather than left to what an earlier user of the device chose.
bool SetRawLine(int fd, int32_t baud) {
  if (baud <= 0) {  // 0 would hang the line up; a negative speed is no speed
    errno = EINVAL;
    return false;
  }
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) return false;
  // Input: no translation of CR/NL, no software flow control, no stripping or parity marks;
  // a break is not data and is dropped, a byte with a framing error is delivered as it came.
  tio.c_iflag &= ~(BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                   IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
  tio.c_iflag |= IGNBRK;
  tio.c_oflag &= ~(OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET | OFILL);
  tio.c_lflag &= ~(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                   ECHOKE | FLUSHO | PENDIN | NOFLSH | TOSTOP | IEXTEN);
  // 8 data bits, no parity, 1 stop bit, receiver on, modem lines ignored, no hardware flow
  // control, and the lines left alone at close (the port is closed after every operation).
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
#ifdef CIBAUD
  // A separate input speed left by an earlier user (BOTHER with its own rate) would outlive a
  // standard speed set below; without one, input follows output.
  tio.c_cflag &= ~CIBAUD;
#endif
  const speed_t code = StandardSpeed(baud);
  if (code != B0 && (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0)) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  if (code != B0) return true;
#ifdef __linux__
  return SetOtherLineSpeed(fd, static_cast<uint32_t>(baud)) == 0;
#else
  // Elsewhere the speed values are the rates themselves.
  return cfsetspeed(&tio, static_cast<speed_t>(baud)) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0;
#endif
}

}  // namespace

TComPort::TComPort(std::string device_path, int32_t baud, Receiver& receiver, HandOver& handover)
    : FPortName(std::move(device_path)), FReceiver(receiver), FHandOver(handover) {
  // Each failure carries the system's reason along with its text.
  const auto failure = [this](const std::string& message, OpenStep step) {
    const int err = errno;
    return EComPortError(message, OpenFailureReason(FPortName, step, err));
  };
  FHandle = open(FPortName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FHandle < 0) throw failure(kPortConnectError, OpenStep::kOpen);
  try {
    // The advisory lock keeps out every other user of this link, root included; the
    // terminal's exclusive flag keeps out other programs that do not take the lock.
    if (flock(FHandle, LOCK_EX | LOCK_NB) != 0) throw failure(kPortConnectError, OpenStep::kLock);
    if (ioctl(FHandle, TIOCEXCL) == 0)
      FExclusive = true;
    else if (!Unsupported(errno))
      throw failure(kPortConnectError, OpenStep::kOpen);
    if (!SetRawLine(FHandle, baud)) throw failure(PortStateError(FPortName), OpenStep::kSetup);
    if (tcflush(FHandle, TCIOFLUSH) != 0)
      throw failure(PortPurgeError(FPortName), OpenStep::kPurge);
    FReader = TReadThread::StartReader(*this);
  } catch (...) {
    CloseDevice();
    throw;
  }
}

TComPort::~TComPort() {
  if (FReader) FReader->Terminate();
  CloseDevice();
}

void TComPort::CloseDevice() {
  // The exclusive flag of a pseudo-terminal outlives our descriptor while the other side
  // stays open; the next open would fail. Clear it first. Closing releases the lock.
  if (FExclusive) ioctl(FHandle, TIOCNXCL);
  close(FHandle);
}

void TComPort::SendBytes(TxBuffer data, uint8_t count) {
  FReceiver.ResetRxPos();
  if (count > data.size()) throw EComPortError(PortWriteError(FPortName));
  const uint8_t* next = data.data();
  size_t left = count;
  while (left > 0) {
    const ssize_t written = write(FHandle, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) throw EComPortError(PortWriteError(FPortName));
    // The output queue is full: wait until the device takes more, and finish the write.
    struct pollfd pfd = {FHandle, POLLOUT, 0};
    const int ready = poll(&pfd, 1, kWriteStallMs);
    if (ready == 0 || (ready < 0 && errno != EINTR)) throw EComPortError(PortWriteError(FPortName));
  }
}

void TReadThread::CreateWakeEvent() {
  FWakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWakeEvent < 0) throw EComPortError(kReadEventError);
}

void TReadThread::CloseWakeEvent() { close(FWakeEvent); }

void TReadThread::Wake() {
  const uint64_t one = 1;
  // The event counts up and stays readable until read, so a wake is never lost.
  [[maybe_unused]] ssize_t ignored = write(FWakeEvent, &one, sizeof one);
}

TReadThread::Pass TReadThread::WaitAndRead() {
  struct pollfd pfd[2] = {{FHandle, POLLIN, 0}, {FWakeEvent, POLLIN, 0}};
  if (poll(pfd, 2, -1) < 0) {
    if (errno == EINTR || errno == EAGAIN) return Pass::kNothing;
    throw EComPortError(PortWaitError(FPortName));
  }
  // Woken to stop: leave without reading.
  if (pfd[1].revents != 0) return Pass::kStop;
  // A device that is gone (adapter pulled out, far end of a pseudo-terminal closed) reports
  // this again at once, forever: end rather than spin.
  if (pfd[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Pass::kStop;
  if (!(pfd[0].revents & POLLIN)) return Pass::kNothing;
  int queued = 0;
  if (ioctl(FHandle, FIONREAD, &queued) != 0) throw EComPortError(PortClearError(FPortName));
  // With nothing reported queued the read still runs: it tells an end of file (0) from a
  // wake that found nothing (EAGAIN).
  const size_t want = queued > 0 ? std::min(static_cast<size_t>(queued), kBufferSize) : kBufferSize;
  const ssize_t got = read(FHandle, FBuffer, want);
  if (got > 0) {
    FBytesRead = static_cast<size_t>(got);
    return Pass::kRead;
  }
  if (got == 0) return Pass::kStop;
  if (errno == EAGAIN || errno == EINTR) return Pass::kNothing;
  throw EComPortError(PortReadError(FPortName));
}

}  // namespace kront
