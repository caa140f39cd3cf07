// The update program run without a terminal, as a script runs it: what it
// says before it changes anything, what it refuses, its exit codes, the
// dry run against the real run, and the JSON document.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "tools/tool_runner.h"
#include "support/small_tmpfs.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

codec_testing::EntrySpec Entry(const std::string& name, const std::string& topic,
                               std::uint32_t key, const std::string& subject = "A subject") {
  codec_testing::EntrySpec e;
  e.name = name;
  e.topic = topic;
  e.entry_key = key;
  e.subject = subject;
  e.data = codec_testing::ToBytes("program " + name.substr(0, 4) + ";\r\nbegin\r\nend.\r\n\x1a");
  return e;
}

std::string ArchiveOf(const std::vector<codec_testing::EntrySpec>& entries,
                      const std::string& title = "A TITLE") {
  codec_testing::ArchiveBuilder b;
  for (const auto& e : entries) b.Add(e);
  return codec_testing::ToString(b.Finish(title));
}

// Every name below dir with what it is: a link's target, a file's mode and
// bytes, a directory's mode; special files by their type alone.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().lexically_relative(dir).string();
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    const std::string mode = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      out[name] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      out[name] = mode + " " + ReadHostFile(it->path());
    } else {
      out[name] = mode;
    }
  }
  return out;
}

// Drive C: is a fresh directory with the working directory WORK, the
// collection COLL and the update program in BIN, built with a small payload:
// two entries for CRC.KLP, one for DOS.KLP.
class UnattendedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
    fs::create_directories(Work());
    fs::create_directories(Coll());
    SetPayload({Entry("CRCTAB.PAS", "CRC.KLP", 0x1001), Entry("CRC16.PAS", "CRC.KLP", 0x1002),
                Entry("ENVVAR.PAS", "DOS.KLP", 0x2001)});
  }
  void SetPayload(const std::vector<codec_testing::EntrySpec>& entries) {
    Payload p;
    p.archive = codec_testing::ToBytes(ArchiveOf(entries, "KELP FILES AFTER : 05/31/97"));
    program_ = BuildUpdateProgram(UpdateProgram(), bin_.root(), p);
    ASSERT_FALSE(program_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(program_, ec);
  }
  fs::path Work() const { return drive_.Host("WORK"); }
  fs::path Coll() const { return drive_.Host("COLL"); }

  // Runs the program in WORK with drive C: mapped, the given environment
  // settings (NAME=VALUE) and arguments.
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunUnder({"60"}, args, env);
  }
  // Run under timeout with its arguments (a signal and a time), standard
  // output going to stdout_path when given, or closed when it is "-".
  RunResult RunUnder(const std::vector<std::string>& timeout, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const std::string& stdout_path = "") {
    // No run may hang the tests: one that does not end in time is ended.
    std::vector<std::string> all = timeout;
    const std::vector<std::string> rest = {"/usr/bin/env", "-C", Work().string(), "-u", "KELP", "-u", "KELP_DRIVE_D",
                                           "KELP_DRIVE_C=" + drive_.root().string(), "PATH=/usr/bin:/bin"};
    all.insert(all.end(), rest.begin(), rest.end());
    all.insert(all.end(), env.begin(), env.end());
    all.push_back(program_.string());
    all.insert(all.end(), args.begin(), args.end());
    if (stdout_path == "-") {
      all.insert(all.begin(), {"-c", "exec /usr/bin/timeout \"$@\" >&-", "sh"});
      return RunProgram(drive_, "/bin/sh", all);
    }
    return RunProgram(drive_, "/usr/bin/timeout", all, stdout_path);
  }

  TempDrive drive_;
  // The program lies outside drive C:, which the whole-drive search walks.
  TempDrive bin_{'B', false};
  fs::path program_;
};

std::string FirstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

// Every run without a terminal says, before any change, where the
// collection is (host path and DOS path) and what proposed it.
TEST_F(UnattendedUpdate, ARunNamesItsCollectionAndWhereItCameFromFirst) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  const std::string host = Coll().string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string said;
    int exit_code = 0;
  };
  const Case cases[] = {
      {{"--collection", host}, {}, "collection " + host + " (C:\\COLL), named with --collection"},
      {{"--collection", "C:\\COLL"}, {}, "collection " + host + " (C:\\COLL), named with --collection"},
      {{"--yes", "--dry-run"}, {"KELP=" + host}, "collection " + host + " (C:\\COLL\\), from the KELP variable"},
      // Named, then refused: nobody named what the search found.
      {{"--yes", "--dry-run"}, {"PATH=C:\\COLL"}, "collection " + host + " (C:\\COLL\\), found by the search for topic archives", 1},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args, c.env);
    const std::string what = ::testing::PrintToString(c.args) + ::testing::PrintToString(c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << what << r.err;
    EXPECT_EQ(FirstLine(r.out), c.said) << what << "\n" << r.out;
  }
}

// --yes takes only a directory that holds topic archives; --collection
// names one that may be empty, and the missing one is a failure.
TEST_F(UnattendedUpdate, YesRefusesADirectoryWithoutTopicArchivesAndAMissingOneFails) {
  const std::string host = Coll().string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    bool installs;
    std::string err;
  };
  const Case cases[] = {
      {{"--yes"}, {"KELP=" + host}, 1, false, "holds no topic archive"},
      {{"--yes"}, {}, 1, false, "holds no topic archive"},
      {{"--yes", "--dry-run"}, {"KELP=" + host}, 1, false, "holds no topic archive"},
      {{"--collection", host + "/nowhere"}, {}, 1, false, "no such directory"},
      {{"--collection", host + "/nowhere", "--dry-run"}, {}, 1, false, "no such directory"},
      {{"--collection", host}, {}, 0, true, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(Coll());
    fs::create_directories(Coll());
    const auto before = Tree(drive_.root());
    const RunResult r = Run(c.args, c.env);
    const std::string what = ::testing::PrintToString(c.args) + ::testing::PrintToString(c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << what << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
    if (c.installs) {
      EXPECT_TRUE(fs::exists(Coll() / "CRC.KLP")) << what;
    } else {
      EXPECT_EQ(Tree(drive_.root()), before) << what;
    }
  }
}

// Fault: --yes installed into whatever the search of the whole drive found
// first (another checkout's payload, the payload archive beside a program
// made with build-update). An unattended run installs only into a directory
// the user named; a proposal of the search is refused before any change,
// naming the directory found and how to accept it.
TEST_F(UnattendedUpdate, YesInstallsOnlyIntoADirectoryTheUserNamed) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  const std::string host = Coll().string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
  };
  const Case cases[] = {
      {"found by the whole-drive search", {"--yes"}, {}, 1},
      {"found by the whole-drive search, dry run", {"--yes", "--dry-run"}, {}, 1},
      {"found along PATH", {"--yes"}, {"PATH=C:\\COLL"}, 1},
      {"KELP naming a missing directory", {"--yes"}, {"KELP=" + host + "/gone"}, 1},
      {"named by the KELP variable", {"--yes"}, {"KELP=" + host}, 0},
      {"named with --collection beside --yes", {"--yes", "--collection", host}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
    fs::remove(Coll() / "DOS.KLP");
    const auto before = Tree(drive_.root());
    const RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (c.exit_code == 0) {
      EXPECT_TRUE(fs::exists(Coll() / "DOS.KLP")) << r.err;
      continue;
    }
    EXPECT_EQ(Tree(drive_.root()), before);
    // The refusal names the directory found and how to accept it.
    EXPECT_NE(r.err.find(host), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--collection " + host), std::string::npos) << r.err;
  }
}

// Fault: --collection naming a file installed into the file's directory.
// Anything but a directory is refused before any change, naming the path.
TEST_F(UnattendedUpdate, CollectionNamingAnythingButADirectoryIsRefused) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  WriteHostFile(Coll() / "notes.txt", "my notes");
  ASSERT_EQ(mkfifo((Coll() / "fifo").c_str(), 0644), 0);
  fs::create_symlink(Coll() / "notes.txt", Coll() / "link");
  for (const std::string name : {"CRC.KLP", "notes.txt", "fifo", "link"}) {
    for (const bool dry : {false, true}) {
      SCOPED_TRACE(name + (dry ? " (dry run)" : ""));
      const std::string given = (Coll() / name).string();
      std::vector<std::string> args = {"--collection", given};
      if (dry) args.push_back("--dry-run");
      const auto before = Tree(drive_.root());
      const RunResult r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_EQ(Tree(drive_.root()), before);
      EXPECT_NE(r.err.find(given), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
    }
  }
}

// Names outside ASCII: a directory whose name code page 437 can hold works
// like any other; one it cannot hold is refused naming the path as given,
// never the current directory.
TEST_F(UnattendedUpdate, DirectoryNamesOutsideAsciiWorkOrAreRefusedByTheirOwnName) {
  const fs::path cafe = drive_.Host("caf\xC3\xA9");
  const fs::path japan = drive_.Host("\xE6\x97\xA5\xE6\x9C\xAC");
  fs::create_directories(cafe);
  fs::create_directories(japan);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    fs::remove_all(cafe);
    fs::create_directories(cafe);
    std::vector<std::string> args = {"--collection", cafe.string()};
    if (json) args.push_back("--json");
    const RunResult ok = Run(args);
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_TRUE(fs::exists(cafe / "CRC.KLP")) << ok.err;
    EXPECT_NE((ok.out + ok.err).find("collection " + cafe.string() + " (C:\\caf\xC3\xA9)"),
              std::string::npos)
        << ok.out << ok.err;

    args = {"--collection", japan.string()};
    if (json) args.push_back("--json");
    const auto before = Tree(drive_.root());
    const RunResult refused = Run(args);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_EQ(Tree(drive_.root()), before);
    EXPECT_NE(refused.err.find(japan.string()), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("code page 437"), std::string::npos) << refused.err;
    // Nothing names the current directory as the collection.
    EXPECT_EQ((refused.out + refused.err).find(Work().string()), std::string::npos)
        << refused.out << refused.err;
    if (json) {
      EXPECT_NE(refused.out.find("\"host\":\"" + japan.string() + "\""), std::string::npos)
          << refused.out;
    }
  }
}

// Fault: an archive made by kelp-archive create (the terminator and the
// header, no entry) was "not a KELP archive" to the run. It takes the
// topic's entries and keeps its title, in the real and the dry run alike.
TEST_F(UnattendedUpdate, AnArchiveWithoutEntriesTakesTheTopicsEntriesAndKeepsItsTitle) {
  const RunResult made = RunTool(drive_, {"create", (Coll() / "CRC.KLP").string(), "--title", "MY OWN CRC"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const RunResult dry = Run({"--collection", Coll().string(), "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("would install CRCTAB.PAS (key 00001001) into " + (Coll() / "CRC.KLP").string() + " as 0001.PAS\n"),
            std::string::npos) << dry.out;
  EXPECT_EQ(dry.err.find("not installed"), std::string::npos) << dry.err;
  const RunResult real = Run({"--collection", Coll().string()});
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_EQ(real.err.find("not installed"), std::string::npos) << real.err;
  const ArchiveContents c = ReadArchive(PathText("C:\\COLL\\CRC.KLP"));
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  const std::string bytes = ReadHostFile(Coll() / "CRC.KLP");
  EXPECT_NE(bytes.find("MY OWN CRC"), std::string::npos);
  EXPECT_EQ(bytes.find("16/32 BIT CRC ROUTINES"), std::string::npos);
}

// Fault: --json into a full device or a closed standard output ended with 0,
// the document lost. A script is told: exit 1, with the reason on standard error.
TEST_F(UnattendedUpdate, OutputThatCannotBeWrittenEndsTheRunWithOne) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdout_path;
  };
  const Case cases[] = {
      {"--json into a full device", {"--json"}, "/dev/full"},
      {"--json into a closed standard output", {"--json"}, "-"},
      {"the summary into a full device", {}, "/dev/full"},
      {"the dry run's lines into a closed standard output", {"--dry-run"}, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--collection", Coll().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunUnder({"60"}, args, {}, c.stdout_path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("kelp-update: standard output: "), std::string::npos) << r.err;
  }
}

// Fault: after the break key the summary read like a normal end and the
// document's stop was null. Both say that the run was stopped, and where.
TEST_F(UnattendedUpdate, ARunEndedByTheBreakKeySaysSo) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  // Another writer holds the collection: the run waits at its first entry
  // until the break key comes.
  const int fd = open(Coll().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::vector<std::string> args = {"--collection", Coll().string()};
    if (json) args.push_back("--json");
    const RunResult r = RunUnder({"--preserve-status", "-k", "30", "-s", "INT", "2"}, args);
    EXPECT_EQ(r.exit_code, 255) << r.out << r.err;
    const std::string said = json ? r.err : r.out;
    EXPECT_NE(said.find("stopped by the break key after 1 of 3 entries; 0 obsolete entries removed, 0 entries installed"),
              std::string::npos) << said;
    if (json) {
      EXPECT_EQ(r.out.find("\"stop\":null"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"stop\":{\"message\":\"stopped by the break key after 1 of 3 entries\""),
                std::string::npos) << r.out;
    }
  }
  close(fd);
}

// Fault: a failure was printed twice ("ERROR :" and "kelp-update:"); a stop
// about the payload named a file in the work directory that is gone after
// the run. Without a terminal a failure is one line with the file and the
// cause, and the payload's is the program file's.
TEST_F(UnattendedUpdate, AFailureIsOneLineNamingAFileThatStays) {
  std::string damaged = ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)});
  damaged[1] = static_cast<char>(damaged[1] ^ 0x5A);
  WriteHostFile(Coll() / "CRC.KLP", damaged);
  const RunResult archive = Run({"--collection", Coll().string()});
  EXPECT_EQ(archive.exit_code, 1);
  EXPECT_EQ(archive.err, "kelp-update: " + (Coll() / "CRC.KLP").string() +
                             ": the file is damaged or is no topic archive (bad archive format)\n");

  fs::remove(Coll() / "CRC.KLP");
  std::string program = ReadHostFile(program_);
  const std::size_t at = program.rfind("program ENVV;");
  ASSERT_NE(at, std::string::npos);
  program[at + 8] = 'X';  // the last entry's text no longer matches its CRC
  WriteHostFile(program_, program);
  const RunResult payload = Run({"--collection", Coll().string()});
  EXPECT_EQ(payload.exit_code, 1);
  EXPECT_TRUE(payload.err.starts_with("kelp-update: " + program_.string() + ": the payload it carries: "))
      << payload.err;
  EXPECT_EQ(payload.err.find('\n'), payload.err.size() - 1) << payload.err;
  EXPECT_EQ(payload.err.find("KELP9708.DDD"), std::string::npos) << payload.err;
}

// An archive as given with its header's count set to count.
std::string WithCount(std::string archive, std::uint16_t count) {
  archive[archive.size() - 2] = static_cast<char>(count & 0xFF);
  archive[archive.size() - 1] = static_cast<char>(count >> 8);
  return archive;
}

// Sets or clears the append-only flag of a directory; false when the file
// system does not take it.
bool SetAppendOnly(const fs::path& dir, bool on) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// Fills the file system of dir until nothing is free.
void FillUp(const fs::path& dir) {
  std::ofstream out(dir / "filler", std::ios::binary);
  const std::string block(512, '\xEE');
  while (out.write(block.data(), block.size()) && out.flush()) {
  }
}

// The JSON document of a run with the dry run's flag and words taken out,
// so that a dry run and a real run of the same collection compare equal.
std::string Outcome(const RunResult& r) {
  std::string doc = std::regex_replace(r.out, std::regex("\"dry_run\":(true|false),"), "");
  return "exit " + std::to_string(r.exit_code) + " " + doc;
}

// A dry run changes nothing anywhere and meets what the real run meets: the
// same changes, skips and stops, on each collection below.
TEST_F(UnattendedUpdate, ADryRunChangesNothingAndPredictsTheRealRun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& coll, const fs::path& work)> make;
    // The collection on a small file system filled up, or in a directory
    // that takes new names but lets none go (chattr +a).
    bool full_disk = false;
    bool append_only = false;
  };
  const auto crc = [](const fs::path& coll) {
    WriteHostFile(coll / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50),
                                              Entry("0002.PAS", "CRC.KLP", 0x1002)}));
  };
  const Case cases[] = {
      {"archives to extend, to create and an obsolete one to erase",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         WriteHostFile(coll / "MISC.KLP", ArchiveOf({Entry("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
       }},
      {"obsolete entries twice in one archive, then new ones there",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "DOS.KLP", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                                   Entry("0002.PAS", "DOS.KLP", 0x77)},
                                                  "UNTITLED"));
         WriteHostFile(coll / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x1001)}));
       }},
      {"an archive whose only entry is obsolete, and the payload has its topic",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "DOS.KLP", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2)}));
       }},
      {"a file of the user's named like the payload file in the working directory",
       [&](const fs::path& coll, const fs::path& work) {
         crc(coll);
         WriteHostFile(work / "KELP9708.DDD", "the user's own file");
       }},
      {"a directory named like a topic archive",
       [&](const fs::path& coll, const fs::path&) { fs::create_directory(coll / "DOS.KLP"); }},
      {"a file of the user's under the old copy's name",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         WriteHostFile(coll / "CRC.)1(", "mine");
       }},
      {"a file of the user's under the new archive's name",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         WriteHostFile(coll / "CRC.)2(", "mine");
       }},
      {"a FIFO named like a topic archive",
       [&](const fs::path& coll, const fs::path&) {
         ASSERT_EQ(mkfifo((coll / "DOS.KLP").c_str(), 0644), 0);
       }},
      {"a dangling link named like a topic archive",
       [&](const fs::path& coll, const fs::path&) {
         fs::create_symlink(coll / "gone.klp", coll / "DOS.KLP");
       }},
      {"a link loop named like a topic archive",
       [&](const fs::path& coll, const fs::path&) {
         fs::create_symlink(coll / "DOS.KLP", coll / "LOOP.KLP");
         fs::create_symlink(coll / "LOOP.KLP", coll / "DOS.KLP");
       }},
      {"a link to /dev/zero named like a topic archive",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         fs::create_symlink("/dev/zero", coll / "DOS.KLP");
       }},
      {"a read-only archive",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         fs::permissions(coll / "CRC.KLP", fs::perms::owner_read | fs::perms::group_read);
       }},
      {"a damaged archive",
       [&](const fs::path& coll, const fs::path&) {
         std::string bytes = ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)});
         bytes[1] = static_cast<char>(bytes[1] ^ 0x5A);
         WriteHostFile(coll / "CRC.KLP", bytes);
       }},
      {"a foreign file under a topic name",
       [&](const fs::path& coll, const fs::path&) { WriteHostFile(coll / "DOS.KLP", "my notes"); }},
      {"an UNTITLED archive with a stale count that loses an obsolete entry",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "DOS.KLP",
                       WithCount(ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                            Entry("0002.PAS", "DOS.KLP", 0x77)},
                                           "UNTITLED"),
                                 9));
       }},
      {"an UNTITLED archive counting 65535 that loses an obsolete entry",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "DOS.KLP",
                       WithCount(ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                            Entry("0002.PAS", "DOS.KLP", 0x77)},
                                           "UNTITLED"),
                                 65535));
       }},
      {"an archive counting 65534, one short of the most a header holds",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "CRC.KLP",
                       WithCount(ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}), 65534));
       }},
      {"an UNTITLED archive counting 65535 with one entry",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "CRC.KLP",
                       WithCount(ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}, "UNTITLED"), 65535));
       }},
      {"DOS.KLP and dos.KLp side by side, the first holding only an obsolete entry",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "DOS.KLP", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2)}));
         WriteHostFile(coll / "dos.KLp", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x99),
                                                   Entry("0002.PAS", "DOS.KLP", 0x98)}));
       }},
      {"an archive named in lower case whose only entry is obsolete, and the payload has its topic",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "dos.klp", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2)}));
       }},
      {"a topic archive that is a link to another topic archive",
       [&](const fs::path& coll, const fs::path&) {
         crc(coll);
         fs::create_symlink("CRC.KLP", coll / "DOS.KLP");
       }},
      {"names in two letter cases: 0001.PAS and 0001.pas under an obsolete key, 0002.pas taken",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "MISC.KLP", ArchiveOf({Entry("0001.PAS", "MISC.KLP", 0xEAC4C320),
                                                    Entry("0001.pas", "MISC.KLP", 0xEAC4C320)}));
         WriteHostFile(coll / "CRC.KLP", WithCount(ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50),
                                                              Entry("0002.pas", "CRC.KLP", 0x51)}),
                                                   1));
       }},
      {"an obsolete entry whose name holds a '?'",
       [&](const fs::path& coll, const fs::path&) {
         WriteHostFile(coll / "MISC.KLP", ArchiveOf({Entry("0?01.PAS", "MISC.KLP", 0xEAC4C320),
                                                    Entry("0101.PAS", "MISC.KLP", 0xEAC4C320),
                                                    Entry("0201.PAS", "MISC.KLP", 0x12)}));
       }},
      {"an append-only directory",
       [&](const fs::path& coll, const fs::path&) { crc(coll); }, false, true},
      {"a full disk", [&](const fs::path& coll, const fs::path&) { crc(coll); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Coll());
    fs::remove_all(Work());
    fs::create_directories(Coll());
    fs::create_directories(Work());
    std::optional<SmallTmpfs> small;
    if (c.full_disk) {
      if (geteuid() != 0) {
        std::printf("skipped: the full disk needs root to mount a tmpfs\n");
        continue;
      }
      small.emplace(Coll(), 64 * 1024);
      if (!small->mounted()) {
        std::printf("skipped: could not mount a tmpfs: %s\n", small->error().c_str());
        continue;
      }
      // A new tmpfs may be written by every user; the collection is its owner's alone.
      fs::permissions(Coll(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    c.make(Coll(), Work());
    if (c.full_disk) FillUp(Coll());
    if (c.append_only && !SetAppendOnly(Coll(), true)) {
      std::printf("skipped: the file system does not take chattr +a\n");
      continue;
    }
    const auto before = Tree(drive_.root());
    const RunResult dry = Run({"--collection", Coll().string(), "--dry-run", "--json"});
    EXPECT_EQ(Tree(drive_.root()), before);
    const RunResult real = Run({"--collection", Coll().string(), "--json"});
    if (c.append_only) SetAppendOnly(Coll(), false);
    if (c.full_disk) {
      fs::remove_all(Coll() / "filler");
    }
    EXPECT_EQ(Outcome(dry), Outcome(real)) << dry.err << "\n" << real.err;
    // Both stop with the same words, or end with their own summary line.
    EXPECT_EQ(dry.err.substr(0, dry.err.rfind('\n', dry.err.size() - 2) + 1),
              real.err.substr(0, real.err.rfind('\n', real.err.size() - 2) + 1));
    EXPECT_NE(dry.out.find("\"dry_run\":true,"), std::string::npos) << dry.out;
    EXPECT_NE(real.out.find("\"dry_run\":false,"), std::string::npos) << real.out;
  }
}

// --json gives the run as one document on standard output: the collection,
// every change in its order, the counts and the stop; the other lines go to
// standard error.
TEST_F(UnattendedUpdate, TheJsonDocumentHoldsTheCollectionEveryChangeAndTheCounts) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50),
                                              Entry("0002.PAS", "CRC.KLP", 0x1002)}));
  WriteHostFile(Coll() / "MISC.KLP", ArchiveOf({Entry("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
  const std::string h = Coll().string();
  const std::string changes =
      "\"changes\":[{\"change\":\"removed\",\"archive\":\"" + h +
      "/MISC.KLP\",\"topic_file\":\"MISC.KLP\",\"entry\":\"0001.PAS\",\"key\":\"EAC4C320\","
      "\"archive_erased\":true},"
      "{\"change\":\"installed\",\"archive\":\"" + h +
      "/CRC.KLP\",\"topic_file\":\"CRC.KLP\",\"entry\":\"CRCTAB.PAS\",\"key\":\"00001001\","
      "\"new_name\":\"0003.PAS\",\"archive_created\":false},"
      "{\"change\":\"present\",\"archive\":\"" + h +
      "/CRC.KLP\",\"topic_file\":\"CRC.KLP\",\"entry\":\"CRC16.PAS\",\"key\":\"00001002\"},"
      "{\"change\":\"installed\",\"archive\":\"" + h +
      "/DOS.KLP\",\"topic_file\":\"DOS.KLP\",\"entry\":\"ENVVAR.PAS\",\"key\":\"00002001\","
      "\"new_name\":\"0001.PAS\",\"archive_created\":true}],"
      "\"counts\":{\"removed\":1,\"installed\":2,\"created\":1,\"present\":1,\"skipped\":0},"
      "\"stop\":null}\n";
  const std::string collection = "{\"collection\":{\"host\":\"" + h +
                                 "\",\"dos\":\"C:\\\\COLL\",\"origin\":\"named with --collection\"},";
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"--collection", h, "--json"};
    if (dry) args.push_back("--dry-run");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, collection + "\"dry_run\":" + (dry ? "true," : "false,") + changes);
    EXPECT_EQ(FirstLine(r.err), "collection " + h + " (C:\\COLL), named with --collection");
  }
}

// A stop names, after its message, the file it happened on by its host
// path and the cause in plain words.
TEST_F(UnattendedUpdate, AStopNamesItsFileAndItsCause) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& coll)> make;
    std::string file;
    std::string cause;
  };
  const std::string coll = Coll().string();
  const auto crc = [](const fs::path& dir) {
    WriteHostFile(dir / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  };
  const Case cases[] = {
      {"a file of the user's under the old copy's name",
       [&](const fs::path& dir) {
         crc(dir);
         WriteHostFile(dir / "CRC.)1(", "mine");
       },
       coll + "/CRC.KLP",
       "a file that is not this program's stands under the temporary name " + coll +
           "/CRC.)1( that changing the archive needs; move it away"},
      {"a copy of the user's of the archive, byte for byte, under the old copy's name",
       [&](const fs::path& dir) {
         crc(dir);
         fs::copy_file(dir / "CRC.KLP", dir / "CRC.)1(");
       },
       coll + "/CRC.KLP",
       "a file that is not this program's stands under the temporary name " + coll +
           "/CRC.)1( that changing the archive needs; move it away"},
      {"a damaged archive",
       [](const fs::path& dir) {
         std::string bytes = ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)});
         bytes[1] = static_cast<char>(bytes[1] ^ 0x5A);
         WriteHostFile(dir / "CRC.KLP", bytes);
       },
       coll + "/CRC.KLP", "the file is damaged or is no topic archive (bad archive format)"},
      {"a file of the user's under the new archive's name",
       [&](const fs::path& dir) {
         crc(dir);
         WriteHostFile(dir / "CRC.)2(", "mine");
       },
       coll + "/CRC.KLP",
       "a file that is not this program's stands under the temporary name " + coll +
           "/CRC.)2( that changing the archive needs; move it away"},
  };
  for (const Case& c : cases) {
    fs::remove_all(Coll());
    fs::create_directories(Coll());
    c.make(Coll());
    for (const bool dry : {false, true}) {
      std::vector<std::string> args = {"--collection", coll};
      if (dry) args.push_back("--dry-run");
      const RunResult r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << c.what << r.err;
      EXPECT_NE(("\n" + r.err).find("\nkelp-update: " + c.file + ": " + c.cause + "\n"),
                std::string::npos)
          << c.what << "\n" << r.err;
    }
  }
}

// A link under an archive's name that another user could have planted is
// not followed: the stop names the link by its host path and says why, and
// the file it leads to is left as it was.
TEST_F(UnattendedUpdate, ARefusedLinkSaysWhyItIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const fs::path hidden = drive_.Host("PRIVATE");
  fs::create_directories(hidden);
  chmod(hidden.c_str(), 0700);
  WriteHostFile(hidden / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  fs::create_symlink(hidden / "CRC.KLP", Coll() / "CRC.KLP");
  ASSERT_EQ(lchown((Coll() / "CRC.KLP").c_str(), 65534, 65534), 0);
  const std::string before = ReadHostFile(hidden / "CRC.KLP");
  const std::string link = Coll().string() + "/CRC.KLP";
  for (const bool dry : {false, true}) {
    std::vector<std::string> args = {"--collection", Coll().string()};
    if (dry) args.push_back("--dry-run");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(("\n" + r.err).find("\nkelp-update: " + link + ": " + link +
                                  " is a symbolic link of user 65534, which another user could "
                                  "have planted to lead this run to a file elsewhere; it is not "
                                  "followed\n"),
              std::string::npos)
        << (dry ? "dry run\n" : "real run\n") << r.err;
    EXPECT_EQ(ReadHostFile(hidden / "CRC.KLP"), before);
    EXPECT_TRUE(fs::is_symlink(Coll() / "CRC.KLP"));
  }
}

// While another program holds the collection's writers' lock, a run with
// --lock-timeout gives up after that many seconds with exit status 3 and
// says why; nothing is changed.
TEST_F(UnattendedUpdate, ALockTimeoutGivesUpWithItsOwnExitStatus) {
  WriteHostFile(Coll() / "CRC.KLP", ArchiveOf({Entry("0001.PAS", "CRC.KLP", 0x50)}));
  const int fd = open(Coll().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  for (const char* seconds : {"0", "1"}) {
    const auto before = Tree(drive_.root());
    const RunResult r = Run({"--collection", Coll().string(), "--lock-timeout", seconds});
    EXPECT_EQ(r.exit_code, 3) << seconds << r.out << r.err;
    EXPECT_NE(r.err.find("another program is still writing to the collection; gave up waiting"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("waiting for another writer to finish"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(drive_.root()), before) << seconds;
  }
  close(fd);
  const RunResult free = Run({"--collection", Coll().string(), "--lock-timeout", "0"});
  EXPECT_EQ(free.exit_code, 0) << free.err;
}

// What the program prints of the payload's and the collection's texts is
// UTF-8, with control characters written out instead of sent to the terminal.
TEST_F(UnattendedUpdate, PrintedTextsAreUtf8WithControlCharactersEscaped) {
  SetPayload({Entry("T\x1b]0;owned\x07.PAS", "CRC.KLP", 0x1001),
              Entry("CAF\x82\x1b[2J.PAS", "CRC.KLP", 0x1002),
              Entry("SKIP.PAS", "DOS.KLP", 0x1003)});
  WriteHostFile(Coll() / "DOS.KLP", "my notes");
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"--collection", Coll().string(), "--dry-run"};
    if (json) args.push_back("--json");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x82'), std::string::npos) << all;
    const std::string esc = json ? "\\u001b" : "\\x1B";
    EXPECT_NE(r.out.find("T" + esc + "]0;owned" + (json ? "\\u0007" : "\\x07") + ".PAS"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CAF\xC3\xA9" + esc + "[2J.PAS"), std::string::npos) << r.out;
    // The skipped entry is listed with its reason, in the document or on standard error.
    const std::string& skips = json ? r.out : r.err;
    EXPECT_NE(skips.find("SKIP.PAS"), std::string::npos) << skips;
    EXPECT_NE(skips.find("is not a KELP archive; it is left as it is"), std::string::npos) << skips;
  }
}

}  // namespace
}  // namespace kelp::testing
