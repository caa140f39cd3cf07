// The demo that scripts/run.sh shows: made by scripts/make-demo.sh from
// samples/, and run without a terminal on its collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tools/tool_runner.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

// Makes the demo with its script, runs the update program twice on the demo's collection and
// compares the reports word for word. Between the runs it reads the collection back and checks the
// archives themselves. The second run depends on the first: it must find everything in place and
// change nothing. The test is skipped when the update program does not exist.
TEST(Demo, TheDemoUpdateShowsEveryRuleOnItsCollectionAndThenChangesNothing) {
  if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
  TempDrive drive;
  const std::string demo = drive.Host("demo").string();
  RunResult made = RunProgram(drive, KELP_SOURCE_DIR "/scripts/make-demo.sh", {KELP_BINARY_DIR, demo});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string program = demo + "/kelp-update-demo";
  RunResult first = RunProgram(drive, program, {"--collection", demo + "/collect"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Drive C: of the program is the host root.
  std::string dos = "C:" + demo + "/collect";
  // The report gives the DOS form of the path too: /tmp/demo/collect becomes C:\tmp\demo\collect.
  std::replace(dos.begin(), dos.end(), '/', '\\');
  const std::string named = "collection " + demo + "/collect (" + dos + "), named with --collection\n";
  EXPECT_EQ(first.out,
            named + "2 obsolete entries removed, 18 entries installed, 11 archives created, "
            "1 entry already present, 0 entries skipped\n");

  const auto archives = ReadCollection(demo + "/collect");
  EXPECT_FALSE(archives.count("MISC.KLP")) << "its only entry was obsolete";
  // Fatal, since at() below throws for a missing archive.
  ASSERT_TRUE(archives.count("SORTING.KLP"));
  std::vector<std::string> names;
  for (const StoredEntry& e : archives.at("SORTING.KLP").entries) names.push_back(e.name);
  // The vector is compared in order, so the entries must also stand in this sequence.
  EXPECT_EQ(names, (std::vector<std::string>{"0002.PAS", "0003.PAS", "0004.PAS"}));
  ASSERT_TRUE(archives.count("STRINGS.KLP"));
  EXPECT_EQ(archives.at("STRINGS.KLP").title, "STRING HANDLING ROUTINES");
  EXPECT_EQ(archives.at("STRINGS.KLP").count, 3u);
  ASSERT_TRUE(archives.count("CRC.KLP"));
  EXPECT_EQ(archives.at("CRC.KLP").entries.size(), 3u) << "the CRC-16 snippet is there already";
  for (const auto& [name, a] : archives) EXPECT_TRUE(a.complete) << name;

  RunResult second = RunProgram(drive, program, {"--collection", demo + "/collect"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  // The 19 present are the 18 installed by the first run and the 1 that it found there already.
  EXPECT_EQ(second.out,
            named + "0 obsolete entries removed, 0 entries installed, 0 archives created, "
            "19 entries already present, 0 entries skipped\n");
}

}  // namespace
}  // namespace kelp::testing
