// The platform-neutral half of the serial link: the failure texts and the reader's loop with
// its stop protocol. The device calls live in one file per platform.

#include "ComPort.h"

#include <chrono>
#include <thread>
#include <vector>

namespace kront {

std::string PortStateError(const std::string& name) {
  return "Error setting port " + name + " state";
}
std::string PortPurgeError(const std::string& name) { return "Error purging port " + name; }
std::string PortMaskError(const std::string& name) {
  return "Error setting port " + name + " mask";
}
std::string PortWaitError(const std::string& name) {
  return "Error waiting port " + name + " event";
}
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

namespace {

// How many reader threads are running, so that a process can wait for them before it exits
// (a thread still running at exit is cut off wherever it is), and, once KeepThreads was
// called, the threads themselves, to be joined. Never destroyed: a program that does not wait
// leaves its last readers to the end of the process, and they still use it then.
struct Readers {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
  bool keep = false;
  std::vector<std::thread> threads;
};
Readers& g_readers = *new Readers;

}  // namespace

std::shared_ptr<TReadThread> TReadThread::StartReader(TComPort& port) {
  auto reader = std::make_shared<TReadThread>(Private{}, port);
  std::lock_guard<std::mutex> lock(g_readers.lock);
  // The thread keeps its own reference, so the reader lives until its loop ends even when
  // the port is gone; it then releases itself and says it has ended, as its last act.
  std::thread thread([self = reader]() mutable {
    self->Execute();
    self.reset();
    std::lock_guard<std::mutex> lock(g_readers.lock);
    --g_readers.running;
    g_readers.ended.notify_all();
  });
  ++g_readers.running;
  if (g_readers.keep) {
    g_readers.threads.push_back(std::move(thread));
  } else {
    thread.detach();
  }
  return reader;
}

void TReadThread::KeepThreads() {
  std::lock_guard<std::mutex> lock(g_readers.lock);
  g_readers.keep = true;
}

bool TReadThread::JoinAll(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_readers.lock);
  const bool all = g_readers.ended.wait_for(lock, limit, [] { return g_readers.running == 0; });
  std::vector<std::thread> threads = std::move(g_readers.threads);
  g_readers.threads.clear();
  lock.unlock();
  // Each has ended or is about to: join it. One still inside a hand-over nobody serves is
  // left to the end of the process.
  for (std::thread& t : threads) all ? t.join() : t.detach();
  return all;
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
  std::string lost;  // why the device went away by itself, if it did
  try {
    // Whether it is asked to stop is looked at before every pass, under the same lock that
    // Terminate takes: once the port has been closed, the reader never enters the device
    // again, whatever the descriptor number now belongs to.
    while (EnterDevice()) {
      Pass pass;
      try {
        pass = WaitAndRead();
      } catch (const std::exception& e) {
        LeaveDevice();
        if (!Terminated()) lost = e.what();
        break;
      } catch (...) {
        LeaveDevice();
        throw;
      }
      LeaveDevice();
      if (pass == Pass::kStop) {
        if (!Terminated()) {
          lost = "Связь с устройством " + FPortName +
                 " прервана: устройство отключено или другая сторона закрыла линию.";
        }
        break;
      }
      // Bytes read before a close are still handed over once.
      if (pass == Pass::kRead) FHandOver.Synchronize([this] { DeliverBytes(); });
    }
  } catch (...) {
    // A failure carried back from the hand-over ends the reader silently; the exchange then
    // ends by its time-out.
  }
  if (lost.empty()) return;
  // The device is gone: the exchange hears of it at once, unless it closed the port itself
  // in the meantime (looked at again on the main thread, where the port is closed).
  try {
    FHandOver.Synchronize([this, &lost] {
      if (!Terminated()) FReceiver.LinkLost(lost);
    });
  } catch (...) {
  }
}

void TReadThread::DeliverBytes() { FReceiver.DeliverBytes(FBuffer, FBytesRead); }

}  // namespace kront
