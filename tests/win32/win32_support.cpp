/*
 * Implements the Windows test helpers: port names taken from the environment, a check for Wine, a
 * blocking far end of the serial line, and process-wide counts of threads, handles and CPU time.
 * WinLinkTest::SetUp opens the far end and records the thread and handle counts as a baseline.
 * TearDown closes the port under test, waits through ReadersDownTo for its reader threads to end
 * while running pending hand-overs, and then compares the handle count with that baseline.
 */
#include "win32_support.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kront::testing {

std::string PortFromEnv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives "", which SetUp treats as ports the runner did not prepare.
  return value ? value : "";
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // The wine_get_version export of ntdll is what tells Wine apart from Windows.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FarEnd::FarEnd(const std::string& path) {
  handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the far end " + path);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // GetCommState fills the other fields from the driver, so only the line format below is
  // overwritten: 115200, 8N1, binary, with no XON/XOFF, error character or null stripping.
  GetCommState(handle_, &dcb);
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutX = dcb.fInX = dcb.fErrorChar = dcb.fNull = FALSE;
  if (!SetCommState(handle_, &dcb)) throw std::runtime_error("cannot set up the far end " + path);
  // Drops bytes left over from an earlier test.
  Purge();
}

FarEnd::~FarEnd() { CloseHandle(handle_); }

void FarEnd::SetReadTimeout(std::chrono::milliseconds limit) const {
  COMMTIMEOUTS t{};
  // With the interval and multiplier left at zero, ReadFile returns once the requested bytes
  // arrive or this many milliseconds pass.
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(limit.count());
  SetCommTimeouts(handle_, &t);
}

void FarEnd::Write(const Bytes& bytes) const {
  DWORD written = 0;
  // A short write counts as a failure, just as a failed call does.
  if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    throw std::runtime_error("write at the far end failed");
}

Bytes FarEnd::Read(size_t n) const {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    // The whole read has one deadline, and each pass waits only for the time left: if 300 ms
    // remain, the next ReadFile waits at most 300 ms.
    SetReadTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()));
    uint8_t buf[1024];
    DWORD r = 0;
    if (!ReadFile(handle_, buf, static_cast<DWORD>(std::min(sizeof buf, n - got.size())), &r,
                  nullptr))
      break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

bool FarEnd::Silent(std::chrono::milliseconds quiet) const {
  SetReadTimeout(quiet);
  uint8_t b = 0;
  DWORD r = 0;
  // A success with zero bytes means the quiet time passed; a byte that does arrive is consumed.
  return ReadFile(handle_, &b, 1, &r, nullptr) && r == 0;
}

void FarEnd::Purge() const { PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR); }

// Threads that this program started (the main thread and the readers): those whose start
// address lies in the program's own image. Wine's helper threads start in its own libraries
// and come and go on their own time, so they are not counted.
int CountThreads() {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  constexpr int kThreadQuerySetWin32StartAddress = 9;
  const auto image = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  // The PE header gives the size of the executable's own image, so image up to image_end is the
  // range that start addresses are checked against.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const uint8_t* image_end = image + nt->OptionalHeader.SizeOfImage;

  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // -1 means threads could not be counted at all.
  if (snap == INVALID_HANDLE_VALUE || !query) return -1;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
    // The snapshot lists the threads of every process in the system.
    if (e.th32OwnerProcessID != GetCurrentProcessId()) continue;
    const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, e.th32ThreadID);
    if (!thread) continue;  // ended meanwhile
    const uint8_t* start = nullptr;
    // A nonzero status from the query leaves the thread uncounted.
    if (query(thread, kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) == 0 &&
        start >= image && start < image_end)
      ++n;
    CloseHandle(thread);
  }
  CloseHandle(snap);
  return n;
}

int CountHandles() {
  DWORD n = 0;
  GetProcessHandleCount(GetCurrentProcess(), &n);
  return static_cast<int>(n);
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    // FILETIME counts 100 ns units, so 15,000,000 units give 1.5 s.
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

void WinLinkTest::SetUp() {
  path = PortFromEnv("KRONT_TEST_PORT");
  const std::string far_path = PortFromEnv("KRONT_TEST_FAR");
  ASSERT_FALSE(path.empty() || far_path.empty())
      << "run through tests/win32/wine_run, which prepares the ports";
  far_end = std::make_unique<FarEnd>(far_path);
  // GoogleTest starts a watcher thread of its own at the first trace: let that happen before
  // the count.
  { SCOPED_TRACE("before the count"); }
  threads_before_ = CountThreads();
  handles_before_ = CountHandles();
}

void WinLinkTest::TearDown() {
  // The port is closed first, so that its reader threads can end before they are counted.
  port.reset();
  EXPECT_TRUE(ReadersDownTo(0)) << "a reader thread did not end";
  EXPECT_EQ(CountHandles(), handles_before_) << "a handle was left open";
}

std::unique_ptr<kront::TComPort> WinLinkTest::Open(int32_t baud) {
  return std::make_unique<kront::TComPort>(path, baud, receiver, handover);
}

void WinLinkTest::QueueBeforeOpen(const std::string& text) {
  // Bytes that reach the port while nobody has it open, after it has been open once.
  port = Open();
  port.reset();
  // Waits for the reader to end, so that the bytes written next reach the port while nobody holds
  // it.
  ASSERT_TRUE(ReadersDownTo(0));
  far_end->Write(text);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(100));  // a late one would only make the test pass
}

bool WinLinkTest::ReadersDownTo(int extra) {
  // Readers are the threads above the SetUp baseline; hand-overs are run while waiting, so a
  // reader that is held up handing data over can still finish.
  return RunHandOversUntil(handover, [&] { return CountThreads() <= threads_before_ + extra; });
}

}  // namespace kront::testing
