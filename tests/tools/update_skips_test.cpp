// The update program, run without a terminal on a payload whose entries the
// run must pass over: each is named on standard error with its reason, the
// others are installed, and no archive is made under another name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/codec_fixture.h"
#include "archive/snippet_key.h"
#include "tools/tool_runner.h"
#include "support/temp_drive.h"
#include "support/update_fixture.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

EntrySpec Entry(const std::string& name, const std::string& topic) {
  EntrySpec e;
  e.name = name;
  e.topic = topic;
  e.subject = "Subject of " + name;
  e.data = ToBytes("program p" + name.substr(0, 4) + "; begin end.\r\n\x1a");
  e.entry_key = SnippetKey(ToString(e.data));
  return e;
}

TEST(UpdateSkips, EntriesPassedOverAreNamedWithTheirReasonAndTheRestIsInstalled) {
  if (!fs::exists(testing::UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
  testing::TempDrive drive;
  ArchiveBuilder b;
  b.Add(Entry("0001.PAS", "SORTING"));
  b.Add(Entry("0002.PAS", " .."));
  b.Add(Entry("0003.PAS", "CRC.KLP"));
  // The program with the payload behind its image, as build-update writes it
  // (build-update itself refuses such a payload).
  const std::string program = drive.Host("upd").string();
  testing::WriteHostFile(program, testing::ReadHostFile(testing::UpdateProgram()) +
                                      ToString(b.Finish("KELP FILES AFTER : 05/31/97")));
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(drive.Host("coll"));
  RunResult r = testing::RunProgram(drive, program, {"--collection", drive.Host("coll").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "kelp-update: 0001.PAS: not installed: the topic file 'SORTING' has no extension: a "
            "topic archive is named like CRC.KLP\n"
            "kelp-update: 0002.PAS: not installed: the topic file ' ..' is made of dots and spaces "
            "only: it names the collection directory or the one above it\n");
  EXPECT_NE(r.out.find("1 entry installed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 entries skipped"), std::string::npos) << r.out;
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(drive.Host("coll")))
    made.push_back(e.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"CRC.KLP"});
}

}  // namespace
}  // namespace kelp
