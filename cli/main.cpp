// kront-cli: one operation of the register per run, from a terminal or a script.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ComPort.h"
#include "cli_host.h"
#include "console.h"
#include "port_opener.h"
#include "ports.h"
#include "print_source.h"
#include "qt_handover.h"
#include "settings_store.h"
#include "trace_link.h"

namespace {

using kront::Operation;

// The commands: name, operation of the register (none for one that does not use it),
// arguments, what it does, how many arguments it takes.
struct Command {
  const char* name;
  std::optional<Operation> op;
  const char* args;
  const char* help;
  int min_args, max_args;
};

constexpr Command kCommands[] = {
    {"check", Operation::kCheck, "", "the link check", 0, 0},
    {"state", Operation::kState, "", "the full state request and its report", 0, 0},
    {"feed", Operation::kFeed, "[N]", "feed the tape by N lines (1 to 30, default 5)", 0, 1},
    {"cut", Operation::kCut, "", "cut the receipt", 0, 0},
    {"print", Operation::kPrint, "FILE",
     "print a text file (\"-\": standard input), one print\n"
     "                command per line; a line too long for one is wrapped",
     1, 1},
    {"test", Operation::kTest, "", "print the built-in test text", 0, 0},
    {"ports", std::nullopt, "", "list the serial devices present (path, tab, name)", 0, 0},
};

constexpr char kExitStatus[] =
    "Exit status: 0 every step answered with error code 00; 1 the register answered\n"
    "otherwise or there was nothing to print; 2 bad usage, unreadable file, port not\n"
    "opened or output not written; 3 no answer, or --timeout ran out; 130 interrupted\n"
    "(Ctrl-C), 129 the session lost (SIGHUP), 143 ended (SIGTERM).";

struct Options {
  std::optional<std::string> device;
  std::optional<std::string> port;
  std::optional<std::string> speed;
  Operation op = Operation::kCheck;
  bool list_ports = false;  // the ports command instead of an operation
  int feed_lines = 5;
  std::string file;
  kront::InputEncoding encoding = kront::InputEncoding::kAuto;
  std::optional<std::chrono::milliseconds> timeout;
  std::chrono::milliseconds busy_timeout = kront::kDefaultBusyLimit;
  bool json = false;
  std::optional<std::string> trace;
};

[[noreturn]] void UsageError(const QString& message) {
  std::fprintf(stderr, "kront-cli: %s\nTry 'kront-cli --help' for more information.\n",
               message.toLocal8Bit().constData());
  std::exit(kront::kExitUsage);
}

QString Description() {
  QString text = "One operation of the register per run.\n\nCommands:\n";
  for (const Command& c : kCommands) {
    const QString head = QString("  %1 %2").arg(c.name, c.args);
    text += head.leftJustified(16) + c.help + "\n";
  }
  text += "\nWithout --device and --port the stored port and speed are used, like the window.\n";
  return text + kExitStatus;
}

bool KnownSpeed(const std::string& text) {
  return kront::BaudRateFor(text) != 115200 || text == "115200";
}

Options ParseArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(Description());
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption device("device", "The serial device to use.", "PATH");
  const QCommandLineOption port("port", kront::SettingsStore::PortHelp(),
                                kront::SettingsStore::PortValueName());
  const QCommandLineOption speed(
      "speed",
      "Speed in bits per second: 2400, 4800, 9600, 14400, 19200, 38400, 56000, "
      "57600 or 115200.",
      "BPS");
  const QCommandLineOption encoding(
      "encoding",
      "Encoding of the file to print: auto (the encoding a byte order mark names, "
      "UTF-8 or UTF-16; else UTF-8 if the file is valid UTF-8 and not plain ASCII, "
      "else Windows-1251), cp1251 or utf-8. Default: auto.",
      "NAME", "auto");
  const QCommandLineOption timeout(
      "timeout", "End the whole run after SECONDS (exit status 3, the port closed).", "SECONDS");
  const QCommandLineOption busy_timeout(
      "busy-timeout",
      "Give up when the register stays busy (it answers ENQ with ACK) for "
      "SECONDS (exit status 3). Default: 30.",
      "SECONDS");
  const QCommandLineOption json("json", "Print one JSON object a line for every step.");
  const QCommandLineOption trace(
      "trace",
      "Append every byte written and read, in hex with a time stamp, to FILE "
      "(\"-\": standard error).",
      "FILE");
  parser.addOptions({device, port, speed, encoding, timeout, busy_timeout, json, trace});
  parser.addPositionalArgument("command", "The operation, see above.", "COMMAND [ARG]");

  if (!parser.parse(arguments)) UsageError(parser.errorText());
  // --help-all adds Qt's own options; QCommandLineParser prints that text itself.
  if (parser.isSet("help-all")) parser.process(arguments);
  if (parser.isSet("help")) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kront::kExitUsage);
  }
  if (parser.isSet("version")) {
    std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                qPrintable(QCoreApplication::applicationVersion()));
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kront::kExitUsage);
  }

  Options o;
  if (parser.isSet(device)) o.device = parser.value(device).toStdString();
  if (parser.isSet(port)) o.port = parser.value(port).toStdString();
  if (o.device && o.port) UsageError("give --device or --port, not both");
  if (o.port && (o.port->empty() || o.port->front() != '/')) {
    // A port number, or a port named as Windows names it ("COM15"), must name a port: never
    // wrap a number onto another device.
    try {
      const int32_t n = kront::StrToInt(kront::PortNumberText(*o.port));
      if (n < 1 || n > 255) throw kront::PortNumberError(*o.port);
    } catch (const std::exception& e) {
      UsageError(QString::fromStdString(std::string("--port: ") + e.what()));
    }
  }
  if (parser.isSet(speed)) {
    o.speed = parser.value(speed).toStdString();
    if (!KnownSpeed(*o.speed)) UsageError("unknown speed " + parser.value(speed));
  }
  const QString enc = parser.value(encoding);
  if (enc == "auto") {
    o.encoding = kront::InputEncoding::kAuto;
  } else if (enc == "cp1251") {
    o.encoding = kront::InputEncoding::kCp1251;
  } else if (enc == "utf-8") {
    o.encoding = kront::InputEncoding::kUtf8;
  } else {
    UsageError("unknown encoding " + enc + " (auto, cp1251 or utf-8)");
  }
  // A number of seconds greater than 0, in milliseconds.
  auto seconds_of = [&](const QCommandLineOption& option) {
    bool ok = false;
    const double seconds = parser.value(option).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
      UsageError("--" + option.names().constFirst() +
                 " takes a number of seconds greater than 0, not " + parser.value(option));
    }
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
  };
  if (parser.isSet(timeout)) o.timeout = seconds_of(timeout);
  if (parser.isSet(busy_timeout)) o.busy_timeout = seconds_of(busy_timeout);
  o.json = parser.isSet(json);
  if (parser.isSet(trace)) o.trace = parser.value(trace).toStdString();

  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) UsageError("no command given");
  const QString& name = positional.front();
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (name == c.name) command = &c;
  }
  if (!command) UsageError("unknown command " + name);
  if (command->op) {
    o.op = *command->op;
  } else {
    o.list_ports = true;
  }
  const QStringList rest = positional.mid(1);
  if (rest.size() > command->max_args) UsageError("too many arguments for " + name);
  if (rest.size() < command->min_args) UsageError(name + " needs " + command->args);
  if (o.op == Operation::kPrint) o.file = rest[0].toLocal8Bit().toStdString();
  if (o.op == Operation::kFeed && !rest.empty()) {
    const std::string n = rest[0].toStdString();
    const bool digits = !n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789") == n.npos;
    o.feed_lines = digits ? std::stoi(n) : 0;
    if (o.feed_lines < 1 || o.feed_lines > 30)
      UsageError("feed takes 1 to 30 lines, not " + rest[0]);
  }
  return o;
}

// Runs `work` (reading the input, before the event loop where the host's deadline reaches)
// and ends the process with exit status 3 if it takes longer than `limit`: a pipe that
// stays open without a word must not outlast --timeout.
template <typename Work>
auto WithinDeadline(std::optional<std::chrono::milliseconds> limit, const std::string& json_end,
                    Work work) {
  if (!limit) return work();
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, *limit, [&] { return done; })) {
      std::fprintf(stderr, "kront-cli: no result within %g s (--timeout) while reading the input\n",
                   limit->count() / 1000.0);
      // With --json the run still ends with its end object.
      if (!json_end.empty()) std::printf("%s\n", json_end.c_str());
      std::fflush(stdout);
      std::_Exit(kront::kExitNoAnswer);
    }
  });
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_cv.notify_one();
    watchdog.join();
  };
  try {
    auto result = work();
    finish();
    return result;
  } catch (...) {
    finish();
    throw;
  }
}

// The device a link has open, as the trace names it.
std::string DeviceName(const kront::Link& link) {
  const auto* com = dynamic_cast<const kront::TComPort*>(&link);
  return com ? com->FPortName : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  kront::PrepareStandardStreams();
  QElapsedTimer run_time;
  run_time.start();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kront-cli");
  QCoreApplication::setApplicationVersion(KRONT_VERSION);
  const Options options = ParseArguments(QCoreApplication::arguments());
  if (options.list_ports) return kront::RunPortsCommand(stdout, stderr);

  std::unique_ptr<kront::PrintSource> source;
  if (options.op == Operation::kPrint) {
    try {
      const std::string deadline_end =
          options.json ? kront::JsonEndLine(options.op, kront::kExitNoAnswer, "deadline") : "";
      source = WithinDeadline(options.timeout, deadline_end, [&] {
        return std::make_unique<kront::PrintSource>(options.file, options.encoding, stderr);
      });
    } catch (const kront::InputError& e) {
      std::fprintf(stderr, "kront-cli: %s\n", e.what());
      if (options.json)
        std::printf("%s\n",
                    kront::JsonEndLine(options.op, kront::kExitUsage, "input-failed").c_str());
      return kront::kExitUsage;
    }
  }

  std::FILE* trace_file = nullptr;
  if (options.trace) {
    trace_file = *options.trace == "-" ? stderr : std::fopen(options.trace->c_str(), "a");
    if (!trace_file) {
      std::fprintf(stderr, "kront-cli: cannot write the trace %s: %s\n", options.trace->c_str(),
                   std::strerror(errno));
      if (options.json)
        std::printf("%s\n",
                    kront::JsonEndLine(options.op, kront::kExitUsage, "trace-failed").c_str());
      return kront::kExitUsage;
    }
  }
  kront::Trace trace(trace_file);

  kront::SettingsStore settings;
  kront::QtHandOver handover;
  kront::TReadThread::KeepThreads();  // joined before the exit
  // The trace, when asked for, records every opening of either kind and its bytes.
  auto watch_opener = [&](auto opener) {
    if (trace_file) opener = kront::TracingOpener(std::move(opener), trace, DeviceName);
    return opener;
  };
  // A port text that begins with "/" (--port PATH, a stored path) opens that device; --device
  // opens its device whatever the port text, and the trace names it by its path.
  const kront::DeviceOpener open_device = watch_opener(kront::MakeDeviceOpener(handover));
  kront::PortOpener open_port;
  if (options.device) {
    open_port = [open_device, path = *options.device](unsigned, int32_t baud,
                                                      kront::Receiver& receiver) {
      return open_device(path, baud, receiver);
    };
  } else {
    open_port = watch_opener(kront::MakePortOpener(settings, handover));
  }

  int status = kront::kExitOk;
  {
    // The host says why an opening failed on standard error.
    kront::CliHost host(std::move(open_port), open_device, stdout);
    kront::Exchange& ex = host.exchange();
    ex.operator_password = settings.OperatorPassword();
    ex.port_text = options.device ? "1"
                   : options.port ? *options.port
                                  : settings.Port("1").toStdString();
    ex.speed_text = options.speed ? *options.speed : settings.Speed("115200").toStdString();
    host.SetPrintSource(source.get());
    host.SetFeedLines(options.feed_lines);
    host.SetJson(options.json);
    host.SetBusyLimit(options.busy_timeout);
    if (trace_file) host.SetTrace(&trace);
    if (options.timeout) {
      // The deadline counts from the start of the program, reading the input included.
      host.SetDeadline(*options.timeout, std::chrono::milliseconds(run_time.elapsed()));
    }

    // Ctrl-C, a lost session or a request to end: the port is closed in order, after the
    // line in flight, on the event loop.
    const kront::ConsoleInterrupts interrupts([&](int s) {
      QMetaObject::invokeMethod(
          &host, [&host, s] { host.Interrupt(s); }, Qt::QueuedConnection);
    });

    bool done = false;
    host.Start(options.op, [&](int s) {
      status = s;
      done = true;
      app.exit(s);
    });
    if (!done) app.exec();
  }
  handover.Shutdown();
  // Every port is closed: let the readers leave before the process does.
  kront::TReadThread::JoinAll(std::chrono::seconds(2));
  if (trace_file && trace_file != stderr) std::fclose(trace_file);
  return status;
}
