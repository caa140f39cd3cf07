// Bytes the terminal kit sends for a full-screen redraw and for a one-cell
// change, on a 256-colour and an 8-colour terminal description. The output
// goes to a temporary file, whose growth is the byte count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/screen_kit.h"
#include "platform/terminal_kit.h"
#include "ui/drawing.h"
#include "ui/windows.h"

namespace {

const char* const kTerms[] = {"xterm-256color", "xterm"};

class FileTerminal {
 public:
  explicit FileTerminal(const char* term) {
    char name[] = "/tmp/kelp-bench-term-XXXXXX";
    out_ = mkstemp(name);
    unlink(name);
    in_ = open("/dev/null", O_RDONLY);
    kelp::TerminalOptions options;
    options.in_fd = in_;
    options.out_fd = out_;
    options.term = term;
    options.require_tty = false;
    options.install_signals = false;
    std::string error;
    kit_ = kelp::TerminalKit::Open(options, &error);
    if (kit_) kelp::SetScreenKit(kit_.get());
  }
  ~FileTerminal() {
    kelp::SetScreenKit(nullptr);
    kit_.reset();
    close(in_);
    close(out_);
  }
  kelp::TerminalKit* kit() { return kit_.get(); }
  long long Written() const {
    struct stat st {};
    fstat(out_, &st);
    return st.st_size;
  }

 private:
  int in_ = -1;
  int out_ = -1;
  std::unique_ptr<kelp::TerminalKit> kit_;
};

// Every cell gets another character and attribute than in the other phase.
void FillPattern(kelp::TerminalKit* kit, int phase) {
  for (int r = 1; r <= kit->Rows(); ++r) {
    for (int c = 1; c <= 80; ++c) {
      const kelp::Cell cell{static_cast<std::uint8_t>(0x41 + (r + c + phase) % 26),
                            static_cast<std::uint8_t>(((r * 3 + c) % 0x70) + phase * 0x10 + 1)};
      kit->WriteCells(r, c, 1, &cell);
    }
  }
}

// The program's own screen: the shaded background and the full-screen dialog
// (InitWindows drops the previous round's window and keeps its picture).
void DrawMainScreen(int phase) {
  kelp::FillRect(1, 1, kelp::ScreenRows(), kelp::ScreenCols(), 0x07, 0xB1);
  kelp::InitWindows();
  kelp::OpenDialogWindow(1, 1, kelp::ScreenRows(), kelp::ScreenCols(), kelp::ScreenRows(),
                         phase ? 0x1F : 0x3F, 11, 21);
}

// Draws the first picture with prepare, then counts the bytes each update
// sends after change(kit, phase) has altered the screen (phase 1, 0, 1, ...).
template <typename Prepare, typename Change>
void MeasureUpdates(benchmark::State& state, Prepare prepare, Change change) {
  FileTerminal t(kTerms[state.range(0)]);
  if (t.kit() == nullptr) {
    state.SkipWithError("terminal type unknown");
    return;
  }
  prepare(t.kit());
  t.kit()->Present();
  long long bytes = 0;
  int phase = 1;
  for (auto _ : state) {
    change(t.kit(), phase);
    const long long before = t.Written();
    t.kit()->Present();
    bytes += t.Written() - before;
    phase ^= 1;
  }
  state.counters["bytes_per_update"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.SetLabel(kTerms[state.range(0)]);
}

void FirstPattern(kelp::TerminalKit* kit) {
  FillPattern(kit, 0);
}

void BM_FullScreenRedraw(benchmark::State& state) {
  MeasureUpdates(state, FirstPattern, FillPattern);
}
BENCHMARK(BM_FullScreenRedraw)->Arg(0)->Arg(1);

void BM_MainScreenRedraw(benchmark::State& state) {
  MeasureUpdates(
      state, [](kelp::TerminalKit*) { DrawMainScreen(0); },
      [](kelp::TerminalKit*, int phase) { DrawMainScreen(phase); });
}
BENCHMARK(BM_MainScreenRedraw)->Arg(0)->Arg(1);

void BM_OneCellChange(benchmark::State& state) {
  MeasureUpdates(state, FirstPattern, [](kelp::TerminalKit* kit, int phase) {
    kit->Write(phase ? "X" : "Y", 12, 40, phase ? 0x1E : 0x4F);
  });
}
BENCHMARK(BM_OneCellChange)->Arg(0)->Arg(1);

void BM_NothingChanged(benchmark::State& state) {
  MeasureUpdates(state, FirstPattern, [](kelp::TerminalKit*, int) {});
}
BENCHMARK(BM_NothingChanged)->Arg(0)->Arg(1);

}  // namespace
