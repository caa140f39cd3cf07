/*
 * Sets up and tears down the state a collection run shares: one text block, one payload list, and
 * the text mode and directory found at the start. Each lives in a function-local static, so it
 * exists from first use. InitCollectionEnvironment must run before the block is used, and it
 * registers the teardown that puts the screen and directory back.
 */
#include "driver/interim_environment.h"

#include <cstdio>
#include <cstdlib>

#include "collection/fatal_stop.h"
#include "common/strings.h"
#include "services/memory.h"
#include "services/paths.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "ui/cursor.h"
#include "ui/keyboard.h"
#include "ui/screen_kit.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace kelp::interim {
namespace {

struct BlockState {
  void* block = nullptr;
  std::uint16_t size = 0;
};

BlockState& Block() {
  static BlockState b;
  return b;
}

struct Remembered {
  PathText directory;
  // Stays false until the directory has been read, which keeps the teardown from changing to an
  // empty path.
  bool directory_known = false;
  int text_mode = kModeColour;
};

Remembered& Saved() {
  static Remembered r;
  return r;
}

void EndCollectionEnvironment() {
  CloseAllWindowsPlain();
  ClearList(PayloadList());
  FreeTextBlock();
  if (HasScreenKit()) {
    if (Kit().TextMode() != Saved().text_mode) Kit().SetTextMode(Saved().text_mode);
    CursorOn();
  }
  if (Saved().directory_known) dos::ChangeDirectory(Saved().directory);
}

}  // namespace

std::uint8_t* TextBlock() {
  return static_cast<std::uint8_t*>(Block().block);
}

std::uint16_t TextBlockSize() {
  return Block().size;
}

bool MakeTextBlock(std::uint16_t size) {
  FreeTextBlock();
  // On failure the size stays 0, as FreeTextBlock left it.
  if (!AllocBlock(&Block().block, size)) return false;
  Block().size = size;
  return true;
}

void FreeTextBlock() {
  FreeBlock(&Block().block, Block().size);
  Block().size = 0;
}

EntryList& PayloadList() {
  static EntryList list;
  return list;
}

void InitCollectionEnvironment() {
  InstallExitRoutine(EndCollectionEnvironment);
  ClearList(PayloadList());
  Saved().text_mode = Kit().TextMode();
  Saved().directory_known = dos::GetCurrentDirectory(0, &Saved().directory) == kOk;
  std::size_t size = 64000;
  const std::size_t avail = MaxAvail();
  // Keeps 64000 bytes free beside the block: with 100000 available the block gets 36000, and with
  // 64000 or less it gets 0 and the run stops.
  if (avail < 2 * size) size = avail > size ? avail - size : 0;
  if (size < 2 || !MakeTextBlock(static_cast<std::uint16_t>(size))) StopWithMessage("ERROR : out of memory");
}

void FindCollectionDir(PathText& dir) {
  const Text kelp = dos::GetEnv("KELP");
  if (!kelp.empty() && DirExists(kelp.view())) {
    dir = AddBackslash(FullPath(kelp.view()));
    return;
  }
  // Without a usable KELP directory, a non-empty dir from the caller is kept.
  if (dir.empty()) {
    PathText current;
    dos::GetCurrentDirectory(0, &current);
    dir = AddBackslash(current);
  }
}

}  // namespace kelp::interim
