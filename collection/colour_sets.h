// The colour sets that every screen takes its attributes from.
//
// Seven stored sets of nine attributes (slots 0 to 8); the active set is a
// copy of one of them and starts as LIGHTGRAY. Slot uses: 0 window bodies
// and normal text, 1 the centred message's frame, 2 progress text and
// highlighted intro words, 3 window titles, 4 highlighted path, prompt
// title and message text, 6 the input field, 7 the fatal message; 5 and 8
// serve the reader's views. Nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelp {

struct ColourSet {
  std::array<std::uint8_t, 9> slot{};
  std::uint8_t operator[](int i) const { return slot[static_cast<std::size_t>(i)]; }
  bool operator==(const ColourSet&) const = default;
};

enum class ColourSetId : std::uint8_t {
  kLightGray,
  kBlue,
  kCyan,
  kGreen,
  kMagenta,
  kRed,
  kMonochrome
};

// The stored set, byte for byte.
const ColourSet& StoredColourSet(ColourSetId id);
// The set named by an upper-case name (LIGHTGRAY, BLUE, CYAN, RED, GREEN,
// MAGENTA); nullopt for any other text (the monochrome set has no name).
std::optional<ColourSetId> ColourSetNamed(std::string_view name);
// The name of the named set whose slot 0 is slot0; empty when none is.
std::string_view ColourSetNameOf(std::uint8_t slot0);

// The active set and one of its attributes (slot 0..8).
const ColourSet& ActiveColourSet();
std::uint8_t ColourSlot(int slot);
// Makes the stored set active: the monochrome set on a monochrome display,
// whatever was asked. Also copies the SORT setting into the payload list's
// SortMode (the reader's list view takes its order from there).
void ApplyColourSet(ColourSetId id);
// Copies a stored set into the active one as it is (no display check).
void CopyToActiveColourSet(ColourSetId id);

// True on a monochrome display: display class 3, 5 or 7, or text mode 7.
bool MonochromeDisplay();

}  // namespace kelp
