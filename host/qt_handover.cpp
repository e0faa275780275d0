#include "qt_handover.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <stdexcept>

namespace kront {

namespace {
constexpr char kQuitting[] = "The application is quitting: received bytes are not handed over";
}

// One request of a reader. The reader's work stays on the reader's stack, so the main thread
// may run it only while the reader still waits: a job is started or cancelled exactly once,
// under the hand-over's lock.
struct QtHandOver::Job {
  enum class State { kPending, kRunning, kDone, kCancelled };
  const std::function<void()>* work;
  State state = State::kPending;
  std::exception_ptr error;
};

QtHandOver::QtHandOver(QObject* parent) : QObject(parent) {
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &QtHandOver::Shutdown);
}

QtHandOver::~QtHandOver() {
  Shutdown();
  // Readers released by the shut-down still leave through this object's lock: let them.
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [this] { return waiting_ == 0; });
}

void QtHandOver::Shutdown() {
  std::lock_guard<std::mutex> lock(lock_);
  shut_down_ = true;
  changed_.notify_all();
}

void QtHandOver::Synchronize(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = &work;
  std::unique_lock<std::mutex> lock(lock_);
  if (shut_down_) throw std::runtime_error(kQuitting);
  ++waiting_;
  QMetaObject::invokeMethod(
      this, [this, job] { Run(job); }, Qt::QueuedConnection);
  changed_.wait(lock, [&] {
    return job->state == Job::State::kDone || (shut_down_ && job->state == Job::State::kPending);
  });
  --waiting_;
  changed_.notify_all();
  if (job->state == Job::State::kPending) {
    job->state = Job::State::kCancelled;
    throw std::runtime_error(kQuitting);
  }
  if (job->error) std::rethrow_exception(job->error);
}

void QtHandOver::Run(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (job->state != Job::State::kPending) return;  // the reader gave up: its work is gone
    job->state = Job::State::kRunning;
  }
  std::exception_ptr error;
  try {
    (*job->work)();
  } catch (...) {
    // Never let an exception cross the event loop: it goes back to the reader.
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(lock_);
  job->error = error;
  job->state = Job::State::kDone;
  changed_.notify_all();
}

}  // namespace kront
