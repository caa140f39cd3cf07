/*
 * Keys and mouse events come from queues that the caller fills, sounds and delays go to logs, and
 * time is a plain counter. Delay and Idle advance the counter and call their hooks, through which
 * a script can push keys while the code under test waits. PollKey hands those keys out and
 * restarts the count of empty waits that Idle keeps.
 */
#include "platform/headless_kit.h"

namespace kelp {

HeadlessKit::HeadlessKit(int rows, int display_class)
    : CellScreenKit(rows),
      base_rows_(rows),
      display_class_(display_class),
      mode_(display_class == kDisplayVgaMono || display_class == kDisplayEgaMono ||
                    display_class == kDisplayMonochrome
                ? kModeMono
                : kModeColour) {}

void HeadlessKit::SetTextMode(int mode) {
  mode_ = mode;
  Resize((mode & kFont8x8) ? 50 : base_rows_);
}

void HeadlessKit::Delay(int ms) {
  if (delay_hook_) delay_hook_(ms);
  delays_.push_back(ms);
  // A zero or negative delay is logged too but leaves the clock alone, so time never runs
  // backwards.
  if (ms > 0) now_ms_ += ms;
}

void HeadlessKit::Idle() {
  now_ms_ += 1;
  if (!keys_.empty()) return;
  if (idle_hook_) idle_hook_();
  // The queue is looked at again because the hook may just have filled it.
  if (keys_.empty() && ++idle_empty_ >= kStarveLimit) {
    idle_empty_ = 0;
    ++starved_;
    keys_.push_back(0x011B);
  }
}

void HeadlessKit::Sound(int hz) {
  if (hz >= 19) sounds_.push_back(hz);
}

void HeadlessKit::NoSound() {
  sounds_.push_back(0);
}

bool HeadlessKit::PollKey(std::uint16_t* word, bool remove) {
  if (keys_.empty()) return false;
  idle_empty_ = 0;
  *word = keys_.front();
  if (remove) keys_.pop_front();
  return true;
}

bool HeadlessKit::PollMouse(MouseEvent* event) {
  if (!mouse_on_ || mouse_.empty()) return false;
  *event = mouse_.front();
  mouse_.pop_front();
  return true;
}

void HeadlessKit::PushText(std::string_view text) {
  for (char ch : text) keys_.push_back(static_cast<std::uint8_t>(ch));
}

void HeadlessKit::ClearLogs() {
  delays_.clear();
  sounds_.clear();
  bells_ = 0;
}

std::string HeadlessKit::RowText(int row) const {
  std::string s(kCols, ' ');
  for (int c = 1; c <= kCols; ++c) s[c - 1] = static_cast<char>(CharOf(row, c));
  return s;
}

}  // namespace kelp
