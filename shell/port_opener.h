#pragma once
// The opener the Qt hosts give the exchange: port number -> device from the settings ->
// serial port delivering through the host's hand-over.

#include "link.h"

namespace kront {

class SettingsStore;

// Both arguments must outlive the opener and every port it opens. Port 0 has no device and
// fails like a device that cannot be opened.
PortOpener MakePortOpener(const SettingsStore& settings, HandOver& handover);

}  // namespace kront
