// Test support for the reader: topic archives built in memory entry by
// entry (every catalogue field chosen), written to a fresh drive C: that is
// the current directory, with the headless screen and the reader's
// settings reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_format.h"
#include "archive/encoder.h"
#include "collection/collection_env.h"
#include "collection/colour_sets.h"
#include "collection/reader_settings.h"
#include "platform/exit_chain.h"
#include "reader/topic_archive_bytes.h"
#include "support/scoped_env.h"
#include "support/temp_drive.h"
#include "ui/prompt.h"
#include "ui/ui_fixture.h"

namespace kelp::testing {

class ReaderTest : public UiTest {
 protected:
  explicit ReaderTest(int rows = 25, int display_class = kDisplayVgaColour)
      : UiTest(rows, display_class) {}
  void SetUp() override {
    UiTest::SetUp();
    InitLineEditor();
    ResetReaderSettings();
    CopyToActiveColourSet(ColourSetId::kLightGray);
    ResetArchiveUnit();
  }
  void TearDown() override {
    RunExitRoutines();
    ResetReaderSettings();
    CopyToActiveColourSet(ColourSetId::kLightGray);
    ResetArchiveUnit();
    UiTest::TearDown();
  }
  // Writes an archive under KELP\ of the drive; returns its DOS path.
  PathText WriteArchive(const std::string& file, const std::vector<Snip>& snips,
                        const std::string& title = "A TOPIC") {
    drive_.WriteFile("KELP/" + file, ArchiveBytes(snips, title));
    return PathText("C:\\KELP\\" + file);
  }
  // The text of screen row r.
  std::string Row(int r) const { return kit_.RowText(r); }
  // Every row of the screen, for messages.
  std::string Screen() const {
    std::string s;
    for (int r = 1; r <= kit_.Rows(); ++r) s += kit_.RowText(r) + "\n";
    return s;
  }
  bool ScreenHas(const std::string& text) const { return Screen().find(text) != std::string::npos; }

  TempDrive drive_;
  ScopedEnv kelp_{"KELP", ""};
  ScopedEnv path_{"PATH", ""};
};

}  // namespace kelp::testing
