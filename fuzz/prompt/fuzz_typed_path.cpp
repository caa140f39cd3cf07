// A path typed at the update's prompt and taken with Enter, on arbitrary
// keys: the prompt edits it within its field, and the steps of the run that
// take a typed path (the directory test, its full path on the path line,
// the names of the topic archives in it) keep every text in its limit and
// every cell on the screen.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/strings.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_files.h"
#include "platform/headless_kit.h"
#include "platform/screen_kit.h"
#include "services/paths.h"
#include "ui/keyboard.h"
#include "ui/prompt.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The key words of the editing keys: Home, End, Left, Right, Del, Backspace.
constexpr std::uint16_t kEditKeys[] = {0x4700, 0x4F00, 0x4B00, 0x4D00, 0x5300, 0x0E08};

// The drive's directory, removed when the fuzzer ends.
std::string& Root() {
  static std::string root;
  return root;
}

// Drive C: is a directory of its own with a deep collection path in it, so
// that typed paths of every length can name an existing directory.
struct World {
  World() {
    char tmpl[] = "/tmp/kelp-fuzz-prompt-XXXXXX";
    root = mkdtemp(tmpl);
    Root() = root;
    std::filesystem::create_directories(root + "/KELP/" + std::string(60, 'D') + "/" +
                                        std::string(8, 'E'));
    kelp::dos::MapDrive('C', root);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Root(), ec);
    });
    kelp::SetScreenKit(&kit);
    kelp::InitWindows();
    kelp::InitKeyboard();
    kelp::InitLineEditor();
  }
  std::string root;
  kelp::HeadlessKit kit{25};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  kelp::HeadlessKit& kit = world.kit;
  kit.FlushKeys();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0xF0) {
      kit.PushKey(kEditKeys[(b - 0xF0) % std::size(kEditKeys)]);
    } else if (b != 13 && b != 27) {
      kit.PushKey(b);
    }
  }
  kit.PushKey(0x1C0D);  // Enter
  kelp::Text value = "C:\\KELP\\";
  const kelp::KeyCode key =
      kelp::PromptLine(value, " Update KELP ", " KELP Files Path : ", 0x78, 0x3F, 0x7E, 2, -1);
  Check(value.size() <= kelp::kMaxText);
  // A typed character can be an ending key too (208, '\xD0', is Down).
  if (key != kelp::kKeyEnter) {
    kelp::CloseAllWindowsPlain();
    return 0;
  }

  // What the run does with the path after Enter.
  kelp::UpdateState& run = kelp::Update();
  run.collection_dir = kelp::PathText(value);
  run.topic_dir.clear();
  if (kelp::DirExists(run.collection_dir.view())) {
    const kelp::PathText full = kelp::FullPath(run.collection_dir.view());
    Check(full.size() <= kelp::kMaxPath);
    const kelp::Text line = kelp::CentreText(("KELP Path : ~" + full).view(), 75);
    Check(line.size() == 75);
    kelp::WriteMarked(22, 4, 0x78, 0x7E, line.view());
    run.topic_dir = kelp::DirectoryOf(run.collection_dir.view());
    const kelp::PathText topic = kelp::TopicPath("SORTING.KLP");
    Check(topic.size() <= kelp::kMaxPath);
    kelp::FileExists(topic.view());
  }
  kelp::CloseAllWindowsPlain();
  return 0;
}
