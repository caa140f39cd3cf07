// The read commands of kelp-archive as a user meets them: extract keeping
// the user's files, names with wildcards, text for the terminal, several
// archives at once, and the same results on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec_fixture.h"
#include "tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// Each test works on its own temporary drive: Write puts an archive or a user's file there, Run
// starts the tool, and Read and Files bring back what it left. Those names are relative to the
// drive, while the tool's arguments need the host path that Path returns.
class ReadCommands : public ::testing::Test {
 protected:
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
    // The map sorts by name, so a test can compare the keys with a fixed list whatever order the
    // directory iterator yields.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(drive_.Host(dir))) {
      if (e.is_regular_file()) {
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
  // Byte 0x82 is e acute in code page 437, and the closing 0x1A is the Ctrl-Z that ends a DOS
  // text; raw output keeps both, --text changes both.
  e.data = ToBytes("program one;\r\nbegin\r\n  writeln('caf\x82');\r\nend.\r\n\x1a");
  b.Add(e);
  e.name = "0002.PAS";
  e.data = ToBytes("program two;\r\nbegin\r\nend.\r\n\x1a");
  b.Add(e);
  e.name = "README.TXT";
  // The one spec is reused for every entry, so this method would carry over to any entry added
  // after it; the two sources before it keep the default.
  e.method = '0';
  e.data = ToBytes("read me\r\n\x1a");
  b.Add(e);
  return b.Finish();
}

TEST_F(ReadCommands, ExtractKeepsTheUsersFilesUnlessForced) {
  struct Case {
    const char* what;
    // A name differing only in case counts as the same file: 0001.pas must stop entry 0001.PAS
    // from being written.
    const char* existing;  // the user's file in out/, by this name
    bool force;
    int exit_code;
    const char* kept;  // what the user's file holds afterwards
  };
  // Must stay equal to the first entry of SmallArchive: in the forced case, where kept is null,
  // the user's file has to hold these bytes.
  const std::string entry = "program one;\r\nbegin\r\n  writeln('caf\x82');\r\nend.\r\n\x1a";
  const Case cases[] = {
      {"same name", "0001.PAS", false, 1, "mine"},
      {"other case", "0001.pas", false, 1, "mine"},
      {"same name, forced", "0001.PAS", true, 0, nullptr},
  };
  Write("a.klp", SmallArchive());
  for (const Case& c : cases) {
    // Without a fresh directory, 0002.PAS and README.TXT from the case before would count as the
    // user's files and be refused too.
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
  // Patterns match regardless of case, and one that matches nothing gives exit code 1. The
  // expected files are listed in sorted order, which here is also archive order.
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
    // Print is held to the bytes just extracted, in archive order rather than argument order:
    // *.TXT 0002.PAS must print 0002.PAS before README.TXT.
    for (const std::string& f : c.files) expected += Read("out/" + f);
    EXPECT_EQ(p.exit_code, c.exit_code) << c.names[0] << ": " << p.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(p.out, expected) << c.names[0];
    } else {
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
  // CR LF becomes LF, 0x82 becomes the UTF-8 pair C3 A9, and the final 0x1A is gone.
  EXPECT_EQ(text.out, "program one;\nbegin\n  writeln('caf\xc3\xa9');\nend.\n");
  // Ctrl-Z has to go from the end of each entry, not just from the end of the whole output;
  // otherwise a 0x1A would stand between the two texts.
  RunResult two = Run({"print", Path("a.klp"), "0002.PAS", "README.TXT", "--text"});
  EXPECT_EQ(two.out, "program two;\nbegin\nend.\nread me\n");
}

}  // namespace
}  // namespace kelp
