// kelp-archive's messages, run as a program: each failure says what is
// wrong in words, and names the file it is about under the name it has.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;

// Runs kelp-archive with names relative to the drive and compares its messages word for word, so a
// changed wording has to be changed here as well. SetUp puts two small files into src, Run passes
// a command line on, and RootFiles then shows which archives exist and how their names are really
// spelled. Within a test the commands build on each other: an archive made by one is what the next
// opens or refuses. Two tests are skipped on hosts or for users that cannot set up their case.
class ToolMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.WriteFile("src/0001.PAS", "one");
    drive_.WriteFile("src/0002.PAS", "two");
  }
  RunResult Run(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  // The files in the drive's root directory, sorted.
  std::vector<std::string> RootFiles() const {
    // Only the root itself is read, not its subdirectories, so the files in src stay out and the
    // expected lists hold nothing but archives.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(drive_.root()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDrive drive_;
};

TEST_F(ToolMessages, FailuresSayWhatIsWrong) {
  ASSERT_EQ(Run({"create", "T.KLP"}).exit_code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // These rely on the T.KLP created above. The message repeats the name as typed, so t.klp is
  // refused as t.klp although the file on disk is T.KLP. For a missing directory the message names
  // the directory as well as the archive.
  const std::vector<Case> cases = {
      {{"add", "T.KLP", "src"}, "kelp-archive: src: is a directory\n"},
      {{"add", "T.KLP", "src/none.pas"}, "kelp-archive: src/none.pas: no such file\n"},
      {{"create", "T.KLP"}, "kelp-archive: T.KLP: the file exists already\n"},
      {{"create", "t.klp"}, "kelp-archive: t.klp: the file exists already\n"},
      {{"create", "nodir/X.KLP"}, "kelp-archive: nodir/X.KLP: no such directory nodir\n"},
      {{"list", "nodir/X.KLP"}, "kelp-archive: nodir/X.KLP: no such directory nodir\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.message) << c.args[0] << " " << c.args[1];
  }
  // A refused command leaves nothing behind: neither a second archive spelled t.klp nor a
  // directory made on the way.
  EXPECT_EQ(RootFiles(), std::vector<std::string>{"T.KLP"});
  EXPECT_FALSE(fs::exists(drive_.Host("nodir")));
}

// A write command refuses an archive's link that another user could have
// planted, and says why; the file it leads to is left as it was.
TEST_F(ToolMessages, ARefusedLinkSaysWhyItIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  fs::create_directories(drive_.Host("private"));
  ASSERT_EQ(Run({"create", "private/T.KLP"}).exit_code, 0);
  const std::string before = drive_.ReadFile("private/T.KLP");
  fs::create_symlink(drive_.Host("private/T.KLP"), drive_.Host("L.KLP"));
  // lchown changes the link itself; chown would follow it and give away the archive instead.
  ASSERT_EQ(lchown(drive_.Host("L.KLP").c_str(), 65534, 65534), 0);
  const std::string why = drive_.Host("L.KLP").string() +
                          " is a symbolic link of user 65534, which another user could have "
                          "planted to lead this run to a file elsewhere; it is not followed";
  // The archive is empty, so 0001.PAS could not be deleted from it anyway. Expecting the link
  // message for delete too shows that the link is judged before the entries are looked up.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "L.KLP", "src/0001.PAS"},
        std::vector<std::string>{"delete", "L.KLP", "0001.PAS"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, "kelp-archive: L.KLP: " + why + "\n") << args[0];
    EXPECT_EQ(drive_.ReadFile("private/T.KLP"), before) << args[0];
  }
}

TEST_F(ToolMessages, CodesWithoutAStatusTextGetTheHostsOwnWords) {
  // Reading a process's own memory at offset 0 fails with an I/O error (30).
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "this host has no /proc/self/mem";
  const RunResult r = Run({"list", "/proc/self/mem"});
  EXPECT_EQ(r.exit_code, 1);
  // The words in parentheses are the C library's English text for an I/O error.
  EXPECT_EQ(r.err, "kelp-archive: /proc/self/mem: Unknown error code 0030 (Input/output error)\n");
}

TEST_F(ToolMessages, ANameWithoutExtensionIsReportedAndUsedAsNameDotLzh) {
  const RunResult create = Run({"create", "topic"});
  EXPECT_EQ(create.exit_code, 0) << create.err;
  // The message gives the completed name and not the one typed, so the user learns which file to
  // look for.
  EXPECT_EQ(create.out, "created topic.LZH\n");
  EXPECT_EQ(RootFiles(), std::vector<std::string>{"topic.LZH"});
  // The next commands given the same name use topic.LZH.
  const RunResult add = Run({"add", "topic", "src/0001.PAS"});
  EXPECT_EQ(add.exit_code, 0) << add.err;
  EXPECT_EQ(add.out, "added 1 file; topic.LZH holds 1 entry\n");
  const RunResult test = Run({"test", "topic"});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.out, "topic.LZH: OK, 1 entry\n");
  const RunResult again = Run({"create", "topic"});
  EXPECT_EQ(again.err, "kelp-archive: topic.LZH: the file exists already\n");
  // add creates such an archive under the same name.
  const RunResult add_new = Run({"add", "other", "src/0001.PAS", "src/0002.PAS"});
  EXPECT_EQ(add_new.exit_code, 0) << add_new.err;
  // Together with the line for one file above, this fixes singular and plural: 1 file and 1 entry,
  // but 2 files and 2 entries.
  EXPECT_EQ(add_new.out, "added 2 files; other.LZH holds 2 entries\n");
  EXPECT_EQ(RootFiles(), (std::vector<std::string>{"other.LZH", "topic.LZH"}));
}

TEST_F(ToolMessages, AddFindsTheArchiveInAnyCaseAsEveryCommandDoes) {
  ASSERT_EQ(Run({"add", "T.KLP", "src/0001.PAS"}).exit_code, 0);
  const RunResult add = Run({"add", "t.klp", "src/0002.PAS"});
  EXPECT_EQ(add.exit_code, 0) << add.err;
  // Two entries show that the file joined the existing archive. On a host that tells case apart, a
  // new t.klp would hold one entry and appear in RootFiles; the message still uses the spelling
  // typed.
  EXPECT_EQ(add.out, "added 1 file; t.klp holds 2 entries\n");
  EXPECT_EQ(RootFiles(), std::vector<std::string>{"T.KLP"});
  const RunResult deleted = Run({"delete", "t.klp", "0001.PAS"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "t.klp holds 1 entry\n");
}

}  // namespace
}  // namespace kelp
