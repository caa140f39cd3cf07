/*
 * Keeps the table of stored colour sets and the active copy that screens read their attributes
 * from. ApplyColourSet puts the display check and the sort order on top of the plain copy made by
 * CopyToActiveColourSet. The enum value is the table index, so the two must keep the same order.
 */
#include "collection/colour_sets.h"

#include "collection/collection_env.h"
#include "collection/reader_settings.h"
#include "platform/screen_kit.h"

namespace kelp {
namespace {

struct NamedSet {
  std::string_view name;
  ColourSet set;
};

// In ColourSetId order.
constexpr std::array<NamedSet, 7> kStored = {{
    {"LIGHTGRAY", {{0x78, 0x78, 0x70, 0x7F, 0x7E, 0x2F, 0x3F, 0x38, 0x3F}}},
    {"BLUE", {{0x1F, 0x1F, 0x13, 0x1F, 0x1E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"CYAN", {{0x3F, 0x3F, 0x31, 0x3F, 0x3E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"GREEN", {{0x2F, 0x2F, 0x20, 0x2F, 0x2E, 0x7F, 0x78, 0x28, 0x2F}}},
    {"MAGENTA", {{0x5F, 0x5F, 0x50, 0x5F, 0x5E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"RED", {{0x4F, 0x4F, 0x47, 0x4F, 0x4E, 0x7F, 0x78, 0x38, 0x3F}}},
    {"", {{0x70, 0x7F, 0x70, 0x7F, 0x7E, 0x0F, 0x7F, 0x7E, 0x7F}}},
}};

ColourSet g_active = kStored[0].set;

}  // namespace

const ColourSet& StoredColourSet(ColourSetId id) {
  return kStored[static_cast<std::size_t>(id)].set;
}

std::optional<ColourSetId> ColourSetNamed(std::string_view name) {
  for (std::size_t i = 0; i < kStored.size(); ++i) {
    // Without the test for an empty name, an empty setting would match the nameless monochrome
    // set.
    if (!name.empty() && kStored[i].name == name) return static_cast<ColourSetId>(i);
  }
  return std::nullopt;
}

std::string_view ColourSetNameOf(std::uint8_t slot0) {
  for (const NamedSet& s : kStored) {
    // Works because slot 0 differs among the named sets: 0x1F gives BLUE. 0x70, the monochrome
    // value, gives an empty name.
    if (!s.name.empty() && s.set[0] == slot0) return s.name;
  }
  return {};
}

const ColourSet& ActiveColourSet() {
  return g_active;
}

std::uint8_t ColourSlot(int slot) {
  // A slot outside 0 to 8 falls back to slot 0, so -1 or 9 gives the normal text colour.
  return slot >= 0 && slot < 9 ? g_active[slot] : g_active[0];
}

void CopyToActiveColourSet(ColourSetId id) {
  g_active = StoredColourSet(id);
}

void ApplyColourSet(ColourSetId id) {
  CopyToActiveColourSet(MonochromeDisplay() ? ColourSetId::kMonochrome : id);
  // The reader's list view takes its order from the payload list.
  if (EntryList* list = PayloadListIfMade()) list->sort_mode = Settings().sort;
}

bool MonochromeDisplay() {
  if (!HasScreenKit()) return false;
  const int display = Kit().DisplayClass();
  // Only the low byte is the mode number; flags above it are masked off before comparing.
  return display == 3 || display == 5 || display == 7 || (Kit().TextMode() & 0xFF) == kModeMono;
}

}  // namespace kelp
