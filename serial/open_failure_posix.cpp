// Why a device did not open, for the person at the machine (POSIX side).

#include "open_failure_posix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kront {
namespace {

namespace fs = std::filesystem;

// strerror_r comes in a GNU form that returns the text and a POSIX one that fills the buffer.
[[maybe_unused]] std::string StrerrorResult(const char* text, const char*) { return text; }
[[maybe_unused]] std::string StrerrorResult(int failed, const char* buffer) {
  return failed == 0 ? buffer : "";
}

// What the system says for `err` (in the language of the process's locale).
std::string SystemText(int err) {
  char buffer[256] = {};
  const std::string text = StrerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
  return text.empty() ? "error " + std::to_string(err) : text;
}

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  char buffer[16384];
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// "name (PID n)" for a process, or empty when it is gone.
std::string DescribeProcess(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  if (!std::getline(comm, name)) return {};
  return name + " (PID " + pid + ")";
}

bool IsPid(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Holders of the advisory lock on the file `st` describes, from /proc/locks, whose lines read
// "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF" (the device of the file system in hex, the
// inode in decimal); a waiter's line has "->" after the number.
std::vector<std::string> LockHolders(const struct stat& st) {
  std::ostringstream key;
  key << std::hex;
  key.fill('0');
  key.width(2);
  key << major(st.st_dev) << ':';
  key.width(2);
  key << minor(st.st_dev) << ':' << std::dec << st.st_ino;

  std::vector<std::string> holders;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, advisory, mode, pid, file;
    if (!(fields >> number >> type) || type == "->") continue;
    if (!(fields >> advisory >> mode >> pid >> file)) continue;
    if (type != "FLOCK" || file != key.str() || !IsPid(pid) || pid == "0") continue;
    const std::string holder = DescribeProcess(pid);
    if (!holder.empty()) holders.push_back(holder);
  }
  return holders;
}

// Processes with a descriptor open on the device `st` describes, from /proc/*/fd. Processes
// whose descriptors this one may not look at are passed over.
std::vector<std::string> OpenHolders(const struct stat& st) {
  std::vector<std::string> holders;
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename();
    if (!IsPid(pid)) continue;
    std::error_code fd_ec;
    for (fs::directory_iterator fd(proc->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end;
         fd.increment(fd_ec)) {
      struct stat target {};
      if (stat(fd->path().c_str(), &target) != 0) continue;
      const bool same = S_ISCHR(st.st_mode)
                            ? S_ISCHR(target.st_mode) && target.st_rdev == st.st_rdev
                            : target.st_dev == st.st_dev && target.st_ino == st.st_ino;
      if (!same) continue;
      const std::string holder = DescribeProcess(pid);
      if (!holder.empty()) holders.push_back(holder);
      break;
    }
  }
  return holders;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// No access: name the group that has it, and how to join it.
std::string NoAccess(const std::string& path, int err) {
  std::string text = open_failure::Reason(path, open_failure::kNoAccess, SystemText(err));
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return text;
  const bool group_may = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (group_may && st.st_gid != 0) {
    const std::string group = GroupName(st.st_gid);
    return text + " Порт доступен группе " + group +
           ": добавьте в неё пользователя (sudo usermod -aG " + group + " " + UserName(geteuid()) +
           ") и войдите в систему заново.";
  }
  if ((st.st_mode & (S_IROTH | S_IWOTH)) == 0)
    return text + " Порт доступен только пользователю " + UserName(st.st_uid) + ".";
  return text;
}

std::string InUse(const std::string& path, bool lock_failed) {
  const std::vector<std::string> holders = DeviceHolders(path, lock_failed);
  if (holders.empty()) return path + ": " + open_failure::kInUse + ".";
  return path + ": " + open_failure::kInUse + ": " + Joined(holders) + ".";
}

}  // namespace

std::vector<std::string> DeviceHolders(const std::string& path, bool lock_only) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return lock_only ? LockHolders(st) : OpenHolders(st);
}

std::string OpenFailureReason(const std::string& path, OpenStep step, SystemError err) {
  switch (step) {
    case OpenStep::kLock: return InUse(path, /*lock_failed=*/true);
    case OpenStep::kSetup:
      if (err == ENOTTY)
        return open_failure::Reason(path, open_failure::kNotSerial, SystemText(err));
      return open_failure::Reason(path, open_failure::kSetupFailed, SystemText(err));
    case OpenStep::kPurge:
      return open_failure::Reason(path, open_failure::kPurgeFailed, SystemText(err));
    case OpenStep::kOpen: break;
  }
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return open_failure::Reason(path, open_failure::kNoDevice, SystemText(err),
                                  open_failure::kNoDeviceHint);
    case EACCES:
    case EPERM: return NoAccess(path, err);
    case EBUSY: return InUse(path, /*lock_failed=*/false);
    default: return open_failure::Reason(path, open_failure::kOpenFailed, SystemText(err));
  }
}

}  // namespace kront
