#pragma once
// The serial link: one open port (TComPort) and its reader thread (TReadThread).
//
// The port writes from the main thread; its reader sleeps until bytes arrive, reads what is
// queued (at most 600 bytes at once) and hands each chunk to the main thread through the
// host's HandOver, blocking until the receiver has taken it. Destroying the port closes the
// device before it returns and never waits for a reader that is parked in a hand-over.
//
// This header is the same on every platform; each platform supplies one source file
// (ComPort_posix.cpp, ComPort_win32.cpp) with the device calls.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link.h"

namespace kront {

#ifdef _WIN32
using PortHandle = void*;  // HANDLE
#else
using PortHandle = int;     // file descriptor
#endif

// The texts of the link's failures.
inline constexpr char kPortConnectError[] = "Ошибка подключения  COM порта";
std::string PortStateError(const std::string& name);  // reading or writing the line settings
std::string PortPurgeError(const std::string& name);  // emptying the queues
std::string PortMaskError(const std::string& name);   // choosing the events to wait for
std::string PortWaitError(const std::string& name);   // waiting for the device
std::string PortClearError(const std::string& name);  // asking how much is queued
std::string PortReadError(const std::string& name);   // reading
std::string PortWriteError(const std::string& name);  // writing
inline constexpr char kWriteEventError[] = "Error creating write event";
inline constexpr char kReadEventError[] = "Error creating read event";

class TComPort;

// The reader of one port. It owns its wake-up event and releases itself when its loop ends;
// the port holds a reference only to stop it.
class TReadThread : public std::enable_shared_from_this<TReadThread> {
  struct Private {};

 public:
  // The most bytes read and handed over at once.
  static constexpr size_t kBufferSize = 600;

  // Creates the reader of a fully configured port and starts its thread.
  static std::shared_ptr<TReadThread> StartReader(TComPort& port);

  TReadThread(Private, TComPort& port);
  ~TReadThread();
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // Asks the reader to stop and wakes it. Returns once the reader has left its device calls
  // for good (a short wait at most); never waits for a reader parked in a hand-over. After
  // this the reader touches neither the device nor the port again.
  void Terminate();
  bool Terminated() const;

  // From now on reader threads are kept to be joined by JoinAll, instead of detached (for a
  // program that closes its ports and then waits for its readers before it exits).
  static void KeepThreads();
  // Waits up to `limit` for every reader thread to end and joins the kept ones; for the end
  // of the process, once every port is closed and the hand-over shut down. True when all
  // had ended.
  static bool JoinAll(std::chrono::milliseconds limit);

 private:
  enum class Pass { kRead, kNothing, kStop };

  void Execute();
  void DeliverBytes();
  // Marks the reader as inside its device calls; false once it has been asked to stop.
  bool EnterDevice();
  void LeaveDevice();

  // Platform side: the wake-up event, and one wait on the device that reads what is queued.
  void CreateWakeEvent();
  void CloseWakeEvent();
  void Wake();
  Pass WaitAndRead();

  const PortHandle FHandle;     // the port's device, valid while the reader is inside it
  const std::string FPortName;  // for the messages
  Receiver& FReceiver;
  HandOver& FHandOver;
  PortHandle FWakeEvent;
#ifdef _WIN32
  struct Io;  // the read event and the overlapped record of the wait and the read
  Io* FIo = nullptr;
#endif

  uint8_t FBuffer[kBufferSize] = {};
  size_t FBytesRead = 0;

  mutable std::mutex FLock;
  std::condition_variable FLeftDevice;
  bool FTerminated = false;
  bool FInDevice = false;
};

// An open serial port. Construction opens the device exclusively, sets raw 8N1 at `baud`,
// empties both queues and starts the reader; any failure throws and leaves nothing open.
class TComPort final : public Link {
 public:
  TComPort(std::string device_path, int32_t baud, Receiver& receiver, HandOver& handover);
  ~TComPort() override;
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // Resets the receiver's position, then writes the first `count` bytes. A write the driver
  // takes only in part is finished; a refused or stalled write throws EComPortError.
  void SendBytes(TxBuffer data, uint8_t count) override;

  const std::string FPortName;  // the device path actually opened

 private:
  friend class TReadThread;

  void CloseDevice();

  PortHandle FHandle;
#ifdef _WIN32
  struct WriteIo;  // the write event, the overlapped record and the bytes of the last write
  std::unique_ptr<WriteIo> FWrite;
#else
  bool FExclusive = false;  // we set the device's exclusive flag and must clear it again
#endif
  Receiver& FReceiver;
  HandOver& FHandOver;
  std::shared_ptr<TReadThread> FReader;
};

}  // namespace kront
