// The keyboard and the interface's sounds: key codes from key words, the
// waiting and non-waiting reads, the replaceable key reader.
#pragma once

#include <cstdint>

namespace kelp {

// One byte per key press: 128 + scan code for keys without a character
// (the scan code itself from 0x80 on), else the character code.
using KeyCode = std::uint8_t;

inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyEscape = 27;
inline constexpr KeyCode kKeyHome = 199;
inline constexpr KeyCode kKeyUp = 200;
inline constexpr KeyCode kKeyPgUp = 201;
inline constexpr KeyCode kKeyLeft = 203;
inline constexpr KeyCode kKeyRight = 205;
inline constexpr KeyCode kKeyEnd = 207;
inline constexpr KeyCode kKeyDown = 208;
inline constexpr KeyCode kKeyPgDn = 209;
inline constexpr KeyCode kKeyIns = 210;
inline constexpr KeyCode kKeyDel = 211;
inline constexpr KeyCode kKeyF1 = 187;

// The KeyCode of a 16-bit key word (character low, scan code high).
KeyCode KeyCodeOf(std::uint16_t word);

// Waits for a key (idling through the kit) and removes it.
KeyCode GetKey();
// The first waiting key without removing it; 0 when none is waiting.
KeyCode PeekKey();
// True when the first waiting key is code, which is then removed; else nothing is removed.
bool KeyWaiting(KeyCode code);

// The reader every waiting read of the interface goes through.
using KeyReaderFn = KeyCode (*)();
KeyReaderFn KeyReader();
void SetKeyReader(KeyReaderFn reader);
// Reads one key through the current key reader.
KeyCode ReadKeyThroughReader();

// Start-up: discards keys typed before the program started; reader = GetKey.
void InitKeyboard();

// Two tones (150 Hz then 400 Hz, 100 ms each).
void AlertBeep();
// A short rising tone (1001 to 1150 Hz).
void PromptChirp();
// The editor's refusal beep (220 Hz for 200 ms).
void EditorBeep();
// Speaker on at hz for ms milliseconds, then off.
void Tone(int hz, int ms);

}  // namespace kelp
