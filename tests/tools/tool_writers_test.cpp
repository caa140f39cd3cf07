// kelp-archive's write commands against what stands beside and in place of
// the archive, and two writers at once, run as real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "platform/dos_files.h"
#include "platform/dos_writer_lock.h"
#include "tools/tool_fixture.h"

namespace kelp {
namespace {

using tool_testing::EntryNames;
using tool_testing::ReadFile;
using tool_testing::Tool;
using tool_testing::ToolCommand;
using tool_testing::ToolRun;
using tool_testing::ToolWriteTest;
namespace fs = std::filesystem;

// Each case puts one archive in a fresh directory "a" and runs add, delete and title on it. All
// three must exit 1 with the case's message and leave every file there as it was, the archive
// included.
TEST_F(ToolWriteTest, FilesInTheWayOfTheTemporaryNamesAreNamedAndKept) {
  struct Case {
    const char* what;
    const char* archive;
    const char* beside;  // a user's file next to the archive, or nullptr
    const char* message;
  };
  const Case cases[] = {
      {"archive named like the old copy", "notes.)1(", nullptr, "rename the archive first"},
      {"archive named like the new archive", "notes.)2(", nullptr, "rename the archive first"},
      {"a user's file under the old copy's name", "t.klp", "t.)1(", "t.)1( is in the way"},
      {"a user's file under the new archive's name", "t.klp", "t.)2(", "t.)2( is in the way"},
  };
  // 0001.PAS goes into the archive during the setup of each case; 0002.PAS is kept for the add
  // that must be refused.
  Write("src/0001.PAS", "one");
  Write("src/0002.PAS", "two");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt for each case, because a file left under a temporary name by one case would be in
    // the way in the next.
    fs::remove_all(dir_ / "a");
    fs::create_directories(dir_ / "a");
    // The archive is made as t.klp and renamed afterwards, since the tool refuses to write an
    // archive under a name like "notes.)1(".
    ASSERT_EQ(Tool({"add", Path("a/t.klp"), Path("src/0001.PAS")}).code, 0);
    if (std::string(c.archive) != "t.klp") fs::rename(dir_ / "a/t.klp", dir_ / "a" / c.archive);
    if (c.beside != nullptr) Write(std::string("a/") + c.beside, "my own notes");
    // Holds path and bytes of each file. It is taken once for the three commands, so each one is
    // compared with the state before the first.
    std::vector<std::pair<std::string, std::string>> before;
    for (auto& e : fs::directory_iterator(dir_ / "a")) before.emplace_back(e.path(), ReadFile(e));
    for (std::vector<std::string> args :
         {std::vector<std::string>{"add", Path(std::string("a/") + c.archive),
                                   Path("src/0002.PAS")},
          {"delete", Path(std::string("a/") + c.archive), "0001.PAS"},
          {"title", Path(std::string("a/") + c.archive), "NEW TITLE"}}) {
      ToolRun r = Tool(args);
      EXPECT_EQ(r.code, 1) << args[0];
      EXPECT_NE(r.out.find(c.message), std::string::npos) << args[0] << ": " << r.out;
      std::vector<std::pair<std::string, std::string>> after;
      for (auto& e : fs::directory_iterator(dir_ / "a")) after.emplace_back(e.path(), ReadFile(e));
      // A directory iterator gives no fixed order, so both lists are sorted before they are
      // compared.
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before) << args[0] << " changed a file";
    }
  }
}

TEST_F(ToolWriteTest, ArchiveBehindASymbolicLinkIsChangedWhereItLiesAndTheLinkStays) {
  Write("src/0001.PAS", "one");
  Write("src/0002.PAS", "two");
  fs::create_directories(dir_ / "store");
  ASSERT_EQ(Tool({"add", Path("store/real.klp"), Path("src/0001.PAS")}).code, 0);
  fs::create_directories(dir_ / "view");
  // A relative target is resolved from the link's own directory: from view, "../store/real.klp"
  // leads to store/real.klp.
  fs::create_symlink("../store/real.klp", dir_ / "view/topic.klp");
  ToolRun add = Tool({"add", Path("view/topic.klp"), Path("src/0002.PAS")});
  ASSERT_EQ(add.code, 0) << add.out;
  ASSERT_EQ(Tool({"title", Path("view/topic.klp"), "LINKED"}).code, 0);
  ASSERT_EQ(Tool({"delete", Path("view/topic.klp"), "0001.PAS"}).code, 0);
  // A new archive renamed over the link would leave a regular file here and the target unchanged,
  // so the link and its text are checked apart from the contents.
  EXPECT_TRUE(fs::is_symlink(dir_ / "view/topic.klp"));
  EXPECT_EQ(fs::read_symlink(dir_ / "view/topic.klp"), "../store/real.klp");
  // Read through the real path: 0001.PAS plus 0002.PAS, less the deleted 0001.PAS, leaves one
  // entry.
  EXPECT_EQ(EntryNames(Path("store/real.klp")), std::vector<std::string>{"0002.PAS"});
  EXPECT_EQ(Tool({"title", Path("store/real.klp")}).out, "LINKED\n");
  // The temporary names end in ")1(" or ")2(", so a ")" in any name left beside the link or beside
  // its target is a leftover.
  for (const char* d : {"store", "view"})
    for (auto& e : fs::directory_iterator(dir_ / d))
      EXPECT_EQ(e.path().filename().string().find(")"), std::string::npos) << e.path();
}

TEST_F(ToolWriteTest, FifoOrDeviceAsArchiveIsRefusedAtOnce) {
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever; /dev/zero
  // opens at once but never reaches an end.
  ASSERT_EQ(mkfifo(Path("pipe.klp").c_str(), 0644), 0);
  Write("src/0001.PAS", "one");
  for (const std::string& archive : {Path("pipe.klp"), std::string("/dev/zero")}) {
    for (std::vector<std::string> args : {std::vector<std::string>{"list", archive},
                                          {"test", archive},
                                          {"add", archive, Path("src/0001.PAS")},
                                          {"delete", archive, "0001.PAS"},
                                          {"title", archive, "T"}}) {
      // timeout turns a blocked open into exit code 124 instead of a hung test.
      std::string command = "timeout 10 " + ToolCommand(args) + " 2>&1";
      // Opened here and not through Tool(), which has no place for the timeout prefix.
      FILE* p = popen(command.c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string out;
      char buf[512];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      int status = pclose(p);
      // Exit code 1 rules out the timeout's 124, and the message tells this refusal from other
      // failures that end with 1.
      EXPECT_EQ(WEXITSTATUS(status), 1) << args[0] << " " << archive << ": " << out;
      EXPECT_NE(out.find("not a regular file"), std::string::npos) << args[0] << ": " << out;
    }
  }
  EXPECT_TRUE(fs::is_fifo(Path("pipe.klp")));
}

// The test itself holds the lock while an add runs in the background, then releases it and expects
// the same add to finish.
TEST_F(ToolWriteTest, SecondWriterWaitsForTheLockAndSaysSo) {
  Write("src/0001.PAS", "one");
  ASSERT_EQ(Tool({"create", Path("w.klp")}).code, 0);
  dos::MapDrive('W', dir_.string());
  dos::WriterLock held;
  // The lock is taken for OTHER.KLP while the add goes to w.klp, so the wait shows that writers
  // exclude each other by directory and not by archive.
  ASSERT_EQ(held.Acquire("W:\\OTHER.KLP"), kOk) << "another archive in the same directory";
  // The exit code is written to rc.tmp and then moved, so rc.txt appears only with its text
  // complete and the loop below can't read it half written.
  std::string run = ToolCommand({"add", Path("w.klp"), Path("src/0001.PAS")}) + " >/dev/null 2>" +
                    Path("err.txt") + "; echo $? >" + Path("rc.tmp") + "; mv " + Path("rc.tmp") +
                    " " + Path("rc.txt");
  // The trailing "&" lets the shell return at once; without it this call would block on a lock
  // that only this test can release.
  ASSERT_EQ(std::system(("(" + run + ") &").c_str()), 0);
  // The writer says it waits, and does wait while the lock is held.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both polling loops share the one 30 second deadline, so a writer that never speaks or never
  // ends fails the test instead of hanging it.
  while (ReadFile(Path("err.txt")).find("waiting") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(ReadFile(Path("err.txt")).find("w.klp: waiting for another writer to finish"),
            std::string::npos)
      << ReadFile(Path("err.txt"));
  // Gives an add that only announced the wait time to go on and write rc.txt, which the next check
  // would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Path("rc.txt"))) << "the add went on while the lock was held";
  // Listing runs to its end while the lock is held, so readers do not wait for it.
  EXPECT_TRUE(EntryNames(Path("w.klp")).empty());
  held.Release();
  while (!fs::exists(Path("rc.txt")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadFile(Path("rc.txt")), "0\n");
  EXPECT_EQ(EntryNames(Path("w.klp")), std::vector<std::string>{"0001.PAS"});
  dos::ResetDriveMap();
}

// Two writers at once, 50 rounds: on one archive, and on two archives whose
// temporary names coincide. Every add that exits 0 has its entry, an add that
// exits 1 changed nothing, and every archive written passes "test" after
// each round.
TEST_F(ToolWriteTest, ConcurrentWritersLoseNothingAndReportTruly) {
  constexpr int kRounds = 50;
  struct Pair {
    const char* first;
    const char* second;  // the same archive, or one sharing its temporary names
  };
  // The second pair differs only in the extension, the third only after the first eight
  // characters, "longname". Even rounds use the second pair, odd rounds the third.
  const Pair pairs[] = {{"one/same.klp", "one/same.klp"},
                        {"two/b.klp", "two/b.bak"},
                        {"three/longname_alpha.klp", "three/longname_omega.klp"}};
  // Grows over all rounds, so an entry lost long after its add is noticed too.
  std::map<std::string, std::set<std::string>> expected;  // archive -> entry names
  for (const char* d : {"one", "two", "three"}) fs::create_directories(dir_ / d);
  dos::MapDrive('W', dir_.string());
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    struct Writer {
      std::string archive;
      std::string entry;
      std::string status_file;
    };
    std::vector<Writer> writers;
    std::string script;
    // Two writers on one archive every round; the two kinds of archives that
    // share temporary names take turns.
    for (const Pair& p : {pairs[0], pairs[1 + round % 2]}) {
      int k = 0;
      for (const char* archive : {p.first, p.second}) {
        char entry[32];
        // In round 7 the names are 1007.PAS and 2007.PAS. Both pairs of a round use the same names
        // and texts, so writing a source twice changes nothing.
        std::snprintf(entry, sizeof entry, "%d%03d.PAS", ++k, round);
        Write(std::string("src/") + entry, "program r" + std::to_string(round) + "k" +
                                               std::to_string(k) + "; begin end.\r\n");
        Writer w{Path(archive), entry, Path("rc-" + std::to_string(writers.size()))};
        // Without this, a writer that left no status would be judged by the "0" of the round
        // before; a missing file reads as empty text.
        fs::remove(w.status_file);
        script += "(" + ToolCommand({"add", w.archive, Path(std::string("src/") + entry)}) +
                  " >/dev/null 2>&1; echo $? >" + w.status_file + ") & ";
        writers.push_back(w);
      }
    }
    // "wait" holds the shell until all four background adds have ended. Its own status says
    // nothing about them, which is why each writes a file.
    ASSERT_EQ(std::system((script + "wait").c_str()), 0);
    for (const Writer& w : writers) {
      std::string rc = ReadFile(w.status_file);
      EXPECT_EQ(rc, "0\n") << w.archive << " " << w.entry;
      if (rc == "0\n") expected[w.archive].insert(w.entry);
    }
    for (auto& [archive, names] : expected) {
      // ReadArchive takes a DOS path, so the host path is translated through the W: mapping made
      // above.
      std::optional<PathText> dos = dos::DosPathOf(archive);
      ASSERT_TRUE(dos.has_value());
      testing::ArchiveContents c = testing::ReadArchive(*dos);
      EXPECT_TRUE(c.Sound()) << archive;
      std::vector<std::string> held = c.Names();
      EXPECT_EQ(std::set<std::string>(held.begin(), held.end()), names)
          << archive << ": the entries of the adds that exited 0, and no others";
      // The set comparison hides an entry stored twice; the count shows it.
      EXPECT_EQ(held.size(), names.size()) << archive;
    }
    // one/same.klp has two writers, so the set leaves three archives to test from four writers.
    std::set<std::string> written;
    for (const Writer& w : writers) written.insert(w.archive);
    for (const std::string& archive : written) {
      ToolRun test = Tool({"test", archive});
      EXPECT_EQ(test.code, 0) << archive << ": " << test.out;
    }
  }
  dos::ResetDriveMap();
}

}  // namespace
}  // namespace kelp
