// The platform-neutral half of the serial link: the failure texts and the reader's loop with
// its stop protocol. The device calls live in one file per platform.

#include "ComPort.h"

#include <thread>

namespace kront {

std::string PortStateError(const std::string& name) { return "Error setting port " + name + " state"; }
std::string PortPurgeError(const std::string& name) { return "Error purging port " + name; }
std::string PortMaskError(const std::string& name) { return "Error setting port " + name + " mask"; }
std::string PortWaitError(const std::string& name) { return "Error waiting port " + name + " event"; }
std::string PortClearError(const std::string& name) { return "Error clearing port " + name; }
std::string PortReadError(const std::string& name) { return "Error reading port " + name; }
std::string PortWriteError(const std::string& name) { return "Error writing port " + name; }

TReadThread::TReadThread(Private, TComPort& port)
    : FHandle(port.FHandle),
      FPortName(port.FPortName),
      FReceiver(port.FReceiver),
      FHandOver(port.FHandOver) {
  CreateWakeEvent();
}

TReadThread::~TReadThread() { CloseWakeEvent(); }

std::shared_ptr<TReadThread> TReadThread::StartReader(TComPort& port) {
  auto reader = std::make_shared<TReadThread>(Private{}, port);
  // The thread keeps its own reference, so the reader lives until its loop ends even when
  // the port is gone; it then releases itself.
  std::thread([self = reader] { self->Execute(); }).detach();
  return reader;
}

bool TReadThread::EnterDevice() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FTerminated) return false;
  FInDevice = true;
  return true;
}

void TReadThread::LeaveDevice() {
  std::lock_guard<std::mutex> lock(FLock);
  FInDevice = false;
  FLeftDevice.notify_all();
}

void TReadThread::Terminate() {
  std::unique_lock<std::mutex> lock(FLock);
  FTerminated = true;
  if (!FInDevice) return;  // parked in a hand-over, between passes, or ended: nothing to wait for
  Wake();
  FLeftDevice.wait(lock, [this] { return !FInDevice; });
}

bool TReadThread::Terminated() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FTerminated;
}

void TReadThread::Execute() {
  try {
    // Whether it is asked to stop is looked at before every pass, under the same lock that
    // Terminate takes: once the port has been closed, the reader never enters the device
    // again, whatever the descriptor number now belongs to.
    while (EnterDevice()) {
      Pass pass;
      try {
        pass = WaitAndRead();
      } catch (...) {
        LeaveDevice();
        throw;
      }
      LeaveDevice();
      if (pass == Pass::kStop) break;
      // Bytes read before a close are still handed over once.
      if (pass == Pass::kRead) FHandOver.Synchronize([this] { DeliverBytes(); });
    }
  } catch (...) {
    // A device failure, or a failure carried back from the hand-over, ends the reader
    // silently; the exchange then ends by its time-out.
  }
}

void TReadThread::DeliverBytes() { FReceiver.DeliverBytes(FBuffer, FBytesRead); }

}  // namespace kront
