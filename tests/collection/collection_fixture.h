// A headless screen, a fresh drive C: made current, no KELP variable and an
// empty PATH, with the reader settings, the colour set and the end-of-run
// chain reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "collection/collection_env.h"
#include "collection/colour_sets.h"
#include "collection/reader_settings.h"
#include "platform/exit_chain.h"
#include "support/scoped_env.h"
#include "support/temp_drive.h"
#include "ui/ui_fixture.h"

namespace kelp::testing {

class CollectionTest : public UiTest {
 protected:
  explicit CollectionTest(int rows = 25, int display_class = kDisplayVgaColour)
      : UiTest(rows, display_class) {}
  void SetUp() override {
    UiTest::SetUp();
    Reset();
  }
  void TearDown() override {
    RunExitRoutines();
    Reset();
    UiTest::TearDown();
  }
  static void Reset() {
    ResetReaderSettings();
    CopyToActiveColourSet(ColourSetId::kLightGray);
  }

  TempDrive drive_;
  ScopedEnv kelp_{"KELP", ""};
  ScopedEnv path_{"PATH", ""};
};

}  // namespace kelp::testing
