/*
 * Builds the openers for serial links: one looks up a port number's device path in the settings
 * and the other takes a path. Both build a TComPort on the receiver and the handover.
 * CurrentOpenFailureReason turns a failed open's exception into text.
 */
#include "port_opener.h"

#include "ComPort.h"
#include "settings_store.h"

namespace kront {

PortOpener MakePortOpener(const SettingsStore& settings, HandOver& handover) {
  // Captures by reference: settings and handover must outlive the opener.
  return [&settings, &handover](unsigned port, int32_t baud,
                                Receiver& receiver) -> std::unique_ptr<Link> {
    const std::string path = settings.DevicePath(port).toStdString();
    if (path.empty()) throw EComPortError(kPortConnectError, "У порта 0 нет устройства.");
    return std::make_unique<TComPort>(path, baud, receiver, handover);
  };
}

DeviceOpener MakeDeviceOpener(HandOver& handover) {
  return [&handover](const std::string& path, int32_t baud,
                     Receiver& receiver) -> std::unique_ptr<Link> {
    return std::make_unique<TComPort>(path, baud, receiver, handover);
  };
}

std::string CurrentOpenFailureReason() {
  try {
    // Rethrows the exception being handled, so it must be called inside a catch handler.
    throw;
  } catch (const EComPortError& e) {
    // The port error's own reason is preferred, and what() is the fallback.
    return e.Reason().empty() ? e.what() : e.Reason();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return kPortConnectError;
  }
}

}  // namespace kront
