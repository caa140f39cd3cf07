// The headless screen kit: screen memory only, a scripted key queue and a
// virtual clock, so that interface code runs in tests without a terminal
// and delays cost no real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen_cells.h"

namespace kelp {

class HeadlessKit : public CellScreenKit {
 public:
  // A colour screen of rows x 80 cells (VGA colour class unless given).
  explicit HeadlessKit(int rows = 25, int display_class = kDisplayVgaColour);

  int DisplayClass() const override { return display_class_; }
  int TextMode() const override { return mode_; }
  // Mode with kFont8x8 gives 50 rows, without it the rows the kit began with.
  void SetTextMode(int mode) override;

  void Delay(int ms) override;
  void Idle() override;
  void Sound(int hz) override;
  void NoSound() override;
  void Bell() override { ++bells_; }

  bool PollKey(std::uint16_t* word, bool remove) override;
  void FlushKeys() override { keys_.clear(); }

  // Scripted keys, taken in order.
  void PushKey(std::uint16_t word) { keys_.push_back(word); }
  // Every character of text as a key word (character, scan code 0).
  void PushText(std::string_view text);
  std::size_t KeysLeft() const { return keys_.size(); }
  // Scripted mouse events, taken in order while the mouse is on.
  void PushMouse(const MouseEvent& event) { mouse_.push_back(event); }
  void EnableMouse(bool on) override { mouse_on_ = on; }
  bool PollMouse(MouseEvent* event) override;

  // Virtual time in ms spent in Delay and Idle.
  long long Now() const { return now_ms_; }
  // Every Delay in order, with the length asked.
  const std::vector<int>& Delays() const { return delays_; }
  // Called at the start of every Delay (before time moves on).
  void SetDelayHook(std::function<void(int ms)> hook) { delay_hook_ = std::move(hook); }
  // Called by Idle when no key is waiting; it may push keys.
  void SetIdleHook(std::function<void()> hook) { idle_hook_ = std::move(hook); }
  // Waits for a key that never came: after this many idle calls with an
  // empty queue the kit hands out Escape and counts a starved read.
  int StarvedReads() const { return starved_; }

  // Speaker events: frequency when switched on, 0 when switched off.
  const std::vector<int>& SoundLog() const { return sounds_; }
  int Bells() const { return bells_; }
  void ClearLogs();

  // Row as text (the characters of 80 cells) and one attribute.
  std::string RowText(int row) const;
  std::uint8_t AttrOf(int row, int col) const { return CellAt(row, col).attr; }
  std::uint8_t CharOf(int row, int col) const { return CellAt(row, col).ch; }

  static constexpr int kStarveLimit = 100000;

 private:
  int base_rows_;
  int display_class_;
  int mode_;
  long long now_ms_ = 0;
  std::deque<std::uint16_t> keys_;
  std::deque<MouseEvent> mouse_;
  bool mouse_on_ = false;
  std::vector<int> delays_;
  std::vector<int> sounds_;
  std::function<void(int)> delay_hook_;
  std::function<void()> idle_hook_;
  int bells_ = 0;
  int idle_empty_ = 0;
  int starved_ = 0;
};

}  // namespace kelp
