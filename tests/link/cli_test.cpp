// kront-cli end to end against kront-emu on a real pseudo-terminal: the lines it prints, its
// exit status and what the emulator printed on its tape.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "process.h"

namespace fs = std::filesystem;

namespace kront::testing {
namespace {

using Lines = std::vector<std::string>;

const std::string kOpened = "Порт подключен.";
const std::string kOk = "Ошибок нет-00";
const std::string kBusy = "ФР занят, ожидание готовности...";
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
    std::vector<std::string> argv = {KRONT_EMU_PATH, "--link",     Path("tty"),
                                     "--tape",       Path("tape"), "--date",
                                     "15.03.25",     "--time",     "09:05"};
    argv.insert(argv.end(), options.begin(), options.end());
    fs::remove(Path("tape"));
    tape_seen_ = 0;
    emu_ = std::make_unique<Process>(argv);
    std::string device;
    ASSERT_TRUE(emu_->ReadLine(device)) << "the emulator did not start";
    ASSERT_TRUE(fs::exists(Path("tty")));
  }

  // Runs kront-cli with the given arguments and returns its exit status; its output lines
  // land in out_, its messages in err_.
  int Cli(std::vector<std::string> args, bool with_device = true, Redirects redirects = {}) {
    std::vector<std::string> argv = {KRONT_CLI_PATH};
    if (with_device) argv.insert(argv.end(), {"--device", Path("tty")});
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, redirects);
  }

  int Run(const std::vector<std::string>& argv, Redirects redirects) {
    redirects.errors = Path("stderr");
    Process cli(argv, {"XDG_CONFIG_HOME=" + Path("config")}, redirects);
    const int status = cli.Wait();
    out_ = SplitOutput(cli.output());
    cpu_ = cli.cpu_seconds();
    std::ifstream in(Path("stderr"));
    err_.assign(std::istreambuf_iterator<char>(in), {});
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
  std::string err_;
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
      {{"print", Path("text.txt")},
       {kOpened, kOk, kOk, kOk, kOk},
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
  const Lines tape = {"АБВГДЕЖЗИЙ",
                      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
                      "абвгдежзийклмнопрстуфхцчшщъыьэюя",
                      "ABCDEFGHIJ",
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                      "abcdefghijklmnopqrstuvwxyz",
                      "1234567890",
                      "1234567890",
                      "@#$%^&*()-+!",
                      "",
                      "",
                      "",
                      ""};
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
      // A line refused as busy (50h) goes again after the readiness check.
      {{"--error", "17=50@2"},
       {"print", Path("three.txt")},
       0,
       {kOpened, kOk, "Идет печать предыдущей команды-50", kOk, kOk},
       {"a", "b", "c"}},
      // Another line error does not stop the job, but the run fails.
      {{"--error", "17=71@2"},
       {"print", Path("three.txt")},
       1,
       {kOpened, kOk, "Ошибка отрезчика-71", kOk},
       {"a", "c"}},
      // A busy register answers ENQ with ACK; the job waits, says so once, and prints.
      {{"--enq-ack", "3"},
       {"print", Path("three.txt")},
       0,
       {kOpened, kBusy, kOk, kOk, kOk},
       {"a", "b", "c"}},
      {{"--enq-byte", "41"}, {"print", Path("three.txt")}, 1, {kOpened, kWrongAnswer}, {}},
      {{}, {"print", Path("empty.txt")}, 1, {kOpened, "Нет текста для печати!"}, {}},
      {{"--silent-after", "1"}, {"print", Path("three.txt")}, 3, {kOpened, kOk, kNoAnswer}, {"a"}},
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
    EXPECT_EQ(SplitOutput(err_),
              Lines{"kront-cli: " + missing +
                    ": нет такого устройства (No such file or directory). Проверьте, "
                    "подключён ли адаптер, или выберите порт из списка."});
  }
  // A number outside 1 … 255 is bad usage: it names no port, and is never wrapped onto one.
  // So is a port named as Windows names it whose number is out of range.
  for (const char* number : {"0", "256", "257", "-1", "COM0", "COM256", "\\\\.\\com300"}) {
    EXPECT_EQ(Cli({"--port", number, "check"}, false), 2);
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(SplitOutput(err_), (Lines{std::string("kront-cli: --port: port number ") + number +
                                            " is outside 1 to 255",
                                        "Try 'kront-cli --help' for more information."}));
  }

  // Held by another process: this test.
  StartEmu();
  const int fd = open(Path("tty").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Cli({"check"}), 2);
  EXPECT_EQ(out_, Lines{kPortFailed});
  std::string self;
  std::getline(std::ifstream("/proc/self/comm"), self);
  EXPECT_EQ(SplitOutput(err_),
            Lines{"kront-cli: " + Path("tty") + ": порт занят другой программой: " + self +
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
  EXPECT_TRUE(out_.empty());
  EXPECT_EQ(SplitOutput(err_), (Lines{"kront-cli: --port: 'abc' is not a valid integer value",
                                      "Try 'kront-cli --help' for more information."}));
  // A stored port that is no port number: the reason on standard error.
  std::ofstream(Path("config/Kront_FR.ini")) << "[Prt]\nprtok=300\n";
  EXPECT_EQ(Cli({"check"}, false), 2);
  EXPECT_TRUE(out_.empty());
  EXPECT_EQ(SplitOutput(err_), Lines{"kront-cli: port number 300 is outside 1 to 255"});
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
      {"--speed", "12345", "check"},
      {"--speed=9601", "check"},
      {"--timeout", "0", "check"},
      {"--timeout", "abc", "check"},
      {"--timeout=-1", "check"},
      {"--encoding", "latin1", "print", "x"},
      {"--device"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Cli(args, false), 2) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(out_.empty());
  }
  // Misuse gets a short reason and a hint, not the whole usage.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus", "check"}, {"--speed", "12345", "check"}, {}}) {
    EXPECT_EQ(Cli(args, false), 2);
    EXPECT_EQ(SplitOutput(err_).size(), 2u) << err_;
    EXPECT_NE(err_.find("Try 'kront-cli --help'"), std::string::npos) << err_;
  }
}

TEST_F(CliTest, HelpVersionAndOptionValues) {
  EXPECT_EQ(Cli({"--version"}, false), 0);
  ASSERT_EQ(out_.size(), 1u);
  EXPECT_EQ(out_[0].rfind("kront-cli ", 0), 0u) << out_[0];
  EXPECT_EQ(Cli({"--help-all"}, false), 0);
  EXPECT_FALSE(out_.empty());
  EXPECT_TRUE(err_.empty()) << err_;
  EXPECT_EQ(Cli({"--help"}, false), 0);
  const std::string help = [&] {
    std::string text;
    for (const auto& line : out_) text += line + "\n";
    return text;
  }();
  for (const char* word : {"Usage:", "print FILE", "ports", "--timeout", "--json", "--trace",
                           "--encoding", "Exit status"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  StartEmu();
  EXPECT_EQ(Cli({"--device=" + Path("tty"), "--speed=9600", "check"}, false), 0);
  EXPECT_EQ(out_, (Lines{kOpened, "С ФР установлена связь."}));
}

// The register unplugged in the middle of a job: the step ends at once, standard error says
// why and how far the job got.
TEST_F(CliTest, HangUpDuringAJob) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu({"--hangup-after", "1"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Cli({"print", Path("three.txt")}), 3);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(out_, (Lines{kOpened, kOk, "Нет связи."}));
  const Lines err = SplitOutput(err_);
  ASSERT_EQ(err.size(), 2u) << err_;
  EXPECT_NE(err[0].find("прервана"), std::string::npos) << err[0];
  EXPECT_EQ(err[1],
            "kront-cli: the job stopped at line 2 of the file (hang-up); 1 print lines went out "
            "before it");
  EXPECT_EQ(Tape(), Lines{"a"});
  std::printf("[ figures ] kront-cli over a hang-up: %.3f s, %.3f s CPU\n", seconds, cpu_);
  // A reader spinning on the hung-up device would burn the CPU.
  EXPECT_LT(cpu_, 1.0);
}

// Ctrl-C, a lost session (SIGHUP) and SIGTERM each end the job as Ctrl-C does: the line in
// flight answered or not, the port closed in order, the exit status 128 + the signal's number
// given by the program (not a death by the signal).
TEST_F(CliTest, InterruptsCloseThePort) {
  StartEmu({"--enq-silent"});
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    Process cli({KRONT_CLI_PATH, "--device", Path("tty"), "--json", "check"},
                {"XDG_CONFIG_HOME=" + Path("config")});
    std::string line;
    ASSERT_TRUE(cli.ReadLine(line));
    EXPECT_NE(line.find("\"step\":\"open\""), std::string::npos) << line;
    kill(cli.pid(), signal);
    EXPECT_EQ(cli.Wait(2000), 128 + signal);
    EXPECT_EQ(cli.killed_by(), 0) << "ended by the signal itself";
    const Lines rest = SplitOutput(cli.output());
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_NE(rest[0].find("\"step\":\"interrupt\""), std::string::npos) << rest[0];
    EXPECT_NE(rest[1].find("\"exit\":" + std::to_string(128 + signal)), std::string::npos)
        << rest[1];
    // The device is free again at once.
    const int fd = open(Path("tty").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
  }
}

// A standard stream closed at start is the null device for the program: the descriptor
// numbers that Qt opens next are not read or written as standard streams.
TEST_F(CliTest, ClosedStandardStreams) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu();
  struct Case {
    const char* what;
    std::vector<int> closed;
    std::vector<std::string> args;
    int status;
    Lines tape;
  } cases[] = {
      // A closed input reads as the null device: empty input, nothing to print, at once.
      {"input closed, print -", {STDIN_FILENO}, {"print", "-"}, 1, {}},
      {"output closed", {STDOUT_FILENO}, {"print", Path("three.txt")}, 0, {"a", "b", "c"}},
      {"errors closed", {STDERR_FILENO}, {"print", Path("three.txt")}, 0, {"a", "b", "c"}},
      {"all three closed",
       {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
       {"print", Path("three.txt")},
       0,
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Redirects closed;
    closed.closed = c.closed;
    EXPECT_EQ(Cli(c.args, true, closed), c.status) << err_;
    EXPECT_EQ(Tape(), c.tape);
  }
}

// `kront-cli --version | true`: the reader may be gone before the version is written; the
// program says so in its exit status, it does not die of SIGPIPE.
TEST_F(CliTest, VersionIntoAPipeWithoutReader) {
  Redirects broken;
  broken.broken_output = true;
  Process cli({KRONT_CLI_PATH, "--version"}, {}, broken);
  EXPECT_EQ(cli.Wait(), 2);
  EXPECT_EQ(cli.killed_by(), 0);
}

// Windows-1251 bytes of a UTF-8 text, for files written in the register's code page.
std::string Cp1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += utf8[i++];
      continue;
    }
    // Only the letters the tests use: А..я (U+0410..U+044F) are C0h..FFh.
    const char32_t cp = ((b & 0x1F) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
    out += static_cast<char>(0xC0 + (cp - 0x0410));
    i += 2;
  }
  return out;
}

const std::string kReceiptLine = "Позиция: Молоко 3.2%, 1 л x 2 = 178.00 руб.";  // 43 characters

// A line longer than its print command arrives whole, in pieces, from either encoding and
// from standard input.
TEST_F(CliTest, LongLinesAndEncodings) {
  const std::string bang = "!Короткая строка с восклицанием длинная";
  WriteFile("cp1251.txt", Cp1251(kReceiptLine + "\r\n" + bang + "\r\n"));
  WriteFile("utf8.txt", kReceiptLine + "\n" + bang + "\n");
  WriteFile("missing.txt", "так ✓ да\n");
  const Lines pieces = {"Позиция: Молоко 3.2%, 1 л x 2 = ", "178.00 руб.", "Короткая строка с ",
                        "восклицанием ", "длинная"};
  struct Case {
    std::vector<std::string> args;
    std::string input;
    Lines tape;
    std::string message;
  } cases[] = {
      {{"print", Path("cp1251.txt")}, "", pieces, ""},
      {{"print", Path("utf8.txt")}, "", pieces, ""},
      {{"--encoding", "utf-8", "print", "-"}, Path("utf8.txt"), pieces, ""},
      {{"print", "-"}, Path("cp1251.txt"), pieces, ""},
      {{"print", Path("missing.txt")},
       "",
       {"так ? да"},
       "line 1: \"✓\" (U+2713) is not in Windows-1251, printed as \"?\""},
      {{"--encoding=cp1251", "print", Path("missing.txt")}, "", {"С‚Р°Рє вњ“ РґР°"}, ""},
  };
  StartEmu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    Redirects redirects;
    redirects.input = c.input;
    EXPECT_EQ(Cli(c.args, true, redirects), 0);
    Lines expected = {kOpened};
    expected.insert(expected.end(), c.tape.size(), kOk);
    EXPECT_EQ(out_, expected);
    const Lines tape = Tape();
    EXPECT_EQ(tape, c.tape);
    if (c.message.empty()) {
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    }
  }
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// UTF-16 of the Cyrillic and ASCII text the table uses, with its mark.
std::string Utf16(const std::string& utf8, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = b;
    if (b >= 0x80) {
      cp = ((b & 0x1F) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// Every kind of file a user has, as bytes: what reaches the register (the emulator's tape) and
// what kront-cli says about it on standard error.
TEST_F(CliTest, EveryKindOfFile) {
  const std::string hello = "Привет\r\nмир\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    Lines tape;
    std::string errors;  // after the file's path is put in for "FILE"
  } cases[] = {
      {"UTF-8",
       "Чек ✓ 😀\n",
       {},
       {"Чек ? ?"},
       "kront-cli: line 1: \"✓\" (U+2713) is not in Windows-1251, printed as \"?\"\n"
       "kront-cli: line 1: \"😀\" (U+1F600) is not in Windows-1251, printed as \"?\"\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + hello, {}, {"Привет", "мир"}, ""},
      {"UTF-16LE", Utf16(hello, true), {}, {"Привет", "мир"}, ""},
      {"UTF-16BE", Utf16(hello, false), {}, {"Привет", "мир"}, ""},
      {"UTF-16LE with a lone surrogate",
       Utf16("a", true) + Bytes("\x3D\xD8z\0"),
       {},
       {"a?z"},
       "kront-cli: line 1: the bytes 3D D8 are not UTF-16, printed as \"?\"\n"},
      {"Windows-1251", Cp1251(hello), {}, {"Привет", "мир"}, ""},
      {"NUL",
       Bytes("abc\0def\n"),
       {},
       {"abc?def"},
       "kront-cli: line 1: NUL (\\x00) would end the line there, printed as \"?\"\n"},
      {"control characters, each named once",
       "\x1B[1mbold\x07\n\x1B\x0Bx\n",
       {},
       {"\x1B[1mbold\x07", "\x1B\x0Bx"},
       "kront-cli: line 1: control character \\x1B is sent as it stands (named once per file)\n"
       "kront-cli: line 1: control character \\x07 is sent as it stands (named once per file)\n"
       "kront-cli: line 2: control character \\x0B is sent as it stands (named once per file)\n"},
      {"separators and bidi controls are never echoed raw",
       "a\u2028b\u202Ec\u0085\n",
       {},
       {"a?b?c?"},
       "kront-cli: line 1: U+2028 is not in Windows-1251, printed as \"?\"\n"
       "kront-cli: line 1: U+202E is not in Windows-1251, printed as \"?\"\n"
       "kront-cli: line 1: U+0085 is not in Windows-1251, printed as \"?\"\n"},
      {"TAB to the next stop of 8", "a\tb\n\tc\n", {}, {"a       b", "        c"}, ""},
      {"mostly UTF-8 with a stray byte",
       "Привет мир\n\xFF конец\n",
       {},
       {"РџСЂРёРІРµС‚ РјРёСЂ", "я РєРѕРЅРµС†"},
       "kront-cli: line 2: the byte FF is not UTF-8, so FILE is read as Windows-1251; "
       "--encoding=utf-8 reads it as UTF-8\n"},
      {"the same as UTF-8",
       "Привет мир\n\xFF конец\n",
       {"--encoding=utf-8"},
       {"Привет мир", "? конец"},
       "kront-cli: line 2: the byte FF is not UTF-8, printed as \"?\"\n"},
  };
  StartEmu();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("kind" + std::to_string(n++) + ".txt");
    WriteFile(fs::path(file).filename().string(), c.bytes);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"print", file});
    EXPECT_EQ(Cli(args), 0);
    Lines expected = {kOpened};
    expected.insert(expected.end(), c.tape.size(), kOk);
    EXPECT_EQ(out_, expected);
    EXPECT_EQ(Tape(), c.tape);
    std::string errors = c.errors;
    if (const size_t at = errors.find("FILE"); at != std::string::npos) errors.replace(at, 4, file);
    EXPECT_EQ(err_, errors);
  }
}

// Empty input is an empty file, however it comes: /dev/null, an empty pipe, an empty file.
TEST_F(CliTest, EmptyInputIsAnEmptyFile) {
  WriteFile("empty.txt", "");
  StartEmu();
  EXPECT_EQ(Cli({"print", Path("empty.txt")}), 1);
  const Lines empty_file_output = out_;
  const std::string empty_file_errors = err_;
  ASSERT_FALSE(empty_file_output.empty());
  const std::string cli = std::string(KRONT_CLI_PATH) + " --device " + Path("tty");
  Redirects from_null;
  from_null.input = "/dev/null";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    Redirects redirects;
  } cases[] = {
      {"/dev/null named", {KRONT_CLI_PATH, "--device", Path("tty"), "print", "/dev/null"}, {}},
      {"/dev/null as standard input",
       {KRONT_CLI_PATH, "--device", Path("tty"), "print", "-"},
       from_null},
      {"an empty pipe", {"/bin/sh", "-c", "printf '' | exec " + cli + " print -"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.argv, c.redirects), 1);
    EXPECT_EQ(out_, empty_file_output);
    EXPECT_EQ(err_, empty_file_errors);
  }
  EXPECT_TRUE(Tape().empty());
}

// Input that never ends gets a clear error before the port is opened, within a memory limit
// that reading it whole would break.
TEST_F(CliTest, InputThatNeverEnds) {
  StartEmu();
  Redirects limited;
  // The address sanitizer reserves terabytes of address space: there the limit cannot be set.
#if defined(__SANITIZE_ADDRESS__)
  limited.address_space = 0;
#else
  limited.address_space = 1024ull << 20;
#endif
  Redirects from_zero = limited;
  from_zero.input = "/dev/zero";
  const std::string cli = std::string(KRONT_CLI_PATH) + " --device " + Path("tty");
  struct Case {
    std::vector<std::string> argv;
    Redirects redirects;
    std::string message;
  } cases[] = {
      {{KRONT_CLI_PATH, "--device", Path("tty"), "print", "/dev/zero"},
       limited,
       "kront-cli: /dev/zero is a device, not a text file\n"},
      {{KRONT_CLI_PATH, "--device", Path("tty"), "print", "-"},
       from_zero,
       "kront-cli: standard input is a device, not a text file\n"},
      {{"/bin/sh", "-c", "cat /dev/zero | exec " + cli + " print -"},
       limited,
       "kront-cli: standard input: more than 64 MiB without an end; give a file instead\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(Run(c.argv, c.redirects), 2);
    EXPECT_EQ(err_, c.message);
    EXPECT_TRUE(out_.empty());
    EXPECT_TRUE(Tape().empty());
  }

  // A pipe that stays open and says nothing: --timeout still ends the run.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int writer = open(Path("fifo").c_str(), O_RDWR);  // held open, never written
  ASSERT_GE(writer, 0);
  Redirects silent;
  silent.input = Path("fifo");
  EXPECT_EQ(Cli({"--timeout", "0.5", "print", "-"}, true, silent), 3);
  EXPECT_EQ(err_, "kront-cli: no result within 0.5 s (--timeout) while reading the input\n");
  EXPECT_TRUE(out_.empty());
  close(writer);
}

// The number of ENQs in the emulator's log (lines "T rx 05").
int EnqsIn(const std::string& log_path) {
  std::ifstream in(log_path);
  int enqs = 0;
  std::string t, dir, rest;
  while (in >> t >> dir && std::getline(in, rest)) {
    if (dir == "rx") {
      std::istringstream bytes(rest);
      for (std::string b; bytes >> b;) enqs += b == "05";
    }
  }
  return enqs;
}

// --timeout ends the run whatever the register does, and a register that is always busy is
// asked again after a pause, not at full speed.
TEST_F(CliTest, DeadlineAgainstABusyRegister) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu({"--enq-byte", "06", "--log", Path("log")});
  EXPECT_EQ(Cli({"--timeout", "1.5", "print", Path("three.txt")}), 3);
  EXPECT_EQ(out_, (Lines{kOpened, kBusy}));
  EXPECT_EQ(SplitOutput(err_),
            (Lines{"kront-cli: no result within 1.5 s (--timeout); the port is closed",
                   "kront-cli: the job stopped at line 1 of the file (stopped); 0 print lines went "
                   "out before it"}));
  const int enqs = EnqsIn(Path("log"));
  std::printf("[ figures ] always busy for 1.5 s: %d ENQ sent, %.3f s CPU\n", enqs, cpu_);
  EXPECT_GE(enqs, 2);
  EXPECT_LT(enqs, 100);  // asked at full speed, it would be thousands
  // The port is free at once.
  const int fd = open(Path("tty").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  emu_.reset();

  // The deadline comes before the step's own timeout; a run within it is as before.
  StartEmu({"--enq-silent"});
  EXPECT_EQ(Cli({"--timeout=0.5", "check"}), 3);
  EXPECT_EQ(out_, Lines{kOpened});
  emu_.reset();
  StartEmu({"--enq-ack", "2"});
  EXPECT_EQ(Cli({"--timeout", "30", "print", Path("three.txt")}), 0);
  EXPECT_EQ(out_, (Lines{kOpened, kBusy, kOk, kOk, kOk}));
  EXPECT_EQ(Tape(), (Lines{"a", "b", "c"}));
}

// A register that stays busy: asked at most ten times a second, given up after --busy-timeout.
TEST_F(CliTest, BusyTimeout) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu({"--enq-byte", "06", "--log", Path("log")});
  EXPECT_EQ(Cli({"--busy-timeout", "1", "print", Path("three.txt")}), 3);
  EXPECT_EQ(out_, (Lines{kOpened, kBusy}));
  EXPECT_EQ(SplitOutput(err_)[0],
            "kront-cli: the register stayed busy for 1 s (--busy-timeout); the port is closed");
  const int enqs = EnqsIn(Path("log"));
  std::printf("[ figures ] busy for 1 s: %d ENQ sent\n", enqs);
  EXPECT_LE(enqs, 12);
  EXPECT_EQ(Cli({"--busy-timeout", "0", "check"}, false), 2);
}

std::vector<QJsonObject> ParseJsonLines(const Lines& lines) {
  std::vector<QJsonObject> objects;
  for (const auto& line : lines) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    objects.push_back(doc.object());
  }
  return objects;
}

QJsonObject Json(std::initializer_list<std::pair<QString, QJsonValue>> fields) {
  QJsonObject o;
  for (const auto& [k, v] : fields) o[k] = v;
  return o;
}

// The object of one print line that the register answered.
QJsonObject PrintLineJson(int line, int part, const char* code, const QString& text) {
  return Json({{"operation", "print"},
               {"step", "line"},
               {"line", line},
               {"part", part},
               {"code", code},
               {"text", text}});
}

TEST_F(CliTest, JsonOutput) {
  WriteFile("text.txt", kReceiptLine + "\nend\n");
  const QString ok = QString::fromStdString(kOk);
  const QString opened = QString::fromStdString(kOpened);
  struct Case {
    std::vector<std::string> emu;
    std::vector<std::string> args;
    int status;
    std::vector<QJsonObject> objects;
  } cases[] = {
      // The second print line, the end of file line 1, is refused; the job goes on, and the
      // end names the first failure.
      {{"--error", "17=71@2"},
       {"--json", "print", Path("text.txt")},
       1,
       {Json({{"operation", "print"}, {"step", "open"}, {"text", opened}}),
        PrintLineJson(1, 1, "00", ok), PrintLineJson(1, 2, "71", "Ошибка отрезчика-71"),
        PrintLineJson(2, 1, "00", ok),
        Json({{"operation", "print"},
              {"step", "end"},
              {"exit", 1},
              {"why", "done"},
              {"sent", 3},
              {"stopped_early", false},
              {"first_failure", Json({{"line", 1},
                                      {"part", 2},
                                      {"why", "error-code"},
                                      {"code", "71"},
                                      {"text", "Ошибка отрезчика-71"}})}})}},
      // Refused as busy once: it goes again.
      {{"--error", "17=50@2"},
       {"--json", "print", Path("text.txt")},
       0,
       {Json({{"operation", "print"}, {"step", "open"}, {"text", opened}}),
        PrintLineJson(1, 1, "00", ok),
        Json({{"operation", "print"},
              {"step", "line"},
              {"line", 1},
              {"part", 2},
              {"again", true},
              {"code", "50"},
              {"text", "Идет печать предыдущей команды-50"}}),
        PrintLineJson(1, 2, "00", ok), PrintLineJson(2, 1, "00", ok),
        Json({{"operation", "print"},
              {"step", "end"},
              {"exit", 0},
              {"why", "done"},
              {"sent", 3},
              {"stopped_early", false}})}},
      {{"--silent-after", "1"},
       {"--json", "print", Path("text.txt")},
       3,
       {Json({{"operation", "print"}, {"step", "open"}, {"text", opened}}),
        PrintLineJson(1, 1, "00", ok),
        Json({{"operation", "print"},
              {"step", "timeout"},
              {"line", 1},
              {"part", 2},
              {"text", QString::fromStdString(kNoAnswer)}}),
        Json({{"operation", "print"},
              {"step", "end"},
              {"exit", 3},
              {"why", "no-answer"},
              {"sent", 1},
              {"stopped_early", true},
              {"stopped_line", 1},
              {"stopped_part", 2},
              {"first_failure", Json({{"line", 1},
                                      {"part", 2},
                                      {"why", "no-answer"},
                                      {"text", QString::fromStdString(kNoAnswer)}})}})}},
      // The end comes last also when the file cannot be read.
      {{},
       {"--json", "print", Path("no such file")},
       2,
       {Json({{"operation", "print"}, {"step", "end"}, {"exit", 2}, {"why", "input-failed"}})}},
      {{},
       {"state", "--json"},
       0,
       {Json({{"operation", "state"}, {"step", "open"}, {"text", opened}}),
        Json({{"operation", "state"},
              {"step", "reply"},
              {"code", "00"},
              {"text", ok},
              {"report", Json({{"mode", "Закрытая смена."},
                               {"submode", "Бумага есть."},
                               {"date", "15.03.25"},
                               {"time", "09-05"},
                               {"serial", "123456"}})}}),
        Json({{"operation", "state"}, {"step", "end"}, {"exit", 0}, {"why", "done"}})}},
      {{"--enq-byte", "41"},
       {"--json", "check"},
       1,
       {Json({{"operation", "check"}, {"step", "open"}, {"text", opened}}),
        Json({{"operation", "check"},
              {"step", "link"},
              {"text", QString::fromStdString(kWrongAnswer)}}),
        Json({{"operation", "check"}, {"step", "end"}, {"exit", 1}, {"why", "wrong-answer"}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + (c.emu.empty() ? "" : c.emu[0]));
    StartEmu(c.emu);
    EXPECT_EQ(Cli(c.args), c.status);
    const auto objects = ParseJsonLines(out_);
    ASSERT_EQ(objects.size(), c.objects.size());
    for (size_t k = 0; k < objects.size(); ++k) {
      EXPECT_EQ(objects[k], c.objects[k])
          << k << ": " << QJsonDocument(objects[k]).toJson(QJsonDocument::Compact).toStdString();
    }
    emu_.reset();
  }
}

// The bytes of "T DIR HH HH ..." lines of a log, per direction, in order.
std::map<std::string, std::string> BytesByDirection(const std::string& text) {
  std::map<std::string, std::string> bytes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string t, dir;
    if (!(words >> t >> dir) || (dir != "tx" && dir != "rx")) continue;
    for (std::string b; words >> b;) bytes[dir] += b + " ";
  }
  return bytes;
}

// Every byte of the trace is a byte the emulator read or wrote, in the same order.
TEST_F(CliTest, TraceMatchesTheEmulatorsLog) {
  WriteFile("text.txt", kReceiptLine + "\n!short\n");
  StartEmu({"--log", Path("log"), "--chunk", "3", "--pause", "5"});
  EXPECT_EQ(Cli({"--trace", Path("trace"), "print", Path("text.txt")}), 0);
  EXPECT_EQ(Cli({"--trace", Path("trace"), "state"}), 0);  // appended
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string trace = read(Path("trace"));
  const auto ours = BytesByDirection(trace);
  // The emulator logs a read once it has taken it: the last ACK may come a moment later.
  auto emus = BytesByDirection(read(Path("log")));
  for (int k = 0; k < 100 && emus["rx"] != ours.at("tx"); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    emus = BytesByDirection(read(Path("log")));
  }
  EXPECT_FALSE(ours.at("tx").empty());
  EXPECT_EQ(ours.at("tx"), emus.at("rx"));
  EXPECT_EQ(ours.at("rx"), emus.at("tx"));
  EXPECT_EQ(ours.at("tx").rfind("05 02 2E 17 97 1C 00 00 02 ", 0), 0u) << ours.at("tx");
  // Two runs, each with its header, opening and close.
  const Lines lines = SplitOutput(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("# kront-cli trace, started ", 0), 0u);
  int opens = 0, closes = 0, headers = 0;
  for (const auto& line : lines) {
    opens += line.find(" open " + Path("tty") + " 115200") != std::string::npos;
    closes += line.size() > 6 && line.compare(line.size() - 6, 6, " close") == 0;
    headers += line.rfind("# ", 0) == 0;
  }
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(headers, 2);

  // "-" traces to standard error.
  EXPECT_EQ(Cli({"--trace", "-", "check"}), 0);
  EXPECT_NE(err_.find(" tx 05\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find(" rx 15\n"), std::string::npos) << err_;
}

// A device path given as the port is traced like a port number, and a failed opening leaves
// both its line in the trace and its reason on standard error; with --json the reason stays
// off standard output.
TEST_F(CliTest, DevicePathsWithTraceAndJson) {
  StartEmu();
  EXPECT_EQ(Cli({"--port", Path("tty"), "--trace", "-", "check"}, false), 0);
  EXPECT_NE(err_.find(" open " + Path("tty") + " 115200\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find(" tx 05\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find(" rx 15\n"), std::string::npos) << err_;

  const std::string missing = Path("missing");
  const std::string reason = "kront-cli: " + missing + ": нет такого устройства";
  for (const char* option : {"--port", "--device"}) {
    EXPECT_EQ(Cli({option, missing, "--trace", "-", "check"}, false), 2) << option;
    EXPECT_NE(err_.find(" open-failed " + missing + " 115200 # "), std::string::npos) << err_;
    EXPECT_NE(err_.find(reason), std::string::npos) << err_;
    EXPECT_EQ(out_, Lines{kPortFailed});
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "--device", missing, "check"},
        std::vector<std::string>{"--json", "--port", missing, "check"}}) {
    EXPECT_EQ(Cli(args, false), 2) << args[2];
    ASSERT_EQ(out_.size(), 2u) << args[2];
    const QJsonObject open = QJsonDocument::fromJson(QByteArray::fromStdString(out_[0])).object();
    EXPECT_EQ(open["step"].toString(), "open");
    EXPECT_EQ(open["text"].toString().toStdString(), kPortFailed);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(out_[1])).object()["exit"].toInt(),
              2);
    EXPECT_EQ(err_.rfind(reason, 0), 0u) << err_;
    EXPECT_EQ(SplitOutput(err_).size(), 1u) << err_;
  }
}

// A failure to write the output is not success; the job still prints everything.
TEST_F(CliTest, OutputThatCannotBeWritten) {
  WriteFile("three.txt", "a\nb\nc\n");
  StartEmu();
  Redirects full;
  full.output = "/dev/full";
  EXPECT_EQ(Cli({"print", Path("three.txt")}, true, full), 2);
  EXPECT_EQ(err_, "kront-cli: cannot write the standard output: No space left on device\n");
  EXPECT_EQ(Tape(), (Lines{"a", "b", "c"}));
  // A reader that went away (`| head -1`) does not end the job half printed.
  Redirects broken;
  broken.broken_output = true;
  EXPECT_EQ(Cli({"print", Path("three.txt")}, true, broken), 2);
  EXPECT_EQ(err_, "kront-cli: cannot write the standard output: Broken pipe\n");
  EXPECT_EQ(Tape(), (Lines{"a", "b", "c"}));
  EXPECT_EQ(Cli({"--trace", "/dev/full", "check"}), 2);
  EXPECT_NE(err_.find("cannot write the trace"), std::string::npos) << err_;
  EXPECT_EQ(Cli({"--version"}, false, full), 2);
}

}  // namespace
}  // namespace kront::testing
