#pragma once
// What the exchange tells its host: one report when a step ends and one when an operation
// ends. Hosts take their results from these reports (what to show, what to print, the exit
// status) and never look into the exchange's working state. Plain C++, no Qt, so that any
// host (the window, the command line, a print backend, the tests) can read them.

#include <optional>
#include <string>

namespace kront {

// The operations of the register, one per button of the window.
enum class Operation { kCheck, kState, kFeed, kCut, kPrint, kTest };

// The name of an operation as the command line and its JSON output call it.
const char* OperationName(Operation op);

enum class Step {
  kOpen,   // the link was opened for the operation (or could not be: kPortFailed)
  kLink,   // the answer to the link check's ENQ
  kEnq,    // the answer to a print job's ENQ: busy (asked again), or a wrong byte
  kReply,  // the reply to a single command (state, feed, cut)
  kLine,   // the reply to a print line
  kEnd,    // the operation ended; the report sums it up
};

// The name of a step: "open", "link", "enq", "reply", "line", "end".
const char* StepName(Step step);

// Why a step or an operation ended.
enum class Why {
  kDone,            // as asked: a reply with code 00, NAK to the link check, every line sent
  kErrorCode,       // a reply carried an error code other than 00
  kWrongAnswer,     // the link check or a print job's ENQ was answered by another byte than NAK
  kBusy,            // a print job's ENQ was answered with ACK: asked again after a pause
  kNoAnswer,        // no answer within three ticks of Timer1
  kHangUp,          // the link went away (the device was unplugged, the far end closed)
  kReplaced,        // another operation was started
  kStopped,         // the host stopped it (an interrupt, a deadline)
  kPortFailed,      // the link did not open
  kNothingToPrint,  // the print job's text had no line
};

// The name of a reason, as the command line's JSON output gives it ("done", "error-code",
// "no-answer", …).
const char* WhyName(Why why);

// The full state report's fields as shown after their labels.
struct StateFields {
  std::string mode, submode, date, time, serial;
};

struct Report {
  Operation operation = Operation::kCheck;
  Step step = Step::kOpen;
  Why why = Why::kDone;
  // The error code of the reply (0 … 255); -1 when the step completed no reply.
  int code = -1;
  // The first byte that answered an ENQ (kLink, kEnq); -1 for none.
  int answer = -1;
  // Print jobs: the line the step was about (from 1; 0 for none), the job's line count as
  // the host gave it at that step, and how many lines the register has answered so far.
  // For kEnd, the line that was due when the job ended.
  int line = 0;
  int line_count = 0;
  int lines_sent = 0;
  // The completed reply as hex text: the byte in front of its STX (00 when none), then the
  // frame without its check byte; empty when the step completed none.
  std::string reply;
  // A line refused as busy (code 50h) that goes again after the readiness check.
  bool again = false;
  // What status panel 1 shows for the step: the step's own text; for kEnd the text the
  // operation ends with (for a print job that failed or stopped early, which line and how
  // many went out).
  std::string text;
  // Why the link failed (kPortFailed, kHangUp), in words for the person at the machine.
  std::string reason;
  // The full state request's reply, decoded.
  std::optional<StateFields> state;

  // kEnd of a print job: the first line that failed (from 1; 0 when none), why, and its
  // error code (-1 when it carried none). A job stopped before its last line counts the
  // line it stopped at as failed when nothing failed before.
  int failed_line = 0;
  Why failed_why = Why::kDone;
  int failed_code = -1;
  std::string failed_text;  // what status panel 1 showed for it
  // kEnd: the job stopped before its last line.
  bool stopped_early = false;
};

}  // namespace kront
