#pragma once
// The command line of kront-emu.

#include <optional>
#include <stdexcept>
#include <string>

#include "protocol.h"

namespace kront::emu {

struct Options {
  RegisterConfig reg;
  std::string link;       // symbolic link to the slave device
  std::string tape;       // what was printed, UTF-8
  std::string settings;   // the program's line settings, rewritten after every message
  std::string log;        // every read and write with a timestamp
  std::string receipt;    // the receipt as an SVG picture, rewritten after every command
  bool pace = false;      // every byte takes its wire time at the speed the program set
  unsigned print_ms = 0;  // the time to print one line (or feed one), before the reply
  unsigned chunk = 0;     // send answers in pieces of this many bytes (0: whole)
  unsigned pause_ms = 0;  // between the pieces
  std::optional<unsigned> late_lrc_ms;   // send a reply's check byte this much later
  std::optional<unsigned> silent_after;  // answer nothing once this many frames came
  std::optional<unsigned> hangup_after;  // hang up at the first message after this many frames
  unsigned flood = 0;                    // answer the first message with this many random bytes
  unsigned seed = 1;                     // of the random bytes
  bool help = false;
  bool version = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; throws UsageError naming the bad one.
Options ParseOptions(int argc, const char* const* argv);

// The text of --help.
extern const char kHelpText[];

}  // namespace kront::emu
