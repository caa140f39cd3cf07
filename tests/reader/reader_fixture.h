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
#include "support/scoped_env.h"
#include "support/temp_drive.h"
#include "ui/prompt.h"
#include "ui/ui_fixture.h"

namespace kelp::testing {

// A DOS packed date.
constexpr std::uint16_t DosDate(int y, int m, int d) {
  return static_cast<std::uint16_t>((y - 1980) * 512 + m * 32 + d);
}

struct Snip {
  std::string name = "0001.PAS";
  std::string subject = "A subject";
  std::string author = "An Author";
  std::string keywords = "KEY";
  std::string topic = "TOPIC.KLP";
  std::uint16_t date = DosDate(1997, 8, 30);
  std::string text = "program P;\r\nbegin\r\nend.\r\n\x1a";
  std::uint32_t key = 0;
  bool stored = false;  // "-kp0-" instead of packed
};

// The bytes of an archive holding the snips, in order, with its title.
inline std::string ArchiveBytes(const std::vector<Snip>& snips, const std::string& title) {
  std::string out;
  for (const Snip& s : snips) {
    const std::vector<std::uint8_t> data(s.text.begin(), s.text.end());
    std::vector<std::uint8_t> packed;
    const EncodeResult r = EncodeBuffer(data, &packed);
    const bool stored = s.stored || data.empty() || packed.size() >= data.size();
    if (stored) packed = data;
    EntryHeader h;
    h.SetHeaderSize(static_cast<std::uint8_t>(187 + s.name.size()));
    h.SetMethodId(stored ? "-kp0-" : "-kp1-");
    h.SetPackedSize(static_cast<std::uint32_t>(packed.size()));
    h.SetUnpackedSize(static_cast<std::uint32_t>(data.size()));
    h.SetFileTime(0x512C);
    h.SetFileDate(s.date);
    h.SetEntryKey(s.key);
    h.SetTopicFile(s.topic);
    h.SetSubject(s.subject);
    h.SetAuthor(s.author);
    h.SetKeywords(s.keywords);
    h.SetName(s.name);
    h.SetDataCrc(data.empty() ? 0 : r.crc);
    h.SetChecksum(HeaderChecksum(h));
    out.append(reinterpret_cast<const char*>(h.bytes.data()), 187 + s.name.size());
    out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc]));
    out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc + 1]));
    out.append(packed.begin(), packed.end());
  }
  out.push_back('\0');
  ArchiveHeader a;
  a.SetBanner(kArchiveBanner);
  a.SetTitle(title);
  a.SetEntryCount(static_cast<std::uint16_t>(snips.size()));
  out.append(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
  return out;
}

// Where entry i's packed data begin in ArchiveBytes(snips, ...).
inline std::size_t DataOffset(const std::vector<Snip>& snips, std::size_t i) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < i; ++k) {
    const std::string t = ArchiveBytes({snips[k]}, "");
    at += t.size() - 1 - kArchiveHeaderSize;
  }
  return at + 187 + snips[i].name.size() + 2;
}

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
