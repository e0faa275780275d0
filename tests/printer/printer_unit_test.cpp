// The backend's pieces that need no CUPS: device URIs, the device list's lines, the stored
// progress of a job, and what each outcome of a line tells CUPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cups_job.h"
#include "device_uri.h"
#include "progress.h"

namespace kront {
namespace {

// Each accepted URI is parsed and its port, speed and wait texts compared. For example "kront:007"
// yields port "7", because leading zeros are dropped, and "%20" is decoded to a space.
TEST(DeviceUri, Accepted) {
  const struct {
    const char* uri;
    const char* port;
    const char* speed;
    // The expected wait when the URI has no wait parameter. It holds in every case without its own
    // fourth field.
    int wait = 300;
  } cases[] = {
      {"kront:/dev/ttyUSB0", "/dev/ttyUSB0", "115200"},
      {"kront:/dev/ttyUSB0?speed=9600", "/dev/ttyUSB0", "9600"},
      {"kront:///dev/ttyS0?speed=14400", "/dev/ttyS0", "14400"},
      {"kront:/dev/serial/by-id/usb-FTDI_FT232R_A1%20B2-if00-port0",
       "/dev/serial/by-id/usb-FTDI_FT232R_A1 B2-if00-port0", "115200"},
      {"kront:3?speed=2400", "3", "2400"},
      {"kront:255", "255", "115200"},
      {"kront:007", "7", "115200"},
      {"kront:/dev/ttyUSB0?wait=0&speed=4800", "/dev/ttyUSB0", "4800", 0},
      {"kront:1?speed=9600&wait=86400", "1", "9600", 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const DeviceUri d = ParseDeviceUri(c.uri);
    EXPECT_EQ(d.port_text, c.port);
    EXPECT_EQ(d.speed_text, c.speed);
    EXPECT_EQ(d.wait_seconds, c.wait);
  }
}

// Each URI must throw BadDeviceUri with a message that contains the given piece. A URI that parses
// is a failure. Together with the accepted cases, the numeric port must lie from 1 to 255 and the
// wait from 0 to 86400.
TEST(DeviceUri, RefusedWithAReason) {
  const struct {
    const char* uri;
    const char* reason;  // a piece of the message
  } cases[] = {
      {"serial:/dev/ttyS0", "не начинается с kront:"},
      {"kront:", "нет порта"},
      {"kront:0", "нет порта"},
      {"kront:256", "нет порта"},
      {"kront:COM3", "нет порта"},
      {"kront://host/dev/ttyS0", "узел сети"},
      {"kront:/dev/ttyS0?speed=12345", "неверная скорость 12345"},
      {"kront:/dev/ttyS0?speed=", "неверная скорость"},
      {"kront:/dev/ttyS0?baud=9600", "неизвестный параметр baud"},
      {"kront:/dev/ttyS0?wait=-1", "неверное время ожидания -1"},
      {"kront:/dev/ttyS0?wait=86401", "неверное время ожидания 86401"},
      {"kront:/dev/tty%4", "%XX"},
      {"kront:/dev/tty%00S0", "нулевой байт"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    try {
      ParseDeviceUri(c.uri);
      ADD_FAILURE() << "accepted";
    } catch (const BadDeviceUri& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(DeviceUri, ListedDevicesReadBack) {
  // What the device list offers must come back as the same device when CUPS runs the job.
  const std::string path = "/dev/serial/by-id/usb-Prolific \"X\"_Port-if00";
  // The path holds a space and double quotes, the characters the URI and the quoted fields must
  // carry differently.
  const std::string line = DiscoveryLine(path, "Prolific PL2303");
  // rfind at position 0 succeeds only when the line begins with this prefix. Space and quote
  // appear percent-encoded as %20 and %22.
  EXPECT_EQ(line.rfind(
                "direct kront:/dev/serial/by-id/usb-Prolific%20%22X%22_Port-if00 \"Kront FR\" ", 0),
            0u)
      << line;
  // In the quoted description the expectation has each double quote of the path replaced by a
  // space.
  EXPECT_NE(
      line.find("\"Кронт-ФР, /dev/serial/by-id/usb-Prolific  X _Port-if00 (Prolific PL2303)\""),
      std::string::npos)
      << line;
  EXPECT_NE(line.find(std::string("\"") + kDeviceId + "\""), std::string::npos);
  // The round trip: the URI made for a path parses back to that same path.
  EXPECT_EQ(ParseDeviceUri(DeviceUriFor(path)).port_text, path);
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kront-printer-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  // The shell removes the directory together with any files a test left in it.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

using ProgressFileTest = TempDir;

TEST_F(ProgressFileTest, KeepsThePositionOfItsOwnDocumentOnly) {
  // As expected here, '/' and ' ' in the first name become '_', and the job number follows after a
  // '-'.
  const std::string path = ProgressPath(dir_, "shop/till 1", "42");
  EXPECT_EQ(path, dir_ + "/shop_till_1-42.progress");
  // The second argument is stored with the position. Loading with another value (999 below) gives
  // {0, 0}, as if the file held nothing. The fields read as copy then line, as the later {1, 0}
  // after the first copy shows.
  ProgressFile file(path, 1234);
  EXPECT_EQ(file.Load(), (Progress{0, 0}));
  ASSERT_TRUE(file.Save({1, 17}));
  EXPECT_EQ(ProgressFile(path, 1234).Load(), (Progress{1, 17}));
  // The same job number with another document (CUPS's numbers started again): from the start.
  EXPECT_EQ(ProgressFile(path, 999).Load(), (Progress{0, 0}));
  // Remove deletes the file, so a later Load starts again from {0, 0}.
  file.Remove();
  EXPECT_EQ(ProgressFile(path, 1234).Load(), (Progress{0, 0}));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Runs a CupsJob with its messages in a string.
class CupsJobTest : public TempDir {
 protected:
  // open_memstream updates buf_ and len_ only at a flush or close, so the flush must come before
  // the copy.
  std::string Messages() {
    std::fflush(out_);
    return std::string(buf_, len_);
  }
  // fclose may still write to buf_, so it runs before the buffer is freed.
  void TearDown() override {
    if (out_) std::fclose(out_);
    std::free(buf_);
    TempDir::TearDown();
  }
  std::FILE* Open() {
    out_ = open_memstream(&buf_, &len_);
    return out_;
  }
  std::FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

// Line index 2 is refused with code 6B. The job holds, the saved position stays at that line, and
// the messages count lines from 1.
TEST_F(CupsJobTest, PaperOutHoldsAtTheLineAndGoesOnFromItWhenReleased) {
  ProgressFile file(dir_ + "/p", 100);
  {
    CupsJob job(Open(), &file, 1);
    job.CopyStarted(0);
    job.LineAnswered(0, 1, 1, "00", "Ошибок нет");
    job.LineAnswered(1, 2, 1, "00", "Ошибок нет");
    job.LineAnswered(2, 2, 2, "6B", "Нет чековой ленты-6B");
    EXPECT_TRUE(job.stopped());
    EXPECT_EQ(job.ExitStatus(), kBackendHold);
    const std::string m = Messages();
    EXPECT_NE(m.find("STATE: +media-empty\n"), std::string::npos) << m;
    EXPECT_NE(m.find("ERROR: Не напечатана строка 3 (строка файла 2): Нет чековой ленты-6B; "
                     "задание удержано\n"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("INFO: Остановлено: строка 3 (строка файла 2): Нет чековой ленты-6B. "
                     "Напечатано строк: 2."),
              std::string::npos)
        << m;
  }
  EXPECT_EQ(file.Load(), (Progress{0, 2}));
  // The first stream is closed and freed by hand, and buf_ nulled, because Open() below replaces
  // out_ and buf_ and TearDown would otherwise see only the second pair.
  std::fclose(out_);
  std::free(buf_);
  buf_ = nullptr;
  // Released: the next run begins at the refused line, clears the reason once it prints, and
  // forgets the job at its end.
  CupsJob again(Open(), &file, 1);
  // start() gives the position read from the file when the job was made.
  EXPECT_EQ(again.start(), (Progress{0, 2}));
  again.CopyStarted(0);
  again.LineAnswered(2, 2, 2, "00", "Ошибок нет");
  again.CopyDone(0, 3);
  EXPECT_EQ(again.ExitStatus(), kBackendOk);
  const std::string m = Messages();
  EXPECT_NE(m.find("INFO: Продолжение задания: копия 1, строка 3"), std::string::npos) << m;
  EXPECT_NE(m.find("STATE: -media-empty\n"), std::string::npos) << m;
  EXPECT_NE(m.find("PAGE: 1 1\n"), std::string::npos) << m;
  EXPECT_NE(access(file.path().c_str(), F_OK), 0);
}

TEST_F(CupsJobTest, WhatEachFaultComesTo) {
  // (what happened, after how many printed lines) -> exit status, a state reason, where the
  // next run begins.
  enum Fault { kPortClosed, kSilent, kSilentAfterFrame, kBadEnq, kRefused, kCancel };
  const struct {
    Fault fault;
    int printed;
    int status;
    const char* state;  // "" when none is set
    int next_line;
  } cases[] = {
      {kPortClosed, 0, kBackendRetry, "", 0},
      {kSilent, 0, kBackendRetry, "STATE: +offline-report", 0},
      {kSilent, 2, kBackendHold, "STATE: +offline-report", 2},
      // The frame went out and nothing came back: the line may be on paper; not sent again.
      {kSilentAfterFrame, 0, kBackendRetry, "STATE: +offline-report", 1},
      {kSilentAfterFrame, 2, kBackendHold, "STATE: +offline-report", 3},
      {kBadEnq, 0, kBackendRetry, "", 0},
      {kBadEnq, 1, kBackendHold, "", 1},
      {kRefused, 0, kBackendHold, "", 0},
      {kCancel, 1, kBackendOk, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << c.fault << ", printed " << c.printed);
    // A separate file per row keeps one row's saved position out of the next row's Load.
    ProgressFile file(dir_ + "/p" + std::to_string(c.fault) + "-" + std::to_string(c.printed), -1);
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    CupsJob job(out, &file, 2);
    job.CopyStarted(0);
    // The fault then falls on line index `printed`. For kSilentAfterFrame with 2 printed, the next
    // run starts at 3, past the line whose frame went out.
    for (int k = 0; k < c.printed; ++k) job.LineAnswered(k, k + 1, 1, "00", "Ошибок нет-00");
    const int line = c.printed;
    switch (c.fault) {
      case kPortClosed:
        job.PortNotOpened("/dev/ttyUSB0: порт занят другой программой: kront (PID 1).");
        break;
      case kSilent: job.NoAnswer(line, line + 1, false, "Нет ответа от KKM."); break;
      case kSilentAfterFrame: job.NoAnswer(line, line + 1, true, "Нет ответа от KKM."); break;
      case kBadEnq: job.Failed(line, "Неверный ответ"); break;
      case kRefused: job.LineAnswered(line, line + 1, 1, "4F", "Неверный пароль-4F"); break;
      case kCancel: job.Cancelled(line); break;
    }
    EXPECT_TRUE(job.stopped());
    EXPECT_EQ(job.ExitStatus(), c.status);
    std::fclose(out);
    const std::string m(buf, len);
    std::free(buf);
    // An empty expected state means no "STATE: +" line may appear at all.
    if (*c.state) {
      EXPECT_NE(m.find(std::string(c.state) + "\n"), std::string::npos) << m;
    } else {
      EXPECT_EQ(m.find("STATE: +"), std::string::npos) << m;
    }
    // A cancel is the only fault not expected to print an ERROR line.
    if (c.fault != kCancel) {
      EXPECT_NE(m.find("ERROR: "), std::string::npos) << m;
    }
    EXPECT_NE(m.find("INFO: "), std::string::npos) << m;
    EXPECT_EQ(file.Load().line, c.next_line);
  }
}

// Two copies of one line each, with two busy answers per copy. The busy message is expected once
// per copy, and one PAGE line per copy.
TEST_F(CupsJobTest, CopiesArePagesAndABusyRegisterIsSaidOnce) {
  ProgressFile file(dir_ + "/p", 10);
  CupsJob job(Open(), &file, 2);
  for (int copy = 0; copy < 2; ++copy) {
    job.CopyStarted(copy);
    job.Busy();
    job.Busy();
    job.LineAnswered(0, 1, 1, "00", "Ошибок нет-00");
    if (copy == 0) {
      job.CopyDone(copy, 1);
      EXPECT_EQ(file.Load(), (Progress{1, 0}));  // a restart goes on with the second copy
    } else {
      job.CopyDone(copy, 1);
    }
  }
  const std::string m = Messages();
  EXPECT_NE(m.find("INFO: Печать: строка 1, копия 1 из 2\nPAGE: 1 1\n"), std::string::npos) << m;
  EXPECT_NE(m.find("INFO: Печать: строка 1, копия 2 из 2"), std::string::npos) << m;
  EXPECT_NE(m.find("PAGE: 2 1\n"), std::string::npos) << m;
  size_t busy = 0;
  // Each search starts one past the previous match, so every occurrence is counted once.
  for (size_t at = 0; (at = m.find("ФР занят", at)) != std::string::npos; ++at) ++busy;
  EXPECT_EQ(busy, 2u) << m;  // once a copy, not once an ENQ
  EXPECT_EQ(job.ExitStatus(), kBackendOk);
  // After the last copy the progress file no longer exists.
  EXPECT_NE(access(file.path().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace kront
