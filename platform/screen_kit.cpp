/*
 * Holds the installed screen kit and splits text with attribute codes into single-attribute Write
 * calls. SetScreenKit must come before Kit, which aborts when none is installed; the kit is never
 * deleted here.
 */
#include "platform/screen_kit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelp {
namespace {
ScreenKit* g_kit = nullptr;
}  // namespace

ScreenKit& Kit() {
  if (g_kit == nullptr) {
    std::fputs("kelp: no screen kit installed\n", stderr);
    std::abort();
  }
  return *g_kit;
}

bool HasScreenKit() {
  return g_kit != nullptr;
}

void SetScreenKit(ScreenKit* kit) {
  g_kit = kit;
}

void ScreenKit::FlexWrite(std::string_view text, int row, int col, std::uint8_t a0, std::uint8_t a1,
                          std::uint8_t a2, std::uint8_t a3) {
  const std::uint8_t selected[4] = {a0, a1, a2, a3};
  bool active[4] = {false, false, false, false};
  std::uint8_t before[4] = {a0, a0, a0, a0};
  std::uint8_t current = a0;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) Write(run, row, col, current);
    // Codes take up no column: only characters written move col on.
    col += static_cast<int>(run.size());
    run.clear();
  };
  for (char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    if (code >= 1 && code <= 3) {
      flush();
      // Each code is a toggle that saves the attribute, then restores it: "a", 1, "b", 1, "c"
      // draws b in a1, a and c in a0.
      if (active[code]) {
        current = before[code];
        active[code] = false;
      } else {
        before[code] = current;
        current = selected[code];
        active[code] = true;
      }
    } else {
      run.push_back(ch);
    }
  }
  flush();
}

}  // namespace kelp
