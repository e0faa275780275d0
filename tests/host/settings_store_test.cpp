// The settings store on an INI file under a temporary XDG_CONFIG_HOME, and the port opener that
// maps a port number to the device named there.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include "port_opener.h"
#include "serial_support.h"
#include "settings_store.h"

namespace kront::testing {
namespace {

using kront::SettingsStore;

// Sets an environment variable for the lifetime of the object (nullopt: unset).
class ScopedEnv {
 public:
  // The earlier state is captured in the initialiser list, before the variable is changed.
  ScopedEnv(const char* name, std::optional<QByteArray> value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  // `had_` separates a variable that was set, even to an empty value, from one that was unset, so
  // each is restored as it was.
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so `name` must outlive the object; every use passes a string
  // literal.
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Member order matters: `dir` is built first so both environment overrides can use its path.
// Destruction runs in reverse, so the variables are restored before the folder is removed.
class SettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ScopedEnv home{"HOME", dir.path().toUtf8() + "/home"};
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().toUtf8() + "/config"};

  QString IniPath() const { return dir.path() + "/config/Kront_FR.ini"; }

  // The config folder is created here because the fixture only names it. A failed open ends
  // WriteFile alone, through ASSERT in a void function.
  void WriteFile(const QByteArray& text) {
    QDir().mkpath(dir.path() + "/config");
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // The file's lines without the blank ones.
  QStringList FileLines() const {
    QFile f(IniPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The text ends with a newline, so splitting leaves an empty last entry; removeAll drops it
    // along with any blank lines.
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
  }
};

// Port n maps by default to /dev/ttyS(n-1): 1 gives ttyS0 and 12 gives ttyS11. Port 0 has no
// device.
TEST_F(SettingsTest, WithoutAFileEverythingHasItsDefault) {
  SettingsStore store;
  store.Open();
  EXPECT_EQ(store.FileName(), IniPath());
  EXPECT_EQ(store.Port("1"), "1");
  EXPECT_EQ(store.Speed("115200"), "115200");
  EXPECT_EQ(store.OperatorPassword(), 7319u);
  EXPECT_EQ(store.DevicePath(0), "");
  EXPECT_EQ(store.DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(store.DevicePath(12), "/dev/ttyS11");
}

// An XDG_CONFIG_HOME that is empty or relative is ignored, just like an unset one, and the file
// goes under HOME/.config.
TEST_F(SettingsTest, TheFileLivesInXdgConfigHomeOrElseInHomeDotConfig) {
  const QString home_ini = dir.path() + "/home/.config/Kront_FR.ini";
  struct Case {
    const char* what;
    std::optional<QByteArray> xdg;
    QString file;
  };
  const Case cases[] = {
      {"set", dir.path().toUtf8() + "/elsewhere", dir.path() + "/elsewhere/Kront_FR.ini"},
      {"unset", std::nullopt, home_ini},
      {"empty", QByteArray(""), home_ini},
      {"relative", QByteArray("relative/config"), home_ini},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so each case's setting is undone before the next, leaving the
    // fixture's value in place.
    ScopedEnv env("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(SettingsStore().FileName(), c.file);
  }
}

// The inner block destroys the first store before the second is opened, so the values read back
// must come from the file.
TEST_F(SettingsTest, WrittenValuesAreReadBackAndStandInTheirSections) {
  {
    SettingsStore store;
    store.Open();
    store.StorePortAndSpeed("3", "9600");
  }
  SettingsStore again;
  again.Open();
  EXPECT_EQ(again.Port("1"), "3");
  EXPECT_EQ(again.Speed("115200"), "9600");
  // The password is only read: writing the port settings does not add it to the file.
  EXPECT_EQ(FileLines(), (QStringList{"[Prt]", "prtok=3", "[Skrst]", "skrstok=9600"}));
}

// The COM keys of [Ports] name devices per port number. COM4 is present but empty, so it falls
// back like the unnamed COM5.
TEST_F(SettingsTest, AFileWrittenByHandIsRead) {
  WriteFile(
      "[Prt]\nprtok=4\n[Skrst]\nskrstok=14400\n[Exchange]\npassword=1234\n"
      "[Ports]\nCOM3=/dev/ttyUSB0\nCOM4=\n");
  SettingsStore store;
  store.Open();
  EXPECT_EQ(store.Port("1"), "4");
  EXPECT_EQ(store.Speed("115200"), "14400");
  EXPECT_EQ(store.OperatorPassword(), 1234u);
  EXPECT_EQ(store.DevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(store.DevicePath(4), "/dev/ttyS3");  // named but empty: the default
  EXPECT_EQ(store.DevicePath(5), "/dev/ttyS4");
}

// 4294967295 is the largest unsigned 32-bit value and is kept. 4294967296 is one past it and gives
// the default 7319, as do a negative number, text and an empty value.
TEST_F(SettingsTest, APasswordThatIsNoUnsigned32BitNumberGivesTheDefault) {
  struct Case {
    QByteArray stored;
    uint32_t password;
  };
  int n = 0;
  for (const Case& c : {Case{"0", 0}, Case{"4294967295", 4294967295u}, Case{"4294967296", 7319},
                        Case{"-1", 7319}, Case{"abc", 7319}, Case{"", 7319}}) {
    SCOPED_TRACE(c.stored.toStdString());
    // A file of its own for each case: Qt's settings cache may take a rewrite of the same
    // size within the same clock tick for the old file.
    const QString ini = dir.path() + QString("/case%1.ini").arg(++n);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Exchange]\npassword=" + c.stored + "\n");
    f.close();
    // This store is given its file path directly and is read without calling Open.
    EXPECT_EQ(SettingsStore(ini).OperatorPassword(), c.password);
  }
}

TEST_F(SettingsTest, AWriteThatCannotReachTheFileThrowsNamingIt) {
  // A regular file where the folder should be: no user, root included, can write there.
  QFile blocker(dir.path() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Creating the config folder under a regular file must fail, so the write in StorePortAndSpeed
  // cannot succeed.
  ScopedEnv env("XDG_CONFIG_HOME", dir.path().toUtf8() + "/blocker/config");
  SettingsStore store;
  store.Open();
  try {
    store.StorePortAndSpeed("2", "115200");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(
        std::string(e.what()).find((dir.path() + "/blocker/config/Kront_FR.ini").toStdString()),
        std::string::npos)
        << e.what();
  }
}

// The port opener maps a number to the device stored for it in `settings`. It is built from
// `settings` and `handover`, so both are declared before it.
class PortOpenerTest : public LinkTest {
 protected:
  QTemporaryDir dir;
  SettingsStore settings{dir.path() + "/Kront_FR.ini"};
  kront::PortOpener opener = kront::MakePortOpener(settings, handover);

  // Returns the message of the EComPortError thrown by opening `number`, or "" when the opening
  // succeeds; any link it gets is dropped at the end of the try block.
  std::string OpenError(unsigned number) {
    try {
      port.reset();
      auto link = opener(number, 115200, receiver);
    } catch (const kront::EComPortError& e) {
      return e.what();
    }
    return "";
  }
};

// The byte sent reaches the pseudo-terminal directly. The reply reaches the receiver only after
// handover.RunOne runs the queued hand-over, and "reset" is recorded before "ok".
TEST_F(PortOpenerTest, APortNumberOpensTheDeviceNamedForIt) {
  settings.SetDevicePath(7, QString::fromStdString(pty.path()));
  auto link = opener(7, 115200, receiver);
  link->SendBytes(Tx({0x05}), 1);
  EXPECT_EQ(pty.Read(1), Bytes{0x05});
  pty.Write("ok");
  ASSERT_TRUE(handover.RunOne());
  EXPECT_EQ(receiver.events, (std::vector<std::string>{"reset", "ok"}));
}

// Port 0, which has no device, and a named device that does not exist throw the same message.
TEST_F(PortOpenerTest, PortZeroAndAMissingDeviceFailAlike) {
  settings.SetDevicePath(9, "/dev/kront-no-such-device");
  EXPECT_EQ(OpenError(0), "Ошибка подключения  COM порта");
  EXPECT_EQ(OpenError(9), "Ошибка подключения  COM порта");
}

TEST_F(PortOpenerTest, ADevicePathOpensAsItStands) {
  auto link = kront::MakeDeviceOpener(handover)(pty.path(), 115200, receiver);
  link->SendBytes(Tx({0x05}), 1);
  EXPECT_EQ(pty.Read(1), Bytes{0x05});
}

TEST_F(PortOpenerTest, EveryFailedOpeningReportsItsReasonAndStillFails) {
  settings.SetDevicePath(9, "/dev/kront-no-such-device");
  std::vector<std::string> reasons;
  const kront::OpenFailureReport report = [&](const std::string& r) { reasons.push_back(r); };
  // ReportingFailures wraps an opener so that each failed opening passes its reason to `report`
  // and then throws the same exception type. For the runtime_error, the reason is its what() text
  // unchanged.
  const auto numbers = kront::ReportingFailures(opener, report);
  const auto devices = kront::ReportingFailures(kront::MakeDeviceOpener(handover), report);
  const auto other = kront::ReportingFailures(
      kront::PortOpener([](unsigned, int32_t, kront::Receiver&) -> std::unique_ptr<kront::Link> {
        throw std::runtime_error("no thread");
      }),
      report);

  const std::string missing =
      "/dev/kront-no-such-device: нет такого устройства (No such file or directory). Проверьте, "
      "подключён ли адаптер, или выберите порт из списка.";
  EXPECT_THROW(numbers(0, 115200, receiver), kront::EComPortError);
  EXPECT_THROW(numbers(9, 115200, receiver), kront::EComPortError);
  EXPECT_THROW(devices("/dev/kront-no-such-device", 115200, receiver), kront::EComPortError);
  EXPECT_THROW(other(1, 115200, receiver), std::runtime_error);
  // A failure after the device opened (a refused speed) has its reason too.
  EXPECT_THROW(devices(pty.path(), 0, receiver), kront::EComPortError);
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "У порта 0 нет устройства.", missing, missing, "no thread",
                         pty.path() + ": не удалось настроить порт (Invalid argument)."}));

  // A successful opening, with its link destroyed at once, reports nothing.
  reasons.clear();
  devices(pty.path(), 115200, receiver).reset();
  EXPECT_TRUE(reasons.empty());
}

}  // namespace
}  // namespace kront::testing
