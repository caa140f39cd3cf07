// An update of its own month in a real terminal: built with build-update's
// --month, --name, --remove and --title, it shows its month in the
// introduction, writes its payload as NAME.DDD, titles its progress window
// with the name, removes only its own obsolete rows and titles a new topic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tool_runner.h"
#include "support/update_fixture.h"
#include "tmux_session.h"
#include "update_screen.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

codec_testing::EntrySpec Entry(const std::string& name, const std::string& topic,
                               std::uint32_t key) {
  codec_testing::EntrySpec e;
  e.name = name;
  e.topic = topic;
  e.entry_key = key;
  e.subject = "Subject of " + name;
  e.data = codec_testing::ToBytes("program " + name.substr(0, 4) + ";\r\nbegin\r\nend.\r\n\x1a");
  return e;
}

std::string ArchiveOf(const std::vector<codec_testing::EntrySpec>& entries,
                      const std::string& title = "A TITLE") {
  codec_testing::ArchiveBuilder b;
  for (const auto& e : entries) b.Add(e);
  return codec_testing::ToString(b.Finish(title));
}

// A topic archive whose second entry's header is damaged.
std::string DamagedArchive(const std::string& topic) {
  codec_testing::ArchiveBuilder b;
  codec_testing::EntrySpec e = Entry("0001.PAS", topic, 0x7001);
  b.Add(e);
  e.name = "0002.PAS";
  e.entry_key = 0x7002;
  b.Add(e);
  codec_testing::Bytes bytes = b.Finish("DAMAGED");
  bytes[b.entries()[1].header_offset + 40] ^= 0x55;
  return codec_testing::ToString(bytes);
}

// Every file name below dir.
std::vector<std::string> NamesBelow(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// The screen model with the introduction's first line as an update of its own month has it.
void OwnFirstLine(ScreenModel& m, const std::string& month) {
  m.Fill(4, 5, 4, 77, ' ', kSlot0);
  m.Marked(4, 5, kSlot0, kSlot2,
           "This program will install the new ~KELP~ snippets for " + month + ". You ");
}

TEST(OwnUpdateInTmux, TheMonthNameObsoleteRowsAndTitleShowOnScreenAndOnDisk) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
  TempDrive drive;
  TempDrive bin('B', false);
  const fs::path work = drive.Host("WORK");
  const fs::path coll = drive.Host("KELP");
  fs::create_directories(work);
  fs::create_directories(coll);
  // DOS.KLP holds a row of the fixed list and one of the update's own;
  // MISC.KLP a fixed row alone. The payload's last entry meets a damaged
  // STRINGS.KLP: the run stops there, its screen standing.
  const std::string misc = ArchiveOf({Entry("0001.PAS", "MISC.KLP", 0xEAC4C320)});
  WriteHostFile(coll / "DOS.KLP", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                             Entry("0002.PAS", "DOS.KLP", 0x0BAD0001)}));
  WriteHostFile(coll / "MISC.KLP", misc);
  const std::string damaged = DamagedArchive("STRINGS.KLP");
  WriteHostFile(coll / "STRINGS.KLP", damaged);
  const codec_testing::EntrySpec last = Entry("STRFUN.PAS", "STRINGS.KLP", 0x1003);
  WriteHostFile(bin.Host("payload.klp"),
                ArchiveOf({Entry("CRCTAB.PAS", "CRC.KLP", 0x1001),
                           Entry("NEWONE.PAS", "NEWTOPIC.KLP", 0x1002), last},
                          "KELP FILES AFTER : 12/31/26"));
  const fs::path program = bin.Host("kelp2701");
  const RunResult built = RunTool(
      drive, {"build-update", bin.Host("payload.klp").string(), program.string(), "--program",
              UpdateProgram().string(), "--month", "September, 2027", "--name", "KELP2701",
              "--remove", "DOS.KLP:0BAD0001", "--title", "NEWTOPIC.KLP=NEW TOPIC ROUTINES"});
  ASSERT_EQ(built.exit_code, 0) << built.err;

  TmuxSession session("xterm-256color", 80, 25);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("kelp$"));
  session.Type("cd " + Quote(work.string()) + " && KELP_DRIVE_C=" + Quote(drive.root().string()) +
               " KELP='C:\\KELP' " + Quote(program.string()) + "; echo EXIT=$?");
  ASSERT_TRUE(session.WaitFor(" KELP Files Path : C:\\KELP\\", 60000)) << session.Capture();
  ScreenModel prompt = PromptScreen(25, "C:\\KELP\\");
  OwnFirstLine(prompt, "September, 2027");
  std::string pane;
  session.WaitUntil([&](const std::string& p) { return prompt.Differences(ParsePane(p)).empty(); },
                    kWaitMs, true, &pane);
  EXPECT_EQ(prompt.Differences(ParsePane(pane)), std::vector<std::string>()) << session.Capture();
  // While the prompt waits, the payload stands in the run's own directory under the update's name.
  const std::vector<std::string> names = NamesBelow(work);
  EXPECT_NE(std::find(names.begin(), names.end(), "KELP2701.DDD"), names.end())
      << ::testing::PrintToString(names);
  EXPECT_EQ(std::find(names.begin(), names.end(), "KELP9708.DDD"), names.end());

  session.Keys("Enter");
  const std::string message = "ERROR : BAD KELP file format";
  ASSERT_TRUE(session.WaitFor(message, 60000)) << session.Capture();
  ScreenModel merge = MergeScreen(25, "C:\\KELP\\", "3   STRINGS.KLP " + last.subject, "KELP2701");
  OwnFirstLine(merge, "September, 2027");
  FatalMessage(merge, message);
  session.WaitUntil([&](const std::string& p) { return merge.Differences(ParsePane(p)).empty(); },
                    kWaitMs, true, &pane);
  EXPECT_EQ(merge.Differences(ParsePane(pane)), std::vector<std::string>()) << session.Capture();
  session.Keys("Space");
  ASSERT_TRUE(session.WaitFor("EXIT=1", 60000)) << session.Capture();

  // Only the update's own row went; the fixed list's entries stay.
  EXPECT_EQ(ReadHostFile(coll / "MISC.KLP"), misc);
  EXPECT_EQ(ReadHostFile(coll / "STRINGS.KLP"), damaged);
  const auto archives = ReadCollection(coll);
  ASSERT_TRUE(archives.count("DOS.KLP"));
  ASSERT_EQ(archives.at("DOS.KLP").entries.size(), 1u);
  EXPECT_EQ(archives.at("DOS.KLP").entries[0].key, 0x37FD6EB2u);
  ASSERT_TRUE(archives.count("NEWTOPIC.KLP"));
  EXPECT_EQ(archives.at("NEWTOPIC.KLP").title, "NEW TOPIC ROUTINES");
  EXPECT_TRUE(NamesBelow(work).empty()) << ::testing::PrintToString(NamesBelow(work));
}

}  // namespace
}  // namespace kelp::testing
