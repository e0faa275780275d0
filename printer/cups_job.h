#pragma once
// One print job as the backend tells CUPS about it: what each line came to, the printer's
// state reasons (STATE:), the job's status text in Russian (INFO:), the log (ERROR:), the
// pages (PAGE:), where the job stands (kept in a ProgressFile) and the exit status that
// makes CUPS retry, hold or finish the job. Plain C++, no Qt: the host feeds it what the
// exchange reports, and tests feed it by hand.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "progress.h"

namespace kront {

// The exit statuses of a CUPS backend (backend(7)).
enum BackendStatus {
  kBackendOk = 0,
  kBackendFailed = 1,
  kBackendHold = 3,
  kBackendStop = 4,
  kBackendCancel = 5,
  kBackendRetry = 6,
};

class CupsJob {
 public:
  // Messages go to `cups` (the backend's standard error, which CUPS reads); `progress`
  // keeps the position between runs (may be null: nothing kept).
  CupsJob(std::FILE* cups, ProgressFile* progress, int copies);

  // Where this run begins: what an earlier run of the same job printed already.
  Progress start() const { return start_; }

  // --- What the exchange reported, in the order it happened ---
  void CopyStarted(int copy);
  // The port did not open; `reason` says why (busy, missing, no access).
  void PortNotOpened(const std::string& reason);
  // Print line `line` (from 0 within the copy; `file_line` and `part` where it came from)
  // was answered with error code `code`, `text` being its Russian error text.
  void LineAnswered(int line, int64_t file_line, int part, const std::string& code,
                    const std::string& text);
  // The register did not answer; `line` is the line due, `frame_sent` whether it had
  // already been sent (the register may have printed it).
  void NoAnswer(std::optional<int> line, int64_t file_line, bool frame_sent,
                const std::string& text);
  // Something other than an answer ended the step: a byte other than NAK or ACK to ENQ, a
  // failed write, a hang-up.
  void Failed(std::optional<int> line, const std::string& text);
  // The register answered ENQ with ACK: it is still busy and is asked again.
  void Busy();
  // CUPS asked the job to stop (SIGTERM): the line in flight was finished.
  void Cancelled(std::optional<int> next_line);
  // The copy printed to its end.
  void CopyDone(int copy, int lines);

  // Where the job stands now: the next line to send.
  Progress position() const { return position_; }
  // True when the job stopped before anything was printed and may be tried again.
  bool may_retry() const { return exit_status_ == kBackendRetry; }
  // Tries the job again (after may_retry()): the reason is said again only if it changes.
  void Retry();

  // True once the job stopped (failed, held, cancelled): no more copies.
  bool stopped() const { return exit_status_.has_value(); }
  // What the backend exits with: kBackendOk when every copy printed.
  int ExitStatus() const;

 private:
  void Stop(int status, const std::string& info, const std::string& error);
  void Say(const char* prefix, const std::string& text);
  void Save(int line);
  std::string Where(int line, int64_t file_line) const;

  std::FILE* cups_;
  ProgressFile* progress_;
  int copies_;
  Progress start_;
  Progress position_;
  std::string last_error_;  // the ERROR line said for the last attempt
  int copy_ = 0;
  int printed_ = 0;        // lines this run printed, all copies
  bool answered_ = false;  // the register answered in this run
  bool busy_said_ = false;
  std::optional<int> exit_status_;
};

// The error codes of a line that say the paper is out: no receipt tape, no control tape.
bool IsPaperOut(const std::string& code);

}  // namespace kront
