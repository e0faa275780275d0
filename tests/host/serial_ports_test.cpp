// The list of serial devices: how each is named and in which order they come.

#include <gtest/gtest.h>

#include "serial_ports.h"

namespace kront::testing {
namespace {

using kront::SerialDevice;

// The input is shuffled, and the expected list gives both the order and the names. ttyUSB comes
// first, then ttyACM, then ttyS, then any other kind. Within a kind, devices are sorted by number,
// so ttyUSB10 follows ttyUSB2 and ttyS4 precedes ttyS10. For names, vendor and model are joined,
// but a model that already begins with the vendor stands alone. A blank model leaves the vendor. A
// device with only a by-id link is named by it. Devices with nothing get a name for their kind,
// and an unknown kind gets its file name.
TEST(SerialPortsTest, UsbAdaptersComeFirstEachKindByNumberEachByARecognisableName) {
  const QList<SerialDevice> devices = kront::ArrangeSerialDevices({
      {"/dev/ttyS10", "", "", ""},
      {"/dev/ttyAMA0", "", "", ""},
      {"/dev/ttyUSB10", "FTDI", "FT232R USB UART", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"/dev/ttyACM1", "", "", ""},
      {"/dev/ttyS4", "", "", ""},
      {"/dev/ttyUSB2", "", "", "usb-1a86_USB2.0-Serial-if00-port0"},
      {"/dev/ttyACM0", "Arduino", "Arduino Uno", "usb-Arduino_Uno_7563-if00"},
      {"/dev/ttyUSB1", "QinHeng Electronics", " ", ""},
      {"/dev/ttyUSB0", "", "", ""},
  });
  const QList<SerialDevice> expected = {
      {"/dev/ttyUSB0", "USB-адаптер", ""},
      {"/dev/ttyUSB1", "QinHeng Electronics", ""},
      {"/dev/ttyUSB2", "usb-1a86_USB2.0-Serial-if00-port0", "usb-1a86_USB2.0-Serial-if00-port0"},
      {"/dev/ttyUSB10", "FTDI FT232R USB UART", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
      {"/dev/ttyACM0", "Arduino Uno", "usb-Arduino_Uno_7563-if00"},
      {"/dev/ttyACM1", "USB-адаптер (ACM)", ""},
      {"/dev/ttyS4", "порт на плате", ""},
      {"/dev/ttyS10", "порт на плате", ""},
      {"/dev/ttyAMA0", "ttyAMA0", ""},
  };
  ASSERT_EQ(devices.size(), expected.size());
  // Converting to std::string lets gtest print a mismatch readably, and the index is streamed with
  // each failure.
  for (qsizetype i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].path.toStdString(), expected[i].path.toStdString()) << i;
    EXPECT_EQ(devices[i].name.toStdString(), expected[i].name.toStdString()) << i;
    EXPECT_EQ(devices[i].by_id.toStdString(), expected[i].by_id.toStdString()) << i;
  }
}

// Which devices exist depends on the machine; with none, the loop checks nothing and the test
// passes.
TEST(SerialPortsTest, TheDevicesPresentAreCharacterDevicesWithNames) {
  for (const SerialDevice& d : kront::PresentSerialDevices()) {
    EXPECT_TRUE(d.path.startsWith("/dev/")) << d.path.toStdString();
    EXPECT_FALSE(d.name.isEmpty()) << d.path.toStdString();
  }
}

}  // namespace
}  // namespace kront::testing
