// kront-cli end to end against kront-emu on a real pseudo-terminal: the lines it prints, its
// exit status and what the emulator printed on its tape.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "process.h"

namespace fs = std::filesystem;

namespace kront::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kOpened = "Порт подключен.";
const std::string kOk = "Ошибок нет-00";
const std::string kNoAnswer = "Нет ответа от KKM.";
const std::string kPortFailed = "Ошибка подключения СОМ порта.";
const std::string kWrongAnswer = "Неверный ответ из ФР.";

Lines SplitOutput(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kront-cli-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override {
    emu_.reset();
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the emulator with its device linked at "tty" and its tape in "tape".
  void StartEmu(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {KRONT_EMU_PATH, "--link", Path("tty"), "--tape",
                                     Path("tape"), "--date", "15.03.25", "--time", "09:05"};
    argv.insert(argv.end(), options.begin(), options.end());
    fs::remove(Path("tape"));
    tape_seen_ = 0;
    emu_ = std::make_unique<Process>(argv);
    std::string device;
    ASSERT_TRUE(emu_->ReadLine(device)) << "the emulator did not start";
    ASSERT_TRUE(fs::exists(Path("tty")));
  }

  // Runs kront-cli with the given arguments and returns its exit status; its output lines
  // land in out_.
  int Cli(std::vector<std::string> args, bool with_device = true) {
    std::vector<std::string> argv = {KRONT_CLI_PATH};
    if (with_device) argv.insert(argv.end(), {"--device", Path("tty")});
    argv.insert(argv.end(), args.begin(), args.end());
    Process cli(argv, {"XDG_CONFIG_HOME=" + Path("config")}, Path("stderr"));
    const int status = cli.Wait();
    out_ = SplitOutput(cli.output());
    std::ifstream err(Path("stderr"));
    err_ = SplitOutput(std::string(std::istreambuf_iterator<char>(err), {}));
    cpu_ = cli.cpu_seconds();
    return status;
  }

  // The tape's lines printed since the last call (the emulator keeps the file open).
  Lines Tape() {
    std::ifstream in(Path("tape"));
    in.seekg(static_cast<std::streamoff>(tape_seen_));
    std::stringstream s;
    s << in.rdbuf();
    tape_seen_ += s.str().size();
    return SplitOutput(s.str());
  }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  fs::path dir_;
  std::unique_ptr<Process> emu_;
  Lines out_;
  Lines err_;  // standard error of the last run
  double cpu_ = 0;
  size_t tape_seen_ = 0;
};

const Lines kStateReport = {
    kOpened,
    kOk,
    "Режим ФР -Закрытая смена.",
    "Подрежим ФР -Бумага есть.",
    "Дата  15.03.25",
    "Время  09-05",
    "Заводской номер  123456",
};

// Every operation with the reply in one piece, in chunks, and with the check byte late.
TEST_F(CliTest, EveryOperationInEverySplit) {
  WriteFile("text.txt", "one\r\ntwo\rthree\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n");  // "Привет"
  const std::vector<std::string> splits[] = {
      {}, {"--chunk", "3", "--pause", "30"}, {"--late-lrc", "400"}};
  struct Case {
    std::vector<std::string> args;
    Lines output;
    Lines tape;
  } cases[] = {
      {{"check"}, {kOpened, "С ФР установлена связь."}, {}},
      {{"state"}, kStateReport, {}},
      {{"feed", "3"}, {kOpened, kOk}, {"·", "·", "·"}},
      {{"feed"}, {kOpened, kOk}, {"·", "·", "·", "·", "·"}},
      {{"cut"}, {kOpened, kOk}, {"✂------------------------"}},
      {{"print", Path("text.txt")}, {kOpened, kOk, kOk, kOk, kOk},
       {"one", "two", "three", "Привет"}},
  };
  for (const auto& split : splits) {
    StartEmu(split);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[0] + (split.empty() ? "" : " " + split[0]));
      EXPECT_EQ(Cli(c.args), 0);
      EXPECT_EQ(out_, c.output);
      EXPECT_EQ(Tape(), c.tape);
    }
    emu_.reset();
  }
}

TEST_F(CliTest, TestText) {
  StartEmu();
  EXPECT_EQ(Cli({"test"}), 0);
  Lines expected = {kOpened};
  expected.insert(expected.end(), 13, kOk);
  EXPECT_EQ(out_, expected);
  const Lines tape = {"АБВГДЕЖЗИЙ", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
                      "абвгдежзийклмнопрстуфхцчшщъыьэюя", "ABCDEFGHIJ",
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                      "1234567890", "1234567890", "@#$%^&*()-+!", "", "", "", ""};
  EXPECT_EQ(Tape(), tape);
}

// The register answers, but not as hoped: exit status 1 with the register's reason.
TEST_F(CliTest, RefusalsAndNoAnswer) {
  WriteFile("three.txt", "a\nb\nc\n");
  WriteFile("empty.txt", "");
  struct Case {
    std::vector<std::string> emu;
    std::vector<std::string> args;
    int status;
    Lines output;
    Lines tape;
  } cases[] = {
      {{"--enq-byte", "06"}, {"check"}, 1, {kOpened, kWrongAnswer}, {}},
      {{"--enq-silent"}, {"check"}, 3, {kOpened, kNoAnswer}, {}},
      {{"--error", "25=71"}, {"cut"}, 1, {kOpened, "Ошибка отрезчика-71"}, {}},
      {{"--password", "1"}, {"cut"}, 1, {kOpened, "Неверный пароль-4F"}, {}},
      // A line error does not stop the job.
      {{"--error", "17=50@2"}, {"print", Path("three.txt")}, 1,
       {kOpened, kOk, "Идет печать предыдущей команды-50", kOk}, {"a", "c"}},
      // A busy register answers ENQ with ACK; the job waits and prints.
      {{"--enq-ack", "3"}, {"print", Path("three.txt")}, 0, {kOpened, kOk, kOk, kOk},
       {"a", "b", "c"}},
      {{"--enq-byte", "41"}, {"print", Path("three.txt")}, 1, {kOpened, kWrongAnswer}, {}},
      {{}, {"print", Path("empty.txt")}, 1, {kOpened, "Нет текста для печати!"}, {}},
      {{"--silent-after", "1"}, {"print", Path("three.txt")}, 3, {kOpened, kOk, kNoAnswer},
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.emu.empty() ? "" : c.emu[0]));
    StartEmu(c.emu);
    EXPECT_EQ(Cli(c.args), c.status);
    EXPECT_EQ(out_, c.output);
    EXPECT_EQ(Tape(), c.tape);
    emu_.reset();
  }
}

// Standard output says what the window's status bar says; standard error says why.
TEST_F(CliTest, PortThatCannotBeOpened) {
  const std::string missing = Path("missing");
  for (const auto& args : {std::vector<std::string>{"--device", missing, "check"},
                           std::vector<std::string>{"--port", missing, "check"}}) {
    EXPECT_EQ(Cli(args, false), 2);
    EXPECT_EQ(out_, Lines{kPortFailed});
    EXPECT_EQ(err_, Lines{"kront-cli: " + missing +
                          ": нет такого устройства (No such file or directory). Проверьте, "
                          "подключён ли адаптер, или выберите порт из списка."});
  }
  EXPECT_EQ(Cli({"--port", "0", "check"}, false), 2);
  EXPECT_EQ(err_, Lines{"kront-cli: У порта 0 нет устройства."});

  // Held by another process: this test.
  StartEmu();
  const int fd = open(Path("tty").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Cli({"check"}), 2);
  EXPECT_EQ(out_, Lines{kPortFailed});
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  EXPECT_EQ(err_, Lines{"kront-cli: " + Path("tty") + ": порт занят другой программой: " + self +
                        " (PID " + std::to_string(getpid()) + ")."});
  close(fd);
  EXPECT_EQ(Cli({"check"}), 0);
  EXPECT_TRUE(err_.empty());
}

TEST_F(CliTest, PortsListsTheDevicesPresent) {
  const int status = Cli({"ports"}, false);
  EXPECT_EQ(status, 0);
  // What is present depends on the machine; each line is a device path, a tab and a name.
  for (const std::string& line : out_) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    EXPECT_GT(line.size(), tab + 1) << line;
  }
  EXPECT_EQ(err_.empty(), !out_.empty());
  EXPECT_EQ(Cli({"ports", "extra"}, false), 2);
  EXPECT_TRUE(out_.empty());
}

TEST_F(CliTest, PortNumbersAndStoredSettings) {
  StartEmu();
  std::ofstream(Path("config/Kront_FR.ini"))
      << "[Prt]\nprtok=3\n[Skrst]\nskrstok=9600\n[Ports]\nCOM3=" << Path("tty") << "\n";
  EXPECT_EQ(Cli({"--port", "3", "check"}, false), 0);
  EXPECT_EQ(Cli({"check"}, false), 0);  // the stored port
  EXPECT_EQ(out_, (Lines{kOpened, "С ФР установлена связь."}));
  // A device path in place of a number, given or stored.
  EXPECT_EQ(Cli({"--port", Path("tty"), "check"}, false), 0);
  std::ofstream(Path("config/Kront_FR.ini")) << "[Prt]\nprtok=" << Path("tty") << "\n";
  EXPECT_EQ(Cli({"state"}, false), 0);
  EXPECT_EQ(out_, kStateReport);
  EXPECT_EQ(Cli({"--port", "4", "check"}, false), 2);
  EXPECT_EQ(Cli({"--port", "abc", "check"}, false), 2);
  EXPECT_EQ(out_, Lines{"'abc' is not a valid integer value"});
}

TEST_F(CliTest, BadUsage) {
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"feed", "0"},
      {"feed", "31"},
      {"feed", "x"},
      {"print"},
      {"print", "/nonexistent/file.txt"},
      {"check", "extra"},
      {"--port", "1", "--device", "/dev/null", "check"},
      {"--speed"},
      {"--bogus", "check"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Cli(args, false), 2) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(out_.empty());
  }
}

// The register unplugged in the middle of a job: the link's reader ends, the program sleeps
// until the timeout and says so.
TEST_F(CliTest, HangUpDuringAJob) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu({"--hangup-after", "1"});
  EXPECT_EQ(Cli({"print", Path("three.txt")}), 3);
  EXPECT_EQ(out_, (Lines{kOpened, kOk, kNoAnswer}));
  std::printf("[ figures ] CPU time of kront-cli over a hang-up and its 3 s timeout: %.3f s\n",
              cpu_);
  // A reader spinning on the hung-up device would burn the whole 3 seconds.
  EXPECT_LT(cpu_, 1.0);
}

TEST_F(CliTest, InterruptClosesThePort) {
  StartEmu({"--enq-silent"});
  Process cli({KRONT_CLI_PATH, "--device", Path("tty"), "check"},
              {"XDG_CONFIG_HOME=" + Path("config")});
  std::string line;
  ASSERT_TRUE(cli.ReadLine(line));
  EXPECT_EQ(line, kOpened);
  kill(cli.pid(), SIGINT);
  EXPECT_EQ(cli.Wait(2000), 130);
  // The device is free again at once.
  const int fd = open(Path("tty").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace
}  // namespace kront::testing
