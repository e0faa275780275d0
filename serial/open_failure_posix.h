#pragma once
// Why a device did not open, in words for the person at the machine: the device tried, what
// the system said and, where it helps, what to do (join the group that owns the device, close
// the program that holds it). Built when the opening fails, so the scan of /proc costs nothing
// on the way that works.

#include <string>
#include <vector>

namespace kront {

// The step of the opening that failed.
enum class OpenStep {
  kOpen,   // open() itself, or the exclusive flag
  kLock,   // the exclusive advisory lock: another user holds it
  kSetup,  // the line settings
  kPurge,  // emptying the queues
};

// The reason for the failure of `step` on `path` with the system's error `err`.
std::string OpenFailureReason(const std::string& path, OpenStep step, int err);

// The processes that hold `path` open ("name (PID n)"), as far as /proc lets this process
// see them. With `lock_only`, only those holding its advisory lock.
std::vector<std::string> DeviceHolders(const std::string& path, bool lock_only);

}  // namespace kront
