#pragma once
// The openers the Qt hosts give the exchange: port number -> device from the settings ->
// serial port delivering through the host's hand-over; a device path opened as it stands; and
// a wrapper that hands the reason of a failed opening to the host.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "link.h"

namespace kront {

class SettingsStore;

// Both arguments must outlive the opener and every port it opens. Port 0 has no device and
// fails like a device that cannot be opened.
PortOpener MakePortOpener(const SettingsStore& settings, HandOver& handover);

// Opens a device by its path. `handover` must outlive the opener and every port it opens.
DeviceOpener MakeDeviceOpener(HandOver& handover);

// Receives the reason of a failed opening, for the person at the machine.
using OpenFailureReport = std::function<void(const std::string& reason)>;

// The reason of the failure being handled: what the link found out, or the failure's own
// message where the link gave no reason.
std::string CurrentOpenFailureReason();

// Wraps an opener (PortOpener or DeviceOpener) so that every failed opening reports its reason
// before the failure goes on to the exchange, which shows only its own text.
template <class Opener>
Opener ReportingFailures(Opener open, OpenFailureReport report) {
  return [open = std::move(open), report = std::move(report)](
             const auto& where, int32_t baud, Receiver& receiver) -> std::unique_ptr<Link> {
    try {
      return open(where, baud, receiver);
    } catch (...) {
      report(CurrentOpenFailureReason());
      throw;
    }
  };
}

}  // namespace kront
