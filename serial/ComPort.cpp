// The platform-neutral half of the serial link: the failure texts and the reader's loop with
// its stop protocol. The device calls live in one file per platform.

#include "ComPort.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// Every reader thread started, so that the process can wait for them before it exits (a
// thread still running at exit is cut off wherever it is). Threads that have ended are
// joined whenever a new one starts, so the list stays short.
struct ReaderThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_readers_lock;
std::condition_variable g_reader_ended;
// Never destroyed: a program that does not call JoinAll leaves its last readers to the end
// of the process, as detached threads would be.
std::vector<ReaderThread>& g_readers = *new std::vector<ReaderThread>;

void JoinEnded(std::vector<ReaderThread>& readers) {
  for (auto it = readers.begin(); it != readers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = readers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::shared_ptr<TReadThread> TReadThread::StartReader(TComPort& port) {
  auto reader = std::make_shared<TReadThread>(Private{}, port);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The thread keeps its own reference, so the reader lives until its loop ends even when
  // the port is gone; it then releases itself and says it has ended.
  std::thread thread([self = reader, done]() mutable {
    self->Execute();
    self.reset();
    {
      std::lock_guard<std::mutex> lock(g_readers_lock);
      done->store(true);
    }
    g_reader_ended.notify_all();
  });
  std::lock_guard<std::mutex> lock(g_readers_lock);
  JoinEnded(g_readers);
  g_readers.push_back({std::move(thread), std::move(done)});
  return reader;
}

bool TReadThread::JoinAll(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(g_readers_lock);
  const bool all = g_reader_ended.wait_for(lock, limit, [] {
    for (const ReaderThread& r : g_readers) {
      if (!r.done->load()) return false;
    }
    return true;
  });
  JoinEnded(g_readers);
  // A reader that is still inside a hand-over nobody serves is left to the process's end.
  for (ReaderThread& r : g_readers) r.thread.detach();
  g_readers.clear();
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
