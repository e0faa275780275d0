// Fuzz target: drives the exchange with operations, received chunks of any size and content,
// timer ticks and memos that change under a running print job. The exchange must never read
// or write outside its buffers, never send without an open link, and keep its flags sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exchange.h"

namespace {

using namespace kront;

struct Window : WindowOps {
  bool timer = false;
  std::vector<std::string> memo[2];
  void SetStatusPanel(int, const std::string&) override {}
  void SetTimer1Enabled(bool e) override { timer = e; }
  std::string PortBoxText() override { return "1"; }
  int SpinEdit1Value() override { return 5; }
  int MemoLineCount(Memo m) override { return static_cast<int>(memo[m == Memo::Memo3].size()); }
  std::string MemoLine(Memo m, int i) override {
    auto& lines = memo[m == Memo::Memo3];
    if (i < 0 || static_cast<size_t>(i) >= lines.size()) std::abort();  // asked for a missing line
    return lines[i];
  }
  void AppendMemo1Line(const std::string&) override {}
  void ShowErrorBox(const std::string&) override {}
};

struct Link1 : Link {
  bool* open;
  Receiver& r;
  Link1(bool* o, Receiver& rr) : open(o), r(rr) { *open = true; }
  ~Link1() override { *open = false; }
  void SendBytes(TxBuffer, uint8_t count) override {
    if (!*open || count == 0 || count > 49) std::abort();
    r.ResetRxPos();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Window win;
  bool open = false;
  bool fail_next_open = false;
  Exchange ex(win, [&](unsigned, int32_t, Receiver& r) -> std::unique_ptr<Link> {
    if (fail_next_open) throw EComPortError("no port");
    return std::make_unique<Link1>(&open, r);
  });
  win.memo[1] = {"!t", "test", ""};

  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const uint8_t op = next();
    switch (op % 8) {
      case 0: {  // a received chunk of the next n bytes
        const size_t n = std::min<size_t>(next() * 4u, size - i);
        ex.DeliverBytes(data + i, n);
        i += n;
        break;
      }
      case 1:
        if (win.timer) ex.Timer1Timer();
        break;
      case 2:  // change the user's text: lines of various lengths, or none
        win.memo[0].assign(next() % 5, std::string(next() % 60, static_cast<char>(next())));
        break;
      case 3:
        fail_next_open = next() & 1;
        break;
      default: {
        using Click = void (Exchange::*)();
        static constexpr Click kClicks[] = {&Exchange::Button1Click, &Exchange::Button2Click,
                                            &Exchange::Button3Click, &Exchange::Button4Click,
                                            &Exchange::Button5Click, &Exchange::Button6Click};
        (ex.*kClicks[next() % 6])();
        break;
      }
    }
    // At most one awaiting flag, and the link flag tells the truth.
    if (ex.flag_swjaz + ex.flag_zapros + ex.flag_otwet + ex.flag_stroka > 1) std::abort();
    if (ex.flag_port != open) std::abort();
  }
  return 0;
}
