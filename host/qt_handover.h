#pragma once
// The hand-over of the Qt hosts: runs a reader's work on the main thread's event loop and
// blocks the reader until it has run. Create it on the main thread, after the application
// object (it listens for the application quitting), and keep it alive as long as ports may be
// open.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "link.h"

namespace kront {

class QtHandOver : public QObject, public HandOver {
  Q_OBJECT

 public:
  explicit QtHandOver(QObject* parent = nullptr);
  ~QtHandOver() override;

  // Called from a reader: queues `work` onto the main thread and waits until it has run;
  // an exception thrown by the work is rethrown here. Called on the main thread, runs the
  // work at once. Once the application is quitting, work that has not started is never run
  // and Synchronize throws instead of waiting for an event loop that is gone.
  void Synchronize(const std::function<void()>& work) override;

  // Stops all hand-overs: the waiting ones and every later one throw. Connected to the
  // application's aboutToQuit; the destructor calls it too.
  void Shutdown();

 private:
  struct Job;
  void Run(const std::shared_ptr<Job>& job);

  std::mutex lock_;
  std::condition_variable changed_;
  bool shut_down_ = false;
  int waiting_ = 0;  // readers inside Synchronize
};

}  // namespace kront
