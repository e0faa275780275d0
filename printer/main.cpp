// The CUPS backend "kront": prints a job's text on the register through the same exchange as
// kront-cli print, and tells CUPS how it went. Run without arguments it lists the serial
// devices present, for lpinfo -v and the printer setup dialogs.
//
//   kront job-id user title copies options [file]    (DEVICE_URI=kront:/dev/ttyUSB0?speed=115200)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_host.h"
#include "cups_job.h"
#include "device_uri.h"
#include "exchange_steps.h"
#include "port_opener.h"
#include "print_source.h"
#include "progress.h"
#include "qt_handover.h"
#include "serial_ports.h"
#include "settings_store.h"

namespace {

using namespace kront;

// Settings of the machine rather than of a user: the operator password ([Exchange]) and the
// device behind a port number ([Ports]), in the same format as a user's Kront_FR.ini.
constexpr char kSystemSettings[] = "/etc/kront/Kront_FR.ini";

// How long a job that cannot start waits before it tries again.
constexpr int kRetryPause = 3000;

int Discover() {
  for (const SerialDevice& d : PresentSerialDevices()) {
    const QString path = d.by_id.isEmpty() ? d.path : d.by_id;  // a stable name where there is one
    const QString name = d.by_id.isEmpty() ? d.name : d.name + ", " + d.path;
    std::printf("%s\n", DiscoveryLine(path.toStdString(), name.toStdString()).c_str());
  }
  return std::fflush(stdout) == 0 ? kBackendOk : kBackendFailed;
}

// A stream whose lines go to `sink` one by one.
template <class Sink>
std::FILE* LineStream(Sink* sink) {
  struct State {
    Sink* sink;
    std::string pending;
  };
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
    auto* s = static_cast<State*>(cookie);
    s->pending.append(data, size);
    for (size_t end; (end = s->pending.find('\n')) != std::string::npos;) {
      std::string line = s->pending.substr(0, end);
      s->pending.erase(0, end + 1);
      (*s->sink)(line);
    }
    return static_cast<ssize_t>(size);
  };
  io.close = [](void* cookie) -> int {
    delete static_cast<State*>(cookie);
    return 0;
  };
  std::FILE* f = fopencookie(new State{sink, {}}, "w", io);
  if (f) setvbuf(f, nullptr, _IOLBF, 0);
  return f;
}

int g_signal_pipe[2] = {-1, -1};

void OnTerm(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // CUPS reads the messages line by line as they come.
  setvbuf(stderr, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  if (argc == 1) return Discover();
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kBackendFailed;
  }

  const char* uri_env = std::getenv("DEVICE_URI");
  const std::string uri = uri_env ? uri_env : argv[0];
  DeviceUri device;
  try {
    device = ParseDeviceUri(uri);
  } catch (const BadDeviceUri& e) {
    std::fprintf(stderr, "ERROR: %s\nINFO: Неверный адрес устройства: %s\n", e.what(), e.what());
    return kBackendStop;  // the queue is set up wrongly: stop it until it is put right
  }

  // CUPS gives a file (and the copies to print) or the text on standard input (copies made).
  const bool from_file = argc == 7;
  const std::string path = from_file ? argv[6] : "-";
  const int copies = from_file ? std::max(1, std::atoi(argv[4])) : 1;
  int64_t document = -1;
  if (struct stat st; from_file && ::stat(path.c_str(), &st) == 0) document = st.st_size;
  const char* printer = std::getenv("PRINTER");
  ProgressFile progress(ProgressPath(ProgressDir(), printer ? printer : "kront", argv[1]),
                        document);
  CupsJob job(stderr, &progress, copies);

  // SIGTERM (a cancelled job) reaches the event loop through a pipe.
  bool cancel_requested = false;
  ExchangeSteps* steps_now = nullptr;
  QEventLoop* pause_now = nullptr;
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return kBackendFailed;
  QSocketNotifier notifier(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char c;
    [[maybe_unused]] ssize_t n = read(g_signal_pipe[0], &c, 1);
    cancel_requested = true;
    if (steps_now) steps_now->OnCancel();
    if (pause_now) pause_now->quit();
  });
  std::signal(SIGTERM, OnTerm);

  SettingsStore settings(QString::fromUtf8(kSystemSettings));
  QtHandOver handover;
  const DeviceOpener open_device = MakeDeviceOpener(handover);
  const PortOpener open_port = MakePortOpener(settings, handover);

  auto warn = [](const std::string& line) { std::fprintf(stderr, "WARNING: %s\n", line.c_str()); };
  std::FILE* warnings = LineStream(&warn);
  std::FILE* nowhere = std::fopen("/dev/null", "w");

  // A job that cannot start (the port does not open, the register does not answer) waits
  // here, trying again every few seconds while the queue shows why, so that it prints as soon
  // as the register is back; after `wait_seconds` it goes back to CUPS, which retries it later.
  QElapsedTimer waiting;
  for (Progress at = job.start(); at.copy < copies && !cancel_requested;) {
    std::unique_ptr<PrintSource> source;
    try {
      source = std::make_unique<PrintSource>(path, InputEncoding::kAuto, warnings, "kront");
    } catch (const InputError& e) {
      // A document that cannot be read will not print on a second try either.
      std::fprintf(stderr, "ERROR: %s\nINFO: Документ не читается: %s\n", e.what(), e.what());
      return kBackendCancel;
    }
    job.CopyStarted(at.copy);
    if (source->Count(at.line) <= at.line) {  // an empty document, or this copy was printed
      job.CopyDone(at.copy, at.line);
      at = {at.copy + 1, 0};
      continue;
    }

    int status = kExitOk;
    {
      CliHost host(open_port, open_device, nowhere, nowhere);
      Exchange& ex = host.exchange();
      ex.operator_password = settings.OperatorPassword();
      ex.port_text = device.port_text;
      ex.speed_text = device.speed_text;
      host.SetPrintSource(source.get(), at.line);
      ExchangeSteps steps(host, job, *source, at.line, cancel_requested);
      host.SetReportObserver([&](const Report& r) { steps.OnReport(r); });
      steps_now = &steps;

      QEventLoop loop;
      bool done = false;
      host.Start(Operation::kPrint, [&](int s) {
        status = s;
        done = true;
        loop.quit();
      });
      if (!done) loop.exec();
      steps_now = nullptr;

      if (cancel_requested) {
        job.Cancelled(steps.next_line());
      } else if (!job.stopped()) {
        if (!source->error().empty()) {
          std::fprintf(stderr, "ERROR: %s\nINFO: Документ не дочитан: %s\n",
                       source->error().c_str(), source->error().c_str());
          return kBackendCancel;
        }
        if (status == kExitOk) {
          job.CopyDone(at.copy, 0);
        } else {
          job.Failed(steps.next_line(),
                     "Обмен с ФР завершился с кодом " + std::to_string(status) + ".");
        }
      }
    }  // the port is closed here

    if (job.may_retry()) {
      if (!waiting.isValid()) waiting.start();
      if (waiting.elapsed() >= device.wait_seconds * 1000LL) break;  // CUPS retries it later
      QEventLoop pause;
      pause_now = &pause;
      QTimer::singleShot(kRetryPause, &pause, &QEventLoop::quit);
      if (!cancel_requested) pause.exec();
      pause_now = nullptr;
      job.Retry();
      if (cancel_requested) {
        job.Cancelled(job.position().line);
        break;
      }
    } else if (job.stopped()) {
      break;
    }
    at = job.position();
  }
  handover.Shutdown();
  std::fclose(warnings);
  std::fclose(nowhere);
  return job.ExitStatus();
}
