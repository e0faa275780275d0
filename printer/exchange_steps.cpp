#include "exchange_steps.h"

#include <QTimer>

#include "cups_job.h"
#include "print_source.h"

namespace kront {
namespace {

std::string Hex2(int code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(code >> 4) & 0x0F], kDigits[code & 0x0F]};
}

}  // namespace

void ExchangeSteps::OnReport(const Report& r) {
  if (r.step == Step::kEnd) return;  // the run's exit status tells main.cpp how it ended
  waiting_busy_ = false;
  // The report's line (from 1 within this run) as a print line of the whole source.
  std::optional<int> line;
  int64_t file_line = 0;
  int part = 1;
  if (r.line > 0) {
    line = first_ + r.line - 1;
    const PrintLine& p = source_.Line(*line);
    file_line = p.file_line;
    part = p.part;
  }
  if (r.why == Why::kNoAnswer || r.why == Why::kHangUp) {
    // A line's frame that went out may have printed; an unanswered ENQ sent none.
    std::string text = r.text;
    if (!r.reason.empty()) text += " (" + r.reason + ")";
    job_.NoAnswer(line, file_line, r.step == Step::kLine, text);
  } else if (r.step == Step::kOpen) {
    if (r.why == Why::kPortFailed) {
      job_.PortNotOpened(r.reason.empty() ? r.text : r.reason);
    } else {
      next_line_ = next_line_.value_or(first_);
    }
  } else if (r.step == Step::kLine && line) {
    // A line refused with 50h (still printing) goes again after the readiness check: it is
    // neither printed nor failed yet.
    if (!r.again) {
      job_.LineAnswered(*line, file_line, part, Hex2(r.code), r.text);
      next_line_ = *line + 1;
    }
  } else if (r.step == Step::kEnq && r.why == Why::kBusy) {
    waiting_busy_ = true;
    job_.Busy();
  } else if (r.step == Step::kEnq) {
    job_.Failed(line ? line : next_line_, r.text);
  }
  // A stopped job sends nothing more; a cancelled one stops now that its line was answered.
  if (job_.stopped() || cancel_requested_) StopSoon();
}

void ExchangeSteps::OnCancel() {
  if (waiting_busy_) StopSoon();
}

void ExchangeSteps::StopSoon() {
  // Not from inside the exchange's own report: once it has returned.
  QTimer::singleShot(0, &host_, [this] { host_.Interrupt(); });
}

}  // namespace kront
