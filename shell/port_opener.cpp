/*
 * Turns a port number into an open serial port: the settings give the device path, and TComPort
 * opens it.
 */
#include "port_opener.h"

#include "ComPort.h"
#include "settings_store.h"

namespace kront {

PortOpener MakePortOpener(const SettingsStore& settings, HandOver& handover) {
  return [&settings, &handover](unsigned port, int32_t baud, Receiver& receiver) -> std::unique_ptr<Link> {
    const std::string path = settings.DevicePath(port).toStdString();
    // Port 0 gives an empty path, which is thrown as a connection error.
    if (path.empty()) throw EComPortError(kPortConnectError);
    return std::make_unique<TComPort>(path, baud, receiver, handover);
  };
}

}  // namespace kront
