#pragma once
// Where a job stands, kept on disk between runs of the backend: CUPS runs the backend again
// from the start of the document when a held job is released or a job is retried, and the
// lines the register has already printed must not come out twice. Plain C++ and POSIX.

#include <cstdint>
#include <string>

namespace kront {

// The next print line to send: line `line` of copy `copy`, both from 0.
struct Progress {
  int copy = 0;
  int line = 0;
  bool operator==(const Progress&) const = default;
};

class ProgressFile {
 public:
  // `document` tells this job's document from another one that got the same job number (its
  // size, or -1 when it came on standard input).
  ProgressFile(std::string path, int64_t document);

  // Where the job stood; the start when nothing is stored or what is stored is another
  // document's.
  Progress Load() const;
  // Replaces the stored progress at once (a new file renamed over the old one). False when
  // it could not be written.
  bool Save(const Progress& progress);
  void Remove();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int64_t document_;
};

// The file for job `job_id` of queue `printer` in `dir`; the queue's name is kept to
// letters, digits, "-" and "_".
std::string ProgressPath(const std::string& dir, const std::string& printer,
                         const std::string& job_id);

// The folder for progress files: $CUPS_CACHEDIR/kront (kept across restarts of CUPS, unlike
// its temporary folder), else $TMPDIR, else /tmp. Created when missing; empty if it cannot be.
std::string ProgressDir();

}  // namespace kront
