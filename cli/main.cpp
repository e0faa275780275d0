// kront-cli: one operation of the register per run, from a terminal or a script.
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include "console_win32.h"
#endif

#include "ComPort.h"
#include "cli_host.h"
#include "port_opener.h"
#include "qt_handover.h"
#include "settings_store.h"
#include "text_lines.h"

namespace {

using kront::Operation;

constexpr char kUsage[] =
    "Usage: kront-cli [--device PATH | --port N] [--speed TEXT] COMMAND\n"
    "Commands:\n"
    "  check          the link check\n"
    "  state          the full state request and its report\n"
    "  feed [N]       feed the tape by N lines (1 to 30, default 5)\n"
    "  cut            cut the receipt\n"
    "  print FILE     print a Windows-1251 text file, one print command per line\n"
    "  test           print the built-in test text\n"
    "Options:\n"
    "  --device PATH  the serial device to use\n"
    "  --port N       port number N, mapped to a device by the settings ([Ports] COMN=PATH,\n"
    "                 else /dev/ttyS<N-1>)\n"
    "  --speed TEXT   speed in bits per second (2400 ... 115200)\n"
    "Without --device and --port the stored port and speed are used, like the window.\n"
    "Exit status: 0 every step answered with error code 00; 1 the register answered\n"
    "otherwise or there was nothing to print; 2 bad usage, unreadable file or port not\n"
    "opened; 3 no answer.\n";

struct Options {
  std::optional<std::string> device;
  std::optional<std::string> port;
  std::optional<std::string> speed;
  Operation op = Operation::kCheck;
  int feed_lines = 5;
  std::string file;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "kront-cli: %s\n\n%s", message.c_str(), kUsage);
  std::exit(kront::kExitUsage);
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  std::optional<std::string> command;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) {
      if (i + 1 >= argc) UsageError(std::string(name) + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--device") {
      o.device = value("--device");
    } else if (arg == "--port") {
      o.port = value("--port");
    } else if (arg == "--speed") {
      o.speed = value("--speed");
    } else if (arg.size() > 1 && arg[0] == '-' && !command) {
      UsageError("unknown option " + arg);
    } else if (!command) {
      command = arg;
    } else {
      rest.push_back(arg);
    }
  }
  if (o.device && o.port) UsageError("give --device or --port, not both");
  if (!command) UsageError("no command given");

  static const std::pair<const char*, Operation> kCommands[] = {
      {"check", Operation::kCheck}, {"state", Operation::kState}, {"feed", Operation::kFeed},
      {"cut", Operation::kCut},     {"print", Operation::kPrint}, {"test", Operation::kTest},
  };
  bool known = false;
  for (const auto& [name, op] : kCommands) {
    if (*command == name) {
      o.op = op;
      known = true;
    }
  }
  if (!known) UsageError("unknown command " + *command);

  const size_t max_args = o.op == Operation::kFeed || o.op == Operation::kPrint ? 1 : 0;
  if (rest.size() > max_args) UsageError("too many arguments for " + *command);
  if (o.op == Operation::kPrint) {
    if (rest.empty()) UsageError("print needs a FILE");
    o.file = rest[0];
  }
  if (o.op == Operation::kFeed && !rest.empty()) {
    const std::string& n = rest[0];
    const bool digits = !n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789") == n.npos;
    o.feed_lines = digits ? std::stoi(n) : 0;
    if (o.feed_lines < 1 || o.feed_lines > 30) UsageError("feed takes 1 to 30 lines, not " + n);
  }
  return o;
}

#ifndef _WIN32
// Ctrl-C and SIGTERM reach the event loop through a pipe, so the port is closed in order.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &c, 1);
}

// Calls `interrupt` on the event loop when the process gets Ctrl-C or SIGTERM.
std::unique_ptr<QSocketNotifier> WatchInterrupts(const std::function<void()>& interrupt) {
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, interrupt);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return notifier;
}
#else
// Ctrl-C, Ctrl-Break and closing the console window.
std::unique_ptr<kront::ConsoleInterrupts> WatchInterrupts(const std::function<void()>& interrupt) {
  return std::make_unique<kront::ConsoleInterrupts>(interrupt);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  QCoreApplication app(argc, argv);

  std::vector<std::string> lines;
  if (options.op == Operation::kPrint) {
    QFile file(QString::fromLocal8Bit(options.file.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "kront-cli: cannot read %s: %s\n", options.file.c_str(),
                   file.errorString().toLocal8Bit().constData());
      return kront::kExitUsage;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      std::fprintf(stderr, "kront-cli: cannot read %s: %s\n", options.file.c_str(),
                   file.errorString().toLocal8Bit().constData());
      return kront::kExitUsage;
    }
    lines = kront::SplitLines(std::string_view(bytes.constData(), bytes.size()));
  }

  kront::SettingsStore settings;
  kront::QtHandOver handover;
  kront::PortOpener opener;
  if (options.device) {
    const std::string path = *options.device;
    opener = [path, &handover](unsigned, int32_t baud, kront::Receiver& receiver) {
      return std::make_unique<kront::TComPort>(path, baud, receiver, handover);
    };
  } else {
    opener = kront::MakePortOpener(settings, handover);
  }

  int status = kront::kExitOk;
  {
    kront::CliHost host(opener, stdout);
    kront::Exchange& ex = host.exchange();
    ex.operator_password = settings.OperatorPassword();
    ex.port_text = options.device ? "1"
                   : options.port ? *options.port
                                  : settings.Read("Prt", "prtok", "1").toStdString();
    ex.speed_text = options.speed ? *options.speed
                                  : settings.Read("Skrst", "skrstok", "115200").toStdString();
    host.SetMemo2(std::move(lines));
    host.SetFeedLines(options.feed_lines);

    const auto interrupts = WatchInterrupts([&] { host.Interrupt(); });

    bool done = false;
    host.Start(options.op, [&](int s) {
      status = s;
      done = true;
      app.exit(s);
    });
    if (!done) app.exec();
  }
  handover.Shutdown();
  return status;
}
