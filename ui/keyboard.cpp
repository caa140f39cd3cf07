#include "ui/keyboard.h"

#include "platform/screen_kit.h"

namespace kelp {
namespace {
KeyReaderFn g_reader = &GetKey;
}  // namespace

KeyCode KeyCodeOf(std::uint16_t word) {
  const auto ch = static_cast<std::uint8_t>(word & 0xFF);
  const auto scan = static_cast<std::uint8_t>(word >> 8);
  // A key without a character: 128 + scan code, modulo 256, for every scan
  // code. From 0x80 on this wraps into the control codes (F11 5, F12 6 = Ctrl-F,
  // Alt-0 1 = Ctrl-A, Ctrl-Up 13 = Enter), as the original program reads them.
  if (ch == 0 && scan != 0) return static_cast<KeyCode>((128 + scan) % 256);
  return ch;
}

KeyCode GetKey() {
  std::uint16_t word = 0;
  while (!Kit().PollKey(&word, true)) KitIdle();
  return KeyCodeOf(word);
}

KeyCode PeekKey() {
  std::uint16_t word = 0;
  if (!Kit().PollKey(&word, false)) return 0;
  return KeyCodeOf(word);
}

bool KeyWaiting(KeyCode code) {
  std::uint16_t word = 0;
  if (!Kit().PollKey(&word, false) || KeyCodeOf(word) != code) return false;
  Kit().PollKey(&word, true);
  return true;
}

KeyReaderFn KeyReader() {
  return g_reader;
}

void SetKeyReader(KeyReaderFn reader) {
  g_reader = reader != nullptr ? reader : &GetKey;
}

KeyCode ReadKeyThroughReader() {
  return g_reader();
}

void InitKeyboard() {
  Kit().FlushKeys();
  g_reader = &GetKey;
}

void Tone(int hz, int ms) {
  Kit().Sound(hz);
  KitDelay(ms);
  Kit().NoSound();
}

void AlertBeep() {
  Kit().Bell();
  Kit().Sound(150);
  KitDelay(100);
  Kit().Sound(400);
  KitDelay(100);
  Kit().NoSound();
}

void PromptChirp() {
  for (int n = 1; n <= 150; ++n) Kit().Sound(1000 + n);
  Kit().NoSound();
}

void EditorBeep() {
  Kit().Bell();
  Tone(220, 200);
}

}  // namespace kelp
