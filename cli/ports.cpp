#include "ports.h"

#include <cerrno>
#include <cstring>

#include "cli_host.h"
#include "serial_ports.h"

namespace kront {

int RunPortsCommand(FILE* out, FILE* err) {
  const QList<SerialDevice> devices = PresentSerialDevices();
  errno = 0;
  for (const SerialDevice& d : devices)
    std::fprintf(out, "%s\t%s\n", d.path.toUtf8().constData(), d.name.toUtf8().constData());
  if (devices.isEmpty()) std::fputs("kront-cli: no serial devices found\n", err);
  // A list that could not be written is a failed run, as for the other commands.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int error = errno ? errno : EIO;
    std::fprintf(err, "kront-cli: cannot write the standard output: %s\n", std::strerror(error));
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace kront
