#pragma once
// The one place where the backend reads how the exchange's steps ended: it turns the command
// line host's step outcomes into what the print job came to (CupsJob), stops the exchange
// when the job must stop, and knows whether a print line is in flight when CUPS cancels.

#include <optional>
#include <string>

#include "cli_host.h"

namespace kront {

class CupsJob;

class ExchangeSteps {
 public:
  ExchangeSteps(CliHost& host, CupsJob& job, const bool& cancel_requested)
      : host_(host), job_(job), cancel_requested_(cancel_requested) {}

  void OnStep(const StepOutcome& step);
  // A message of the host: the reason a port did not open.
  void OnMessage(const std::string& text) { pending_message_ = text; }
  // CUPS asked the job to stop: stop now unless a print line awaits its answer, which then
  // ends the job.
  void OnCancel();
  // The print line due next, within the copy.
  std::optional<int> next_line() const { return next_line_; }

 private:
  CliHost& host_;
  CupsJob& job_;
  const bool& cancel_requested_;
  std::optional<int> next_line_;
  std::string pending_message_;
};

}  // namespace kront
