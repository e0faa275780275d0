// The serial link on Windows: a COM port opened exclusively with overlapped I/O. The reader
// sleeps in WaitCommEvent (or on its wake-up event), asks ClearCommError how much is queued and
// reads it; writes go out through one overlapped record of the port.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ComPort.h"
#include "open_failure.h"

namespace kront {

namespace {

// How long a write may find the device taking nothing before it counts as refused, on top of
// the time the line needs for the bytes. Without flow control a write always drains.
constexpr DWORD kWriteStallMs = 1000;
// How long a reader that was asked to stop waits for the driver to end its cancelled wait.
// Drivers end a cancelled wait at once; the close of the device that follows ends it anyway.
constexpr DWORD kCancelWaitMs = 1000;
// After a wait that ended as aborted with nothing queued, the pause before the next one. Such
// waits are rare on Windows; a driver that ends every wait so (Wine does, on a device without
// modem lines) would otherwise keep the reader busy issuing waits.
constexpr DWORD kAbortedWaitPauseMs = 20;

HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

// The port's write: the bytes stay here until the device has taken them.
struct TComPort::WriteIo {
  OVERLAPPED overlapped{};
  HANDLE event = nullptr;
  uint8_t bytes[std::tuple_size<TxBuffer>::value] = {};
  DWORD count = 0;  // bytes of the write in progress
  DWORD done = 0;   // of them, taken by the device
  bool pending = false;
  DWORD stall_ms = kWriteStallMs;

  ~WriteIo() {
    if (event) CloseHandle(event);
  }

  // Starts writing bytes[done .. count-1]. False if the device refuses.
  bool Start(HANDLE device) {
    overlapped = {};
    overlapped.hEvent = event;
    pending = true;
    if (WriteFile(device, bytes + done, count - done, nullptr, &overlapped)) return true;
    if (GetLastError() == ERROR_IO_PENDING) return true;
    pending = false;
    return false;
  }

  // Waits until the write in progress is complete, finishing one the driver took only in
  // part. False if the device took nothing for too long, or refused the rest.
  bool Finish(HANDLE device) {
    while (pending) {
      if (WaitForSingleObject(event, stall_ms) != WAIT_OBJECT_0) return false;
      DWORD taken = 0;
      if (!GetOverlappedResult(device, &overlapped, &taken, FALSE)) {
        // A write that failed after it was accepted is not reported (the exchange ends by its
        // time-out); the record is free again.
        pending = false;
        return true;
      }
      pending = false;
      done += taken;
      if (taken == 0 || done >= count) return true;
      if (!Start(device)) return false;
    }
    return true;
  }
};

// The reader's wait and read share one overlapped record and its event.
struct TReadThread::Io {
  OVERLAPPED overlapped{};
  HANDLE event = nullptr;
  DWORD events = 0;          // what a wait reports; written by the device when the wait ends
  bool outstanding = false;  // an operation the device may still complete into this record

  OVERLAPPED* Start() {
    overlapped = {};
    overlapped.hEvent = event;
    ResetEvent(event);
    return &overlapped;
  }

  // Waits until the pending operation ends (true) or the reader is woken to stop (false). The
  // record, not the event, tells whether the operation has ended: an event can be set by an
  // operation that ended before (Wine does so now and then). On a wake the operation is ended
  // first: the mask change ends a pending WaitCommEvent, the cancel ends a read, and the record
  // is not left to the device if it lets go in time.
  bool Await(HANDLE device, HANDLE wake, const std::string& name) {
    HANDLE both[2] = {event, wake};
    outstanding = true;
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (which == WAIT_OBJECT_0) {
        if (!HasOverlappedIoCompleted(&overlapped)) {
          ResetEvent(event);
          // Ended between the look and the reset: its signal is gone, the record says so.
          if (!HasOverlappedIoCompleted(&overlapped)) continue;
        }
        outstanding = false;
        return true;
      }
      SetCommMask(device, 0);
      CancelIoEx(device, &overlapped);
      if (WaitForSingleObject(event, kCancelWaitMs) == WAIT_OBJECT_0 &&
          HasOverlappedIoCompleted(&overlapped))
        outstanding = false;
      if (which != WAIT_OBJECT_0 + 1) throw EComPortError(PortWaitError(name));
      return false;
    }
  }
};

TComPort::TComPort(std::string device_path, int32_t baud, Receiver& receiver, HandOver& handover)
    : FPortName(std::move(device_path)), FReceiver(receiver), FHandOver(handover) {
  // Each failure of the opening carries the system's reason along with its text.
  const auto failure = [this](const std::string& message, OpenStep step) {
    return EComPortError(message, OpenFailureReason(FPortName, step, GetLastError()));
  };
  FHandle = CreateFileA(FPortName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) throw failure(kPortConnectError, OpenStep::kOpen);
  try {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A speed of 0 or below is no speed (0 would hang the line up on some drivers).
    if (baud <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      throw failure(PortStateError(FPortName), OpenStep::kSetup);
    }
    if (!GetCommState(FHandle, &dcb)) throw failure(PortStateError(FPortName), OpenStep::kSetup);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // A driver may report software flow control or character replacement on; either would
    // stop the line at an XON/XOFF byte inside a frame or alter bytes, so both go off and
    // binary mode on. The handshake lines and hardware flow control stay as the driver has them.
    dcb.fBinary = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    if (!SetCommState(FHandle, &dcb)) throw failure(PortStateError(FPortName), OpenStep::kSetup);
    if (!PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_TXCLEAR))
      throw failure(PortPurgeError(FPortName), OpenStep::kPurge);
    if (!SetCommMask(FHandle, EV_RXCHAR)) throw failure(PortMaskError(FPortName), OpenStep::kSetup);
    FWrite = std::make_unique<WriteIo>();
    FWrite->event = NewEvent();
    if (!FWrite->event) throw EComPortError(kWriteEventError);
    // Ten bits a byte on the line, for the largest write, in whole milliseconds.
    FWrite->stall_ms +=
        static_cast<DWORD>(sizeof FWrite->bytes * 10 * 1000 / static_cast<DWORD>(baud) + 1);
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
  // The last write (often the acknowledgement of the reply that ends the operation) goes out
  // before the close. One that the device does not take in time is cancelled; if the driver
  // does not even let go of its record then, the record is left to it rather than freed.
  if (FWrite && !FWrite->Finish(FHandle)) {
    CancelIoEx(FHandle, &FWrite->overlapped);
    if (WaitForSingleObject(FWrite->event, kCancelWaitMs) != WAIT_OBJECT_0) (void)FWrite.release();
  }
  CloseHandle(FHandle);
  FWrite.reset();
}

void TComPort::SendBytes(TxBuffer data, uint8_t count) {
  FReceiver.ResetRxPos();
  if (count > data.size()) throw EComPortError(PortWriteError(FPortName));
  if (count == 0) return;
  // One write at a time through the port's record: the previous one is finished first (at
  // once, normally: the register answers a message only after it has been sent), so writes
  // reach the line in the order of the calls and no record is reused while the device owns it.
  if (!FWrite->Finish(FHandle)) throw EComPortError(PortWriteError(FPortName));
  std::memcpy(FWrite->bytes, data.data(), count);
  FWrite->count = count;
  FWrite->done = 0;
  if (!FWrite->Start(FHandle)) throw EComPortError(PortWriteError(FPortName));
}

void TReadThread::CreateWakeEvent() {
  FIo = new Io;
  FIo->event = NewEvent();
  FWakeEvent = NewEvent();
  if (!FIo->event || !FWakeEvent) {
    CloseWakeEvent();
    throw EComPortError(kReadEventError);
  }
}

void TReadThread::CloseWakeEvent() {
  if (!FIo) return;
  // A cancelled operation that the driver had not ended when the reader left ends with the
  // close of the device, which has happened by the time the reader is released. A driver that
  // does not let go of it even then keeps its record and event: they are left to it rather
  // than freed under it, and the reader is not held for ever.
  if (FIo->outstanding && FIo->event &&
      WaitForSingleObject(FIo->event, kCancelWaitMs) != WAIT_OBJECT_0) {
    if (FWakeEvent) CloseHandle(FWakeEvent);
    FWakeEvent = nullptr;
    FIo = nullptr;
    return;
  }
  if (FIo->event) CloseHandle(FIo->event);
  if (FWakeEvent) CloseHandle(FWakeEvent);
  delete FIo;
  FIo = nullptr;
}

void TReadThread::Wake() {
  // The event stays set, so a reader that is just about to start its wait sees it too.
  SetEvent(FWakeEvent);
}

TReadThread::Pass TReadThread::WaitAndRead() {
  Io& io = *FIo;
  bool aborted = false;
  if (!WaitCommEvent(FHandle, &io.events, io.Start())) {
    if (GetLastError() != ERROR_IO_PENDING) throw EComPortError(PortWaitError(FPortName));
    if (!io.Await(FHandle, FWakeEvent, FPortName)) return Pass::kStop;
    DWORD unused = 0;
    // A wait can end as aborted with nobody stopping the reader (a mask change, a driver that
    // ends its waits so): it counts as a wake like any other, and the next pass waits again.
    // A device that is gone fails the status query below, which ends the reader.
    if (!GetOverlappedResult(FHandle, &io.overlapped, &unused, FALSE)) {
      if (GetLastError() != ERROR_OPERATION_ABORTED) throw EComPortError(PortWaitError(FPortName));
      aborted = true;
    }
  }
  COMSTAT status{};
  DWORD line_errors = 0;  // framing, parity, overrun, break: cleared and ignored
  if (!ClearCommError(FHandle, &line_errors, &status))
    throw EComPortError(PortClearError(FPortName));
  const DWORD want = std::min<DWORD>(status.cbInQue, kBufferSize);
  if (want == 0) {
    // Bytes that come meanwhile stay queued and end the next wait at once; a stop ends the pause.
    if (aborted && WaitForSingleObject(FWakeEvent, kAbortedWaitPauseMs) == WAIT_OBJECT_0)
      return Pass::kStop;
    return Pass::kNothing;
  }
  DWORD got = 0;
  if (!ReadFile(FHandle, FBuffer, want, nullptr, io.Start())) {
    if (GetLastError() != ERROR_IO_PENDING) throw EComPortError(PortReadError(FPortName));
    // The bytes are already queued, so the read ends at once, but a driver may still report
    // it pending: wait for it rather than lose the bytes.
    if (!io.Await(FHandle, FWakeEvent, FPortName)) return Pass::kStop;
  }
  if (!GetOverlappedResult(FHandle, &io.overlapped, &got, FALSE))
    throw EComPortError(PortReadError(FPortName));
  FBytesRead = got;
  return got > 0 ? Pass::kRead : Pass::kNothing;
}

}  // namespace kront
