// The terminal screen kit: screen memory shown on a terminal through
// ncursesw (CP437 glyphs as Unicode, the BIOS palette in terminal colours,
// only changed cells sent), and terminal keys turned into PC key words.
//
// Drawing goes through ncurses rather than a writer of our own: terminfo
// knows the sequences of each terminal type (colours, alternate screen,
// cursor controls) and ncurses sends only what differs from the terminal's
// contents; the kit compares screen memory with what it last handed over,
// so ncurses sees only the changed cells.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_cells.h"

struct screen;

namespace kelp {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  // Terminal type; empty takes TERM from the environment.
  std::string term;
  // Requires a terminal of at least 80 x 24 on both descriptors.
  bool require_tty = true;
  // Installs the signal handlers that give the terminal back.
  bool install_signals = true;
  // Size used when out_fd is not a terminal (benchmarks, tests).
  int rows = 25;
  int cols = 80;
};

class TerminalKit : public CellScreenKit {
 public:
  // Takes over the terminal; nullptr and a one-line reason in *error when
  // there is no terminal, it is smaller than 80 x 24 or cannot be set up.
  static std::unique_ptr<TerminalKit> Open(const TerminalOptions& options, std::string* error);
  ~TerminalKit() override;
  TerminalKit(const TerminalKit&) = delete;
  TerminalKit& operator=(const TerminalKit&) = delete;

  int DisplayClass() const override;
  int TextMode() const override { return mode_; }
  // The terminal keeps its size; the 8x8 font flag is recorded.
  void SetTextMode(int mode) override { mode_ = mode; }

  void Delay(int ms) override;
  void Idle() override;
  void Sound(int) override {}
  void NoSound() override {}
  void Bell() override;

  bool PollKey(std::uint16_t* word, bool remove) override;
  void FlushKeys() override;
  // Clicks, double clicks and the wheel, reported by the terminal.
  void EnableMouse(bool on) override;
  bool PollMouse(MouseEvent* event) override;

  // Sends the changed cells and the cursor to the terminal (also done by
  // Delay, Idle, and PollKey at most every 20 ms).
  void Present() override;
  // Number of colours the terminal shows (0 without colours).
  int Colours() const { return colours_; }

 protected:
  void OnBlinkChanged() override { shown_valid_ = false; }

 private:
  TerminalKit(int rows, int colours);
  void ReadInput();
  void TakeMouseEvent();
  void PushWord(std::uint16_t word) { queue_.push_back(word); }
  // Places the cursor; true when its place or shape differs from the last one sent.
  bool ApplyCursor();
  int PairFor(int pair_number, int fore, int back);

  screen* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int in_fd_ = 0;
  int out_fd_ = 1;
  int colours_ = 0;
  int mode_ = kModeColour;
  bool signals_ = false;
  std::string cursor_style_;  // DECSCUSR-like capability, when the terminal has it
  std::string cursor_reset_;
  std::string pending_;  // terminal controls sent after the next update
  std::vector<Cell> shown_;
  bool shown_valid_ = false;
  std::vector<bool> pair_ready_;
  int shown_cursor_ = -1;
  int shown_row_ = -1;
  int shown_col_ = -1;
  std::deque<std::uint16_t> queue_;
  std::deque<MouseEvent> mouse_;
  std::chrono::steady_clock::time_point last_present_{};
};

// Opens the terminal kit on standard input and output with the default
// options; when that fails writes "<program>: <reason>" on standard error
// and ends the process with exit code 1, before anything else is shown.
std::unique_ptr<TerminalKit> OpenTerminalKitOrExit(const char* program);

}  // namespace kelp
