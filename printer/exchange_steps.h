#pragma once
// The one place where the backend reads what the exchange reports: it turns the reports of a
// print job into what the job came to (CupsJob), stops the exchange when the job must stop,
// and lets a cancelled job end only when no print line can be in flight.

#include <optional>
#include <string>

#include "cli_host.h"
#include "report.h"

namespace kront {

class CupsJob;
class PrintSource;

class ExchangeSteps {
 public:
  // The job's reports count its lines from 1 at print line `first` (from 0) of `source`.
  ExchangeSteps(CliHost& host, CupsJob& job, PrintSource& source, int first,
                const bool& cancel_requested)
      : host_(host),
        job_(job),
        source_(source),
        first_(first),
        cancel_requested_(cancel_requested) {}

  void OnReport(const Report& report);
  // CUPS asked the job to stop. A print line may be on its way or awaiting its answer from
  // the readiness check on: the job then stops at the next report, when that line has been
  // answered (or not), so that what was printed is known. While the register is busy no line
  // goes out: the job stops at once.
  void OnCancel();
  // The print line due next, counted from the source's start.
  std::optional<int> next_line() const { return next_line_; }

 private:
  void StopSoon();

  CliHost& host_;
  CupsJob& job_;
  PrintSource& source_;
  int first_;
  const bool& cancel_requested_;
  std::optional<int> next_line_;
  bool waiting_busy_ = false;  // the last report said the register was busy
};

}  // namespace kront
