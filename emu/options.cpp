/*
 * Turns the command line into an Options value. Each argument is matched against a fixed set of
 * names. Its value, taken either after '=' or from the next argument, is checked by one of the
 * small parsers in the anonymous namespace before it is stored. Every malformed, unknown or
 * out-of-range argument throws UsageError with a message naming it, so a returned Options holds
 * only values that passed their checks. A repeated option overwrites the earlier one, except
 * --error, whose rules accumulate in the order given.
 */
#include "options.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace kront::emu {

// Kept as a raw string literal, so its line breaks and column alignment appear exactly as written.
// The option names and defaults in it are not derived from the parser below and must be kept in
// step with it by hand.
const char kHelpText[] = R"(Usage: kront-emu [OPTION]...
A virtual fiscal register on a pseudo-terminal. Prints the path of its device as the first line
of standard output, then answers the register's byte protocol on it until SIGINT or SIGTERM.

It answers ENQ with NAK. It checks every command frame: a wrong check byte gets NAK alone (the
frame is dropped; so is a frame too short to hold a command code); an unknown command gets
error 37, a known command with a wrong LEN error 09, a wrong password error 4F. Every other frame
gets ACK and a reply frame: the full state (11), the cut (25), the feed (29) and both print-line
commands (17, 12). Replies to 25, 29, 17 and 12 carry one data byte 01; the state reply has
LEN 28h. A reply keeps its shape whatever its error code. Bytes before STX are skipped; the
program's ACK after a reply needs no answer.

Device:
  --link PATH          make a symbolic link PATH to the device (an existing symbolic link is
                       replaced, any other file is left alone and the start fails); it is
                       removed at exit if it still points to this device

State reply fields:
  --mode HH            mode byte, hexadecimal (default 04)
  --submode HH         submode byte, hexadecimal (default 00)
  --date DD.MM.YY      day, month, year bytes, each decimal 0..255 (default: the host's date)
  --time HH:MM         hours and minutes bytes, each decimal 0..255 (default: the host's time)
  --serial N           serial number, decimal 32-bit (default 123456)
  --password N         the operator password frames must carry, decimal 32-bit (default 7319)

Records (the tape and the log are opened once at start, for appending):
  --tape FILE          append what is printed, UTF-8, written at once per command:
                         a print line (17, 12)  its text up to the first 00h byte, decoded from
                                                Windows-1251, as one line (CR and LF in it
                                                show as the symbols ␍ and ␊)
                         a cut (25)             the line "✂------------------------"
                         a feed of N lines (29) N lines "·"
                       A frame answered with an error code prints nothing.
  --settings FILE      after every ENQ or frame received, and before answering it, replace
                       FILE with one line of the line settings the program left on the device:
                         speed=115200 csize=8 parenb=0 cstopb=0 raw=1
                       raw=1: no ICANON, ECHO, ISIG, IEXTEN, OPOST, ICRNL, INLCR, IGNCR,
                       ISTRIP, IXON, IXOFF
  --receipt FILE.svg   replace FILE.svg after every command, before answering it, with a
                       picture of the paper tape: the printed lines in a fixed-width font
                       (36 characters across, a 12h line's 19 characters over the same
                       width), feeds as blank lines, a cut as a cut edge; the latest 1000
                       lines are kept
  --log FILE           append one line per read and per write on the device:
                         T_us rx|tx HH HH ...
                       T_us is CLOCK_MONOTONIC in microseconds, taken when the read or
                       the write returned

Line timing:
  --pace               every byte, both ways, takes its wire time at the speed the program
                       set on the device (10 bits a byte: 1.04 ms at 9600, 86.8 us at
                       115200): what the program writes is taken in only as fast as a real
                       line carries it, and answers go out byte by byte at that rate
  --print-ms N         the register needs N ms to print a line (and to feed one): the
                       answer to a print line, or to a feed of K lines, goes out N (K * N) ms
                       after its command arrived

Faults for tests:
  --error CMD=CODE[@N] put error CODE (hex) into the reply to command CMD (hex): every time,
                       or only in the Nth frame of that command (counting from 1 the frames
                       with a correct check byte). Repeatable; the first rule that matches
                       wins; errors the register raises itself come first
  --enq-ack N          answer the first N ENQs with ACK, later ones as usual
  --enq-byte HH        answer ENQ with this byte instead of NAK
  --enq-silent         never answer ENQ
  --stale-tail N       send, in front of every reply, the last N bytes of the reply before
                       it (of the first reply, of itself), at most all but its ACK and STX:
                       the tail of a reply that began before the program reopened the port
  --bad-lrc N          give the first N replies a wrong check byte (its bits inverted)
  --chunk N            send every answer in writes of at most N bytes ...
  --pause MS           ... with MS milliseconds between them
  --late-lrc MS        send a reply's last byte, its check byte, MS milliseconds after the rest
  --silent-after N     once N frames have come, answer nothing more (ENQ included)
  --hangup-after N     once N frames have come, close the device at the next ENQ or frame,
                       without answering it: the program's side sees a hang-up; then exit
  --flood N            answer the first ENQ or frame with N random bytes instead
  --seed S             seed of the random bytes (default 1)

  -h, --help           show this text
  --version            show the version

A frame that stops in the middle for 500 ms or more is dropped, as a real register's receive
time-out drops it, so that the next client is heard.

Exit status: 0 after SIGINT, SIGTERM, SIGHUP or a hang-up by --hangup-after; 1 when the
device or a file cannot be set up or the device fails; 2 on bad usage.
)";

namespace {

// Decimal unsigned number that fits in `max`.
unsigned long long Decimal(std::string_view text, unsigned long long max, const std::string& what) {
  unsigned long long v = 0;
  // from_chars for an unsigned type rejects a leading sign or space, so "-1", "+5" and " 5" all
  // fail here. A number too big for unsigned long long sets ec to result_out_of_range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Empty text, text with no digits, trailing characters such as "12a" (end stops at 'a') and
  // values above max (for example "256" with max 255) are all usage errors rather than being
  // truncated.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v > max) {
    throw UsageError("bad " + what + ": \"" + std::string(text) + "\"");
  }
  return v;
}

// One byte written as one or two hexadecimal digits.
uint8_t HexByte(std::string_view text, const std::string& what) {
  unsigned v = 0;
  // Base 16 accepts upper- and lower-case digits but no "0x" prefix: "0x" parses only the 0 and
  // then fails the end check.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  // The two-digit limit keeps v at most FFh, so the cast below cannot lose bits. "04", "4" and
  // "4f" pass; "004" fails.
  if (text.empty() || text.size() > 2 || ec != std::errc{} || end != text.data() + text.size()) {
    throw UsageError("bad " + what + ": \"" + std::string(text) + "\"");
  }
  return static_cast<uint8_t>(v);
}

// N decimal byte values separated by `sep`, as in "15.03.25" or "09:05".
template <size_t N>
std::array<uint8_t, N> ByteFields(std::string_view text, char sep, const std::string& what) {
  // A copy of the whole input is kept because text is cut down field by field while the error
  // messages quote the original.
  const std::string whole(text);
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    const bool last = i + 1 == N;
    const size_t cut = last ? text.size() : text.find(sep);
    if (cut == std::string_view::npos) throw UsageError("bad " + what + ": \"" + whole + "\"");
    // Each field must be decimal 0..255, so an empty field, as in "15..25", also fails.
    out[i] =
        static_cast<uint8_t>(Decimal(text.substr(0, cut), 255, what + " \"" + whole + "\", field"));
    // For "15.03.25", "15" is taken and 3 characters are dropped, then "03" and 3 more; the last
    // field "25" is the whole rest.
    text.remove_prefix(last ? cut : cut + 1);
  }
  return out;
}

// "CMD=CODE" or "CMD=CODE@N".
ErrorRule ParseErrorRule(std::string_view text) {
  // For example, "25=4F@2" gives cmd 25h, code 4Fh and nth 2, while "25=4F" leaves nth at its
  // default.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) throw UsageError("bad --error: \"" + std::string(text) + "\"");
  ErrorRule rule;
  rule.cmd = HexByte(text.substr(0, eq), "--error command");
  std::string_view rest = text.substr(eq + 1);
  const size_t at = rest.find('@');
  // With no '@', at is npos, so substr takes the whole rest as the code.
  rule.code = HexByte(rest.substr(0, at), "--error code");
  if (at != std::string_view::npos) {
    rule.nth = static_cast<unsigned>(
        Decimal(rest.substr(at + 1), std::numeric_limits<unsigned>::max(), "--error frame number"));
    // Zero is refused because InjectedError treats nth 0 as matching every frame of the command,
    // so an explicit @0 would otherwise mean that.
    if (rule.nth == 0) throw UsageError("bad --error frame number: frames count from 1");
  }
  return rule;
}

}  // namespace

// Every one of the argc strings is read as an option, starting at argv[0]; nothing is skipped
// here.
Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  constexpr auto kU32 = std::numeric_limits<uint32_t>::max();
  constexpr auto kUnsigned = std::numeric_limits<unsigned>::max();
  std::vector<std::string_view> args(argv, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::string_view value;
    bool has_value = false;
    // Only "--" options can carry "=value"; "-h=1" is not split and ends up as an unknown option.
    // The split is at the first '=', so "--tape=a=b" names the file "a=b".
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const std::string opt(name);
    // When no '=' value was given, this consumes the next argument whatever it looks like. So
    // "--tape --pace" makes the tape file "--pace", and --pace is not seen as a flag. An '=' value
    // may be empty; path options accept that, while the numeric parsers reject it.
    auto arg = [&]() -> std::string_view {
      if (has_value) return value;
      if (i + 1 >= args.size()) throw UsageError(opt + " needs a value");
      return args[++i];
    };
    // Values are bounded by unsigned's range, so a larger number is a usage error rather than a
    // wrap-around.
    auto count = [&] { return static_cast<unsigned>(Decimal(arg(), kUnsigned, opt)); };

    // A matched flag is set before the takes_value check below; this is harmless because a throw
    // discards the whole Options. The message for an unknown option quotes the whole argument,
    // "=value" included.
    if (name == "--help" || name == "-h")
      o.help = true;
    else if (name == "--version")
      o.version = true;
    else if (name == "--link")
      o.link = arg();
    else if (name == "--tape")
      o.tape = arg();
    else if (name == "--settings")
      o.settings = arg();
    else if (name == "--log")
      o.log = arg();
    else if (name == "--receipt")
      o.receipt = arg();
    else if (name == "--pace")
      o.pace = true;
    else if (name == "--print-ms")
      o.print_ms = count();
    else if (name == "--mode")
      o.reg.state.mode = HexByte(arg(), opt);
    else if (name == "--submode")
      o.reg.state.submode = HexByte(arg(), opt);
    else if (name == "--date")
      o.reg.state.date = ByteFields<3>(arg(), '.', opt);
    else if (name == "--time")
      o.reg.state.time = ByteFields<2>(arg(), ':', opt);
    else if (name == "--serial")
      o.reg.state.serial = static_cast<uint32_t>(Decimal(arg(), kU32, opt));
    else if (name == "--password")
      o.reg.password = static_cast<uint32_t>(Decimal(arg(), kU32, opt));
    else if (name == "--error")
      o.reg.errors.push_back(ParseErrorRule(arg()));
    else if (name == "--enq-ack")
      o.reg.enq_ack = count();
    else if (name == "--enq-byte")
      o.reg.enq_answer = HexByte(arg(), opt);
    else if (name == "--enq-silent")
      o.reg.enq_silent = true;
    else if (name == "--stale-tail")
      o.reg.stale_tail = count();
    else if (name == "--bad-lrc")
      o.reg.bad_lrc = count();
    else if (name == "--chunk")
      o.chunk = count();
    else if (name == "--pause")
      o.pause_ms = count();
    else if (name == "--late-lrc")
      o.late_lrc_ms = count();
    else if (name == "--silent-after")
      o.silent_after = count();
    else if (name == "--hangup-after")
      o.hangup_after = count();
    else if (name == "--flood")
      o.flood = count();
    else if (name == "--seed")
      o.seed = count();
    else
      throw UsageError("unknown option \"" + std::string(args[i]) + "\"");

    // The check runs after dispatch, so an unknown name is reported as unknown first. The list
    // must name exactly the options above that read no value; a flag left out would accept
    // "--flag=x" and ignore x.
    const bool takes_value = name != "--help" && name != "-h" && name != "--version" &&
                             name != "--enq-silent" && name != "--pace";
    if (has_value && !takes_value) throw UsageError(opt + " takes no value");
  }
  return o;
}

}  // namespace kront::emu
