#include "ports.h"

#include "serial_ports.h"

namespace kront {

int RunPortsCommand(FILE* out, FILE* err) {
  const QList<SerialDevice> devices = PresentSerialDevices();
  for (const SerialDevice& d : devices)
    std::fprintf(out, "%s\t%s\n", d.path.toUtf8().constData(), d.name.toUtf8().constData());
  if (devices.isEmpty()) std::fputs("kront-cli: no serial devices found\n", err);
  return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace kront
