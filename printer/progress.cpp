/*
 * Keeps a job's next copy and line in a one-line text file, so a rerun of the backend can resume
 * where it stopped. Load falls back to the start unless the stored document value equals the one
 * given to the constructor. Save writes a complete new file beside the old one and renames it
 * over, so the file holds either the old line or the new one. ProgressPath and ProgressDir choose
 * where the file lives.
 */
#include "progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kront {

ProgressFile::ProgressFile(std::string path, int64_t document)
    : path_(std::move(path)), document_(document) {}

Progress ProgressFile::Load() const {
  Progress p;
  std::FILE* f = std::fopen(path_.c_str(), "r");
  if (!f) return p;
  long long document = 0;
  int copy = 0, line = 0;
  // All three fields must parse and the document must match; a negative copy or line counts as no
  // file at all.
  if (std::fscanf(f, "kront-progress 1 document=%lld copy=%d line=%d", &document, &copy, &line) ==
          3 &&
      document == document_ && copy >= 0 && line >= 0) {
    p = {copy, line};
  }
  std::fclose(f);
  return p;
}

bool ProgressFile::Save(const Progress& p) {
  const std::string temp = path_ + ".new";
  // O_TRUNC overwrites a .new file left by an earlier failed save.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char text[128];
  const int n = std::snprintf(text, sizeof text, "kront-progress 1 document=%lld copy=%d line=%d\n",
                              static_cast<long long>(document_), p.copy, p.line);
  // fsync: a power cut must not leave an older position behind, which would print again.
  const bool ok = ::write(fd, text, n) == n && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the temporary file is removed and the previous progress stays as it was.
  if (!ok || std::rename(temp.c_str(), path_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void ProgressFile::Remove() { ::unlink(path_.c_str()); }

std::string ProgressPath(const std::string& dir, const std::string& printer,
                         const std::string& job_id) {
  std::string name;
  for (const char c : printer)
    name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  std::string job;
  for (const char c : job_id) job += std::isdigit(static_cast<unsigned char>(c)) ? c : '_';
  return dir + "/" + name + "-" + job + ".progress";
}

std::string ProgressDir() {
  if (const char* cache = std::getenv("CUPS_CACHEDIR"); cache && *cache) {
    const std::string dir = std::string(cache) + "/kront";
    // An existing folder is used as it is; if it cannot be made, TMPDIR is tried next.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return dir;
  }
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

}  // namespace kront
