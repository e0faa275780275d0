#include "exchange_steps.h"

#include "cups_job.h"

namespace kront {

void ExchangeSteps::OnStep(const StepOutcome& step) {
  if (step.step == "open") {
    if (!pending_message_.empty()) {
      job_.PortNotOpened(pending_message_);
    } else {
      next_line_ = next_line_.value_or(0);
    }
  } else if (step.step == "line" && step.print_line) {
    job_.LineAnswered(*step.print_line, step.file_line, step.part, step.code, step.text);
    next_line_ = *step.print_line + 1;
  } else if (step.step == "timeout") {
    job_.NoAnswer(step.print_line, step.file_line, step.reply_awaited, step.text);
  } else if (step.step == "busy") {
    job_.Busy();
  } else if (step.step == "enq" || step.step == "error") {
    job_.Failed(step.print_line ? step.print_line : next_line_, step.text);
  }
  pending_message_.clear();
  // A stopped job sends nothing more; a cancelled one stops after the line that was in flight.
  if (job_.stopped() || cancel_requested_) host_.Interrupt();
}

void ExchangeSteps::OnCancel() {
  // The exchange's own flag: a print line's frame has gone out and awaits its answer.
  if (!host_.exchange().flag_stroka) host_.Interrupt();
}

}  // namespace kront
