// The read commands of kelp-archive as a user meets them: extract keeping
// the user's files, names with wildcards, text for the terminal, several
// archives at once, and the same results on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::BuiltEntry;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// Runs the read commands of kelp-archive on archives built in memory and compares output,
// messages, exit codes and extracted files. Most of the tests take SmallArchive, whose exact bytes
// and sizes are repeated in their expectations; the thread tests take a larger archive and treat a
// run with --jobs 1 as the truth for all other counts. A test writes its archive into drive_,
// calls Run, and reads the results through Read or Files. Tests that extract more than once empty
// the output directory first, since files from an earlier run would be refused.
class ReadCommands : public ::testing::Test {
 protected:
  // Only the test of failing output passes stdout_path, to send standard output to a device that
  // takes no bytes.
  RunResult Run(const std::vector<std::string>& args, const std::string& stdout_path = "") {
    return testing::RunTool(drive_, args, stdout_path);
  }
  std::string Path(const std::string& relative) const { return drive_.Host(relative).string(); }
  void Write(const std::string& relative, const Bytes& bytes) const {
    drive_.WriteFile(relative, ToString(bytes));
  }
  std::string Read(const std::string& relative) const { return drive_.ReadFile(relative); }
  // Every file under dir with its bytes.
  std::map<std::string, std::string> Files(const std::string& dir) const {
    // Keys are relative to dir, so the trees of two output directories can be compared with ==. A
    // map also hands out the names sorted, which the wildcard test relies on.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(drive_.Host(dir))) {
      if (e.is_regular_file()) {
        // Two relative paths are needed: the key starts at dir, while Read expects a path from the
        // root of the drive.
        files[fs::relative(e.path(), drive_.Host(dir)).string()] =
            Read(fs::relative(e.path(), drive_.root()).string());
      }
    }
    return files;
  }

  testing::TempDrive drive_;
};

// Three entries: two Pascal sources and a text.
Bytes SmallArchive() {
  ArchiveBuilder b;
  EntrySpec e;
  e.name = "0001.PAS";
  // The three texts are 48, 28 and 10 bytes long, sizes that the --verbose test expects. The byte
  // 0x82 is there for the --text test, which wants it back as the UTF-8 letter é. The entries
  // stand in sorted order, which the wildcard test needs.
  e.data = ToBytes("program one;\r\nbegin\r\n  writeln('caf\x82');\r\nend.\r\n\x1a");
  b.Add(e);
  e.name = "0002.PAS";
  e.data = ToBytes("program two;\r\nbegin\r\nend.\r\n\x1a");
  b.Add(e);
  e.name = "README.TXT";
  // e is reused from entry to entry, so this setting holds from here on and reaches only the last
  // one.
  e.method = '0';
  e.data = ToBytes("read me\r\n\x1a");
  b.Add(e);
  return b.Finish();
}

TEST_F(ReadCommands, ExtractKeepsTheUsersFilesUnlessForced) {
  struct Case {
    const char* what;
    const char* existing;  // the user's file in out/, by this name
    bool force;
    int exit_code;
    // Null means that the user's file gave way and now holds the entry's bytes.
    const char* kept;  // what the user's file holds afterwards
  };
  // Has to stay equal to the first entry of SmallArchive.
  const std::string entry = "program one;\r\nbegin\r\n  writeln('caf\x82');\r\nend.\r\n\x1a";
  // A file that differs only in case blocks the entry as well, even on a host where both could
  // stand side by side.
  const Case cases[] = {
      {"same name", "0001.PAS", false, 1, "mine"},
      {"other case", "0001.pas", false, 1, "mine"},
      {"same name, forced", "0001.PAS", true, 0, nullptr},
  };
  Write("a.klp", SmallArchive());
  for (const Case& c : cases) {
    fs::remove_all(drive_.Host("out"));
    fs::create_directories(drive_.Host("out"));
    drive_.WriteFile(std::string("out/") + c.existing, "mine");
    std::vector<std::string> args = {"extract", Path("a.klp"), "-C", Path("out")};
    if (c.force) args.push_back("--force");
    RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_EQ(Read(std::string("out/") + c.existing), c.kept ? std::string(c.kept) : entry)
        << c.what;
    if (c.kept) {
      // The message has to name the entry kept back and the option that would overwrite the file.
      EXPECT_NE(r.err.find("0001.PAS"), std::string::npos) << c.what << ": " << r.err;
      EXPECT_NE(r.err.find("--force"), std::string::npos) << c.what << ": " << r.err;
    }
    // The other entries are written all the same.
    EXPECT_EQ(Read("out/0002.PAS"), "program two;\r\nbegin\r\nend.\r\n\x1a") << c.what;
    EXPECT_EQ(Read("out/README.TXT"), "read me\r\n\x1a") << c.what;
  }
}

TEST_F(ReadCommands, ExtractAndPrintTakeWildcardsWhereWritten) {
  Write("a.klp", SmallArchive());
  struct Case {
    std::vector<std::string> names;
    int exit_code;
    std::vector<std::string> files;
  };
  // The files are listed in sorted order, which is also their order in the archive. For *.TXT
  // followed by 0002.PAS, print is therefore expected to give 0002.PAS first: the archive decides
  // the order, not the command line.
  const Case cases[] = {
      {{"*.PAS"}, 0, {"0001.PAS", "0002.PAS"}},
      {{"*.pas"}, 0, {"0001.PAS", "0002.PAS"}},
      {{"000?.PAS"}, 0, {"0001.PAS", "0002.PAS"}},
      {{"README.*"}, 0, {"README.TXT"}},
      {{"*.TXT", "0002.PAS"}, 0, {"0002.PAS", "README.TXT"}},
      {{"*.ZIP"}, 1, {}},
      // A name without wildcards is the entry of exactly that name.
      {{"0001"}, 1, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(drive_.Host("out"));
    fs::create_directories(drive_.Host("out"));
    std::vector<std::string> args = {"extract", Path("a.klp"), "-C", Path("out")};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult r = Run(args);
    std::vector<std::string> written;
    for (const auto& [name, bytes] : Files("out")) written.push_back(name);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.names[0] << ": " << r.err;
    EXPECT_EQ(written, c.files) << c.names[0];

    std::vector<std::string> print = {"print", Path("a.klp")};
    print.insert(print.end(), c.names.begin(), c.names.end());
    RunResult p = Run(print);
    std::string expected;
    // What print must give is put together from the files just extracted, so the two commands are
    // held to the same bytes.
    for (const std::string& f : c.files) expected += Read("out/" + f);
    EXPECT_EQ(p.exit_code, c.exit_code) << c.names[0] << ": " << p.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(p.out, expected) << c.names[0];
    } else {
      // Each failing case has a single name, so the last name is the one that matched nothing.
      EXPECT_NE(p.err.find(c.names.back()), std::string::npos) << p.err;
    }
  }
}

TEST_F(ReadCommands, PrintTextGivesUtf8LinesWithoutTheFinalCtrlZ) {
  Write("a.klp", SmallArchive());
  RunResult raw = Run({"print", Path("a.klp"), "0001.PAS"});
  EXPECT_EQ(raw.out, "program one;\r\nbegin\r\n  writeln('caf\x82');\r\nend.\r\n\x1a");
  RunResult text = Run({"print", Path("a.klp"), "0001.PAS", "--text"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // Compared with the raw bytes above, each CR LF has become LF, 0x82 has become C3 A9, and the
  // closing 0x1A is gone.
  EXPECT_EQ(text.out, "program one;\nbegin\n  writeln('caf\xc3\xa9');\nend.\n");
  RunResult two = Run({"print", Path("a.klp"), "0002.PAS", "README.TXT", "--text"});
  // The Ctrl-Z is dropped at the end of each entry, not just at the end of the output, so none is
  // left between the two texts.
  EXPECT_EQ(two.out, "program two;\nbegin\nend.\nread me\n");
}

TEST_F(ReadCommands, EveryThreadCountGivesTheOutputMessagesAndExitCodeOfOne) {
  ArchiveBuilder b = codec_testing::ManyEntries();
  const Bytes whole = b.Finish();
  const std::vector<BuiltEntry>& built = b.entries();
  Bytes damaged = whole;
  // One flipped bit in the data of the 31st entry. The change is made in a copy of the same
  // length, so the offsets in built still hold; the next two variants rest on the same offsets.
  damaged[built[30].data_offset + 40] ^= 0x10;
  Bytes longer = whole;
  // The header now claims 16 MiB, while the packed data stays as it was.
  codec_testing::RewriteHeader(longer, built[20], [](EntryHeader& h) { h.SetUnpackedSize(16u << 20); });
  struct Case {
    const char* what;
    Bytes bytes;
    int test_exit;
  };
  const Case cases[] = {
      {"whole", whole, 0},
      {"a damaged entry in the middle", damaged, 1},
      {"cut in an entry's data", Bytes(whole.begin(), whole.begin() + built[45].data_offset + 99), 1},
      {"an entry that claims far more bytes than it packs", longer, 1},
  };
  for (const Case& c : cases) {
    Write("a.klp", c.bytes);
    // Each pattern and term has to go on reaching the damaged entries, or the exit codes expected
    // below no longer hold.
    const std::vector<std::vector<std::string>> commands = {
        {"test", Path("a.klp")},
        {"test", Path("a.klp"), "--verbose"},
        {"print", Path("a.klp"), "*.PAS"},
        {"print", Path("a.klp"), "10?0.PAS", "--text"},
        {"search", Path("a.klp"), "writeln", "then", "--in", "text"},
    };
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> one = command;
      one.insert(one.end(), {"--jobs", "1"});
      const RunResult single = Run(one);
      // Every command meets the damage (the entries picked include those damaged).
      EXPECT_EQ(single.exit_code, c.test_exit) << c.what << ": " << command[0];
      // Messages appear exactly when the exit code is not 0, so a failure is never silent and a
      // success never noisy.
      EXPECT_EQ(single.err.empty(), c.test_exit == 0) << c.what << ": " << command[0];
      for (const char* jobs : {"2", "8"}) {
        std::vector<std::string> many = command;
        many.insert(many.end(), {"--jobs", jobs});
        const RunResult r = Run(many);
        const std::string what = std::string(c.what) + ", " + command[0] + ", " + jobs;
        EXPECT_EQ(r.exit_code, single.exit_code) << what;
        EXPECT_EQ(r.out, single.out) << what;
        EXPECT_EQ(r.err, single.err) << what;
      }
    }
    // Extraction writes the same files and says the same.
    fs::remove_all(drive_.Host("out1"));
    fs::create_directories(drive_.Host("out1"));
    const RunResult single = Run({"extract", Path("a.klp"), "-C", Path("out1"), "--jobs", "1"});
    EXPECT_EQ(single.exit_code, c.test_exit) << c.what;
    for (const char* jobs : {"3", "8"}) {
      const std::string out = std::string("out") + jobs;
      fs::remove_all(drive_.Host(out));
      fs::create_directories(drive_.Host(out));
      // The output directories differ in name, so equal messages and listings also mean that
      // neither mentions the directory.
      const RunResult r = Run({"extract", Path("a.klp"), "-C", Path(out), "--jobs", jobs});
      EXPECT_EQ(r.exit_code, single.exit_code) << c.what << ", " << jobs;
      std::string expected_err = single.err;
      EXPECT_EQ(r.err, expected_err) << c.what << ", " << jobs;
      EXPECT_EQ(r.out, single.out) << c.what << ", " << jobs;
      // Compared inside EXPECT_TRUE, so a mismatch reports the case without printing the bytes of
      // both trees.
      EXPECT_TRUE(Files(out) == Files("out1")) << c.what << ", " << jobs;
    }
  }
}

TEST_F(ReadCommands, OutputThatCannotBeWrittenEndsAsOnOneThread) {
  // Every write to /dev/full fails as if the disk were full.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this host has no /dev/full";
  Write("a.klp", codec_testing::ManyEntries().Finish());
  for (const std::string command : {"print", "search"}) {
    std::vector<std::string> args = {command, Path("a.klp")};
    if (command == "print") {
      args.push_back("*.PAS");
    } else {
      args.insert(args.end(), {"begin", "--in", "text"});
    }
    // Copied before args gets its own --jobs below, so each command line carries the option once.
    std::vector<std::string> one = args;
    one.insert(one.end(), {"--jobs", "1"});
    const RunResult single = Run(one, "/dev/full");
    EXPECT_EQ(single.exit_code, 1) << command;
    EXPECT_NE(single.err.find("standard output"), std::string::npos) << command << single.err;
    args.insert(args.end(), {"--jobs", "8"});
    const RunResult many = Run(args, "/dev/full");
    EXPECT_EQ(many.exit_code, single.exit_code) << command;
    EXPECT_EQ(many.err, single.err) << command;
  }
}

TEST_F(ReadCommands, TestAndListReportEachOfSeveralArchives) {
  Write("a.klp", SmallArchive());
  Bytes bad = SmallArchive();
  bad[bad.size() / 3] ^= 0x20;
  Write("bad.klp", bad);
  drive_.WriteFile("foreign.klp", "not an archive at all");
  // The good archive comes again at the end, after three that fail, so a run that stopped at the
  // first failure would lack its second report.
  const RunResult t = Run({"test", Path("a.klp"), Path("bad.klp"), Path("foreign.klp"),
                           Path("missing.klp"), Path("a.klp")});
  EXPECT_EQ(t.exit_code, 1);
  // Both good reports, in order, and a message for each of the others.
  EXPECT_EQ(t.out, Path("a.klp") + ": OK, 3 entries\n" + Path("a.klp") + ": OK, 3 entries\n");
  for (const char* name : {"bad.klp", "foreign.klp", "missing.klp"})
    EXPECT_NE(t.err.find(Path(name)), std::string::npos) << name << ": " << t.err;
  const RunResult quiet = Run({"test", Path("a.klp"), "--quiet"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  const RunResult l = Run({"list", Path("a.klp"), Path("a.klp")});
  EXPECT_EQ(l.exit_code, 0) << l.err;
  // Position 0 means that the output begins with this heading. In the next check the last
  // occurrence lies elsewhere, so the heading appears at least twice, once for each archive.
  EXPECT_EQ(l.out.find(Path("a.klp") + ":\nTitle:"), 0u) << l.out;
  EXPECT_NE(l.out.rfind(Path("a.klp") + ":\nTitle:"), 0u) << l.out;
  const RunResult j = Run({"list", Path("a.klp"), Path("missing.klp"), "--json"});
  EXPECT_EQ(j.exit_code, 1);
  // The output opens as a JSON array even though only one of the two archives can be read.
  EXPECT_EQ(j.out.find("[\n{\"archive\":"), 0u) << j.out;
}

TEST_F(ReadCommands, ExtractSaysMoreOrLessAsAsked) {
  Write("a.klp", SmallArchive());
  struct Case {
    const char* option;
    std::string out;
  };
  const Case cases[] = {
      {"--quiet", ""},
      {nullptr, "0001.PAS\n0002.PAS\nREADME.TXT\n"},
      {"--verbose", "0001.PAS: " + Path("out/0001.PAS") + ", 48 bytes\n0002.PAS: " +
                        Path("out/0002.PAS") + ", 28 bytes\nREADME.TXT: " +
                        Path("out/README.TXT") + ", 10 bytes\n"},
  };
  for (const Case& c : cases) {
    // Without this the second case would meet the files of the first and end with 1.
    fs::remove_all(drive_.Host("out"));
    fs::create_directories(drive_.Host("out"));
    std::vector<std::string> args = {"extract", Path("a.klp"), "-C", Path("out")};
    if (c.option) args.push_back(c.option);
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << (c.option ? c.option : "none");
  }
  // The two options contradict each other. That is an error of usage with exit code 2, apart from
  // the 1 for work that failed.
  EXPECT_EQ(Run({"extract", Path("a.klp"), "--quiet", "--verbose"}).exit_code, 2);
}

}  // namespace
}  // namespace kelp
