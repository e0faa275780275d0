// The Qt hand-over: work runs on the main thread while the reader waits, failures come back to
// the reader, and a quitting application never leaves a reader waiting.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "link.h"
#include "qt_handover.h"

namespace {

using namespace std::chrono_literals;
using kront::QtHandOver;

// Runs Synchronize(work) on another thread; the result is what it threw ("" if nothing).
std::future<std::string> SynchronizeFromReader(QtHandOver& handover, std::function<void()> work) {
  return std::async(std::launch::async, [&handover, work = std::move(work)] {
    try {
      handover.Synchronize(work);
    } catch (const kront::EComPortError& e) {
      return std::string("EComPortError: ") + e.what();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return std::string();
  });
}

// Runs the main thread's events until `result` is ready (at most 5 s).
bool ProcessEventsUntilReady(std::future<std::string>& result) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (result.wait_for(1ms) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
  }
  return true;
}

TEST(QtHandOver, WorkRunsOnTheMainThreadAndItsFailureComesBackToTheReader) {
  QtHandOver handover;
  struct Case {
    const char* what;
    std::function<void()> work;
    std::string reader_sees;
  };
  bool on_main = false;
  const Case cases[] = {
      {"work that succeeds", [&] { on_main = QThread::currentThread() == qApp->thread(); }, ""},
      {"work that throws", [] { throw kront::EComPortError("Error writing port /dev/x"); },
       "EComPortError: Error writing port /dev/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = SynchronizeFromReader(handover, c.work);
    ASSERT_TRUE(ProcessEventsUntilReady(result));
    EXPECT_EQ(result.get(), c.reader_sees);
  }
  EXPECT_TRUE(on_main);
}

TEST(QtHandOver, OnTheMainThreadTheWorkRunsAtOnce) {
  QtHandOver handover;
  bool ran = false;
  handover.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(QtHandOver, AReaderWaitingAtShutDownIsReleasedAndItsWorkNeverRuns) {
  QtHandOver handover;
  std::atomic<bool> ran{false};
  auto result = SynchronizeFromReader(handover, [&] { ran = true; });
  std::this_thread::sleep_for(50ms);  // usually queued by now; either way it must not run
  handover.Shutdown();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the reader still waits";
  EXPECT_EQ(result.get().rfind("other: ", 0), 0u);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtHandOver, AfterTheApplicationQuitsAReaderDoesNotWait) {
  QtHandOver handover;
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  auto result = SynchronizeFromReader(handover, [] {});
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the reader still waits";
  EXPECT_NE(result.get(), "");
}

}  // namespace
