/*
 * Holds the one environment of the run, set up by InitCollectionEnvironment and undone by
 * EndCollectionEnvironment, which start-up hands to the exit chain. The active flag makes a
 * repeated call of either do nothing. The order of steps matters on both sides, because reading
 * and writing the reader settings touches the payload list and the text mode kept here.
 */
#include "collection/collection_env.h"

#include <memory>

#include "collection/collection_discovery.h"
#include "collection/colour_sets.h"
#include "collection/reader_settings.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/screen_kit.h"
#include "services/memory.h"
#include "ui/cursor.h"
#include "ui/windows.h"

namespace kelp {
namespace {

struct Environment {
  bool active = false;
  bool uses_settings_file = false;
  std::unique_ptr<EntryList> payload;
  void* text_block = nullptr;
  std::uint16_t text_block_size = 0;
  int text_mode = kModeColour;
  PathText directory;
};

Environment g_env;

void MakeTextBlock() {
  const std::size_t free_bytes = MaxAvail();
  std::size_t size = kTextBlockSize;
  // Leaves 64000 bytes free for other uses: with 100000 free the block gets 36000, with 64000 or
  // less it gets none. The size never exceeds 64000, so it fits 16 bits.
  if (free_bytes < 2 * static_cast<std::size_t>(kTextBlockSize)) {
    size = free_bytes > kTextBlockSize ? free_bytes - kTextBlockSize : 0;
  }
  if (size > 0 && AllocBlock(&g_env.text_block, size)) {
    g_env.text_block_size = static_cast<std::uint16_t>(size);
  } else {
    g_env.text_block = nullptr;
    g_env.text_block_size = 0;
  }
}

}  // namespace

void InitCollectionEnvironment() {
  InitCollectionEnvironment(dos::ProgramPath());
}

void InitCollectionEnvironment(std::string_view program_file) {
  if (g_env.active) return;
  InstallExitRoutine(EndCollectionEnvironment);
  g_env.active = true;
  // Made before the settings are read, since ApplyColourSet writes the sort mode into the list if
  // there is one.
  g_env.payload = NewEntryList();
  g_env.payload->sort_mode = Settings().sort;
  // Taken before READER.INI is read, because its 43/50 setting can change the text mode.
  g_env.text_mode = HasScreenKit() ? Kit().TextMode() : kModeColour;
  g_env.uses_settings_file = UsesReaderSettingsFile(program_file);
  if (g_env.uses_settings_file) ReadReaderSettings(program_file);
  const PathText kelp = KelpVariableDir();
  if (!kelp.empty()) Settings().kelp_dir = kelp;
  g_env.directory = CurrentDirectory();
  // The host has no printer ports to choose from: port 1 stays selected.
  Settings().printer = "LPT1";
  if (MonochromeDisplay()) CopyToActiveColourSet(ColourSetId::kMonochrome);
  MakeTextBlock();
}

void EndCollectionEnvironment() {
  if (!g_env.active) return;
  g_env.active = false;
  if (HasScreenKit()) CloseAllWindowsPlain();
  // Must come before the text mode is restored: the 43/50 line is written from the current number
  // of screen rows.
  if (g_env.uses_settings_file) WriteReaderSettings();
  DestroyList(g_env.payload);
  FreeBlock(&g_env.text_block, g_env.text_block_size);
  g_env.text_block_size = 0;
  if (HasScreenKit()) {
    if (Kit().TextMode() != g_env.text_mode) Kit().SetTextMode(g_env.text_mode);
    CursorOn();
  }
  if (!g_env.directory.empty()) dos::ChangeDirectory(g_env.directory);
}

bool CollectionEnvironmentActive() {
  return g_env.active;
}

EntryList& PayloadList() {
  // The list must exist; code that may run before start-up, such as ApplyColourSet, uses
  // PayloadListIfMade instead.
  return *g_env.payload;
}

EntryList* PayloadListIfMade() {
  return g_env.payload.get();
}

std::uint8_t* TextBlock() {
  return static_cast<std::uint8_t*>(g_env.text_block);
}

std::uint16_t TextBlockSize() {
  return g_env.text_block_size;
}

}  // namespace kelp
