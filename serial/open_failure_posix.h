#pragma once
// Why a device did not open, POSIX side (OpenFailureReason in open_failure.h): the device
// tried, what the system said and, where it helps, what to do (join the group that owns the
// device, close the program that holds it). Built when the opening fails, so the scan of /proc
// costs nothing on the way that works.

#include <string>
#include <vector>

#include "open_failure.h"

namespace kront {

// The processes that hold `path` open ("name (PID n)"), as far as /proc lets this process
// see them. With `lock_only`, only those holding its advisory lock.
std::vector<std::string> DeviceHolders(const std::string& path, bool lock_only);

}  // namespace kront
