// kelp-archive create, add, delete and title, run as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "tools/tool_fixture.h"

namespace kelp {
namespace {

using tool_testing::ReadFile;
using tool_testing::Tool;
using tool_testing::ToolRun;
using tool_testing::ToolWriteTest;
namespace fs = std::filesystem;

// Runs the commands in the order a user would: add, extract, list and test, on 24 files in one
// archive. Contents are compared byte for byte and the descriptive fields through the JSON
// listing.
TEST_F(ToolWriteTest, AddThenExtractRoundTripsCorpusFilesWithTheirFields) {
  // Pascal sources of the corpus, or generated ones when it is not installed.
  std::vector<std::string> sources;
  const fs::path corpus = "/usr/share/fpcsrc";
  if (fs::exists(corpus)) {
    for (auto& e : fs::recursive_directory_iterator(corpus)) {
      // The size limit keeps the run short and the sources vary in length, so the packing sees
      // more than one kind of input.
      if (e.is_regular_file() && e.path().extension() == ".pp" && e.file_size() < 70000)
        sources.push_back(ReadFile(e.path()));
      // Together with the padding loop below this gives exactly 24 sources on a system with or
      // without the corpus, so the entry 0024.PAS looked for in the listing exists.
      if (sources.size() == 24) break;
    }
  }
  for (int i = static_cast<int>(sources.size()); i < 24; ++i)
    sources.push_back("program p" + std::to_string(i) + ";\r\nbegin\r\nend.\r\n");
  std::vector<std::string> args = {"add", Path("crc.klp")};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    char name[32];
    // Index 0 becomes src/0001.PAS. The extracted files are looked up by the same number without
    // the directory, since the entries are stored under their bare names.
    std::snprintf(name, sizeof name, "src/%04zu.PAS", i + 1);
    Write(name, sources[i]);
    args.push_back(Path(name));
  }
  // The accented letters are written as UTF-8 bytes, and the listing must give back the same
  // bytes.
  for (const char* a : {"--topic", "CRC.KLP", "--subject", "Cyclic checks", "--author",
                        "Jos\xC3\xA9 P\xC3\xA9rez", "--keywords", "crc,check", "--key", "3E0F1C71"})
    args.push_back(a);
  ToolRun add = Tool(args);
  ASSERT_EQ(add.code, 0) << add.out;

  fs::create_directories(dir_ / "out");
  ToolRun extract = Tool({"extract", Path("crc.klp"), "-C", Path("out")});
  ASSERT_EQ(extract.code, 0) << extract.out;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.PAS", i + 1);
    fs::path out = dir_ / "out" / name;
    ASSERT_TRUE(fs::exists(out)) << name;
    EXPECT_EQ(ReadFile(out), sources[i]) << name;
  }

  ToolRun list = Tool({"list", Path("crc.klp"), "--json"});
  ASSERT_EQ(list.code, 0) << list.out;
  for (const char* field : {"\"topic_file\":\"CRC.KLP\"", "\"subject\":\"Cyclic checks\"",
                            "\"author\":\"Jos\xC3\xA9 P\xC3\xA9rez\"", "\"keywords\":\"crc,check\"",
                            "\"entry_key_hex\":\"3E0F1C71\"", "\"name\":\"0024.PAS\""})
    EXPECT_NE(list.out.find(field), std::string::npos) << field << "\n" << list.out;
  EXPECT_EQ(Tool({"test", Path("crc.klp")}).code, 0);
}

// A file without an extension is added as the entry "README." (and not with
// README.TXT beside it), and extracted under its own name again.
TEST_F(ToolWriteTest, FileWithoutAnExtensionIsTheEntryWithTheDot) {
  // Both files exist so that the name README could wrongly pick up its neighbour; the listing must
  // show the one without the other.
  Write("src/README", "no extension");
  Write("src/README.TXT", "text");
  ToolRun add = Tool({"add", Path("a.klp"), Path("src/README"), "--key", "auto"});
  ASSERT_EQ(add.code, 0) << add.out;
  ToolRun list = Tool({"list", Path("a.klp"), "--json"});
  ASSERT_EQ(list.code, 0) << list.out;
  EXPECT_NE(list.out.find("\"name\":\"README.\""), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("README.TXT"), std::string::npos) << list.out;
  // With --key auto the key comes from the contents, so eight zeros would mean that it was not
  // worked out.
  EXPECT_EQ(list.out.find("\"entry_key_hex\":\"00000000\""), std::string::npos) << list.out;
  fs::create_directories(dir_ / "out");
  ToolRun extract = Tool({"extract", Path("a.klp"), "-C", Path("out")});
  ASSERT_EQ(extract.code, 0) << extract.out;
  // The dot belongs only to the entry name; on disk the file is README again, and no second file
  // with the dot appears.
  EXPECT_EQ(ReadFile(dir_ / "out" / "README"), "no extension");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "README."));
  // Named with or without its dot.
  for (const char* name : {"README", "readme."}) {
    ToolRun print = Tool({"print", Path("a.klp"), name});
    EXPECT_EQ(print.code, 0) << name << ": " << print.out;
    EXPECT_NE(print.out.find("no extension"), std::string::npos) << print.out;
  }
}

// Fault: without --key the entry was keyed 00000000, so that an update
// installed one such entry a topic.
TEST_F(ToolWriteTest, AutoKeyIsTheCrc32OfTheFileBytesAndTheDefault) {
  struct Case {
    std::vector<std::string> key_args;
    const char* key;
  };
  // An empty key_args checks the default, which must equal auto. Given keys come back as eight
  // upper-case digits: "0" is padded to 00000000 and 1234abcd becomes 1234ABCD.
  const Case cases[] = {
      // CRC-32 of "123456789" without the final inversion: ~0xCBF43926.
      {{"--key", "auto"}, "340BC6D9"},
      {{}, "340BC6D9"},
      {{"--key", "0"}, "00000000"},
      {{"--key", "1234abcd"}, "1234ABCD"},
  };
  Write("src/0001.PAS", "123456789");
  for (const Case& c : cases) {
    // The first two cases expect the same key, so an archive left from the first could answer for
    // the second. Removing it also means that add has to create the archive each time.
    fs::remove(dir_ / "a.klp");
    std::vector<std::string> args = {"add", Path("a.klp"), Path("src/0001.PAS")};
    args.insert(args.end(), c.key_args.begin(), c.key_args.end());
    ASSERT_EQ(Tool(args).code, 0) << c.key;
    ToolRun list = Tool({"list", Path("a.klp"), "--json"});
    EXPECT_NE(list.out.find("\"entry_key_hex\":\"" + std::string(c.key) + "\""), std::string::npos)
        << c.key << "\n" << list.out;
  }
}

// Fault: an archive header counts 16 bits; an add to an archive of 65535
// entries wrapped its count.
TEST_F(ToolWriteTest, AnAddBeyond65535EntriesIsRefusedAndTheArchiveKept) {
  // 65535 is the highest count 16 bits hold; one more would be stored as 0. The archive is built
  // directly, since adding that many files through the tool would take far longer.
  const std::string title = "FULL";
  Write("full.klp", testing::ArchiveBytes(testing::NumberedEntries(65535), &title));
  const std::string before = ReadFile(dir_ / "full.klp");
  Write("src/65536.PAS", "one more");
  ToolRun r = Tool({"add", Path("full.klp"), Path("src/65536.PAS")});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("would hold 65536 entries; an archive header counts at most 65535"),
            std::string::npos)
      << r.out;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both archives in full if they
  // differed.
  EXPECT_TRUE(ReadFile(dir_ / "full.klp") == before);
  // A file that replaces an entry of its name adds none: that add is taken.
  Write("src/0002.PAS", "replaced");
  // The archive already has a 0002.PAS, so the count stays at 65535 and the limit is not passed.
  r = Tool({"add", Path("full.klp"), Path("src/0002.PAS")});
  EXPECT_EQ(r.code, 0) << r.out;
  ToolRun print = Tool({"print", Path("full.klp"), "0002.PAS"});
  EXPECT_EQ(print.out, "replaced");
}

// Follows one archive through its whole life. Rewriting the entries drops the archive header, as
// the tests of DeleteEntries show, so the tool has to carry the title over and write the new
// count.
TEST_F(ToolWriteTest, CreateTitleAddAndDeleteKeepTheHeader) {
  ASSERT_EQ(Tool({"create", Path("t.klp"), "--title", "MY TOPIC"}).code, 0);
  EXPECT_NE(Tool({"create", Path("t.klp")}).code, 0) << "an existing archive is not created anew";
  EXPECT_EQ(Tool({"title", Path("t.klp")}).out, "MY TOPIC\n");
  Write("src/0001.PAS", "one");
  Write("src/0002.PAS", "two");
  ASSERT_EQ(Tool({"add", Path("t.klp"), Path("src/0001.PAS"), Path("src/0002.PAS")}).code, 0);
  EXPECT_EQ(Tool({"title", Path("t.klp")}).out, "MY TOPIC\n");
  ASSERT_EQ(Tool({"title", Path("t.klp"), "RENAMED"}).code, 0);
  ASSERT_EQ(Tool({"delete", Path("t.klp"), "0001.PAS"}).code, 0);
  EXPECT_EQ(Tool({"title", Path("t.klp")}).out, "RENAMED\n");
  std::string bytes = ReadFile(dir_ / "t.klp");
  // Guards the index below, which would fall outside a file that is too short.
  ASSERT_GE(bytes.size(), 129u);
  // The count is the last two bytes of the file, low byte first, so one entry is stored as 1 and
  // then 0.
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 2]), 1) << "EntryCount is 1";
  // The last entry deleted: an empty archive with its header stays.
  ASSERT_EQ(Tool({"delete", Path("t.klp"), "0002.PAS"}).code, 0);
  bytes = ReadFile(dir_ / "t.klp");
  // One byte of terminator and 129 of archive header, with no entry in front of them; the
  // terminator is therefore the first byte.
  ASSERT_EQ(bytes.size(), 130u);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_NE(bytes.find("RENAMED"), std::string::npos);
  // And it takes entries again.
  ASSERT_EQ(Tool({"add", Path("t.klp"), Path("src/0002.PAS")}).code, 0);
  EXPECT_EQ(Tool({"test", Path("t.klp")}).code, 0);
}

// One refused command line. The message is only a part of the expected output, so the wording
// around it may change without breaking the case.
struct BadCase {
  const char* what;
  std::vector<std::string> args;  // "@" is replaced by the directory
  const char* message;
  // 1 stands for a command that was understood but could not be carried out, such as a missing
  // source file.
  int exit_code = 1;  // 2 for an argument the command cannot take
};

class ToolBadInputTest : public ToolWriteTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ToolBadInputTest, IsRefusedWithAMessageAndChangesNothing) {
  Write("src/0001.PAS", "one");
  // This file really exists, so the long-name case is refused for its name and not because the
  // file is missing.
  Write("src/longname_of_a_snippet.pas", "long");
  ASSERT_EQ(Tool({"add", Path("t.klp"), Path("src/0001.PAS")}).code, 0);
  // Taken after the archive has its one entry; a refused command must leave precisely these bytes.
  std::string before = ReadFile(dir_ / "t.klp");
  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    // The temporary directory is not known when the cases are built, so they hold "@t.klp" and the
    // path is filled in here. The argument is copied by the loop because the parameter itself is
    // const.
    if (a.starts_with("@")) a = Path(a.substr(1));
    args.push_back(a);
  }
  ToolRun r = Tool(args);
  EXPECT_EQ(r.code, GetParam().exit_code) << GetParam().what;
  EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << GetParam().what << ": " << r.out;
  EXPECT_EQ(ReadFile(dir_ / "t.klp"), before) << GetParam().what;
}

// Length cases lie one past their limit where possible: 41 for a subject of 40, 36 for an author
// of 35, 71 for keywords of 70, 66 for a title of 65. Apart from the archive added to itself, the
// cases with the default exit code name files or entries the command cannot use. A new case needs
// 2 when its argument is wrong in itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolBadInputTest,
    ::testing::Values(
        BadCase{"subject too long",
                {"add", "@t.klp", "@src/0001.PAS", "--subject", std::string(41, 's')},
                "at most 40", 2},
        BadCase{"topic too long",
                {"add", "@t.klp", "@src/0001.PAS", "--topic", "ABCDEFGHI.KLPX"},
                "at most 12", 2},
        BadCase{"topic of dots and spaces",
                {"add", "@t.klp", "@src/0001.PAS", "--topic", " .."},
                "' ..' is made of dots and spaces only", 2},
        BadCase{"topic of spaces", {"add", "@t.klp", "@src/0001.PAS", "--topic", "   "},
                "is made of dots and spaces only", 2},
        BadCase{"topic without an extension",
                {"add", "@t.klp", "@src/0001.PAS", "--topic", "SORTING"},
                "'SORTING' has no extension", 2},
        BadCase{"topic with a directory",
                {"add", "@t.klp", "@src/0001.PAS", "--topic", "..\\CRC.KLP"},
                "is not a plain file name", 2},
        BadCase{"author too long",
                {"add", "@t.klp", "@src/0001.PAS", "--author", std::string(36, 'a')},
                "at most 35", 2},
        BadCase{"keywords too long",
                {"add", "@t.klp", "@src/0001.PAS", "--keywords", std::string(71, 'k')},
                "at most 70", 2},
        BadCase{"bad key", {"add", "@t.klp", "@src/0001.PAS", "--key", "XYZ"}, "hexadecimal", 2},
        BadCase{"missing source", {"add", "@t.klp", "@src/0404.PAS"}, "no such file"},
        BadCase{
            "long file name", {"add", "@t.klp", "@src/longname_of_a_snippet.pas"}, "DOS file name"},
        BadCase{"title too long", {"title", "@t.klp", std::string(66, 't')}, "at most 65", 2},
        BadCase{"unknown entry", {"delete", "@t.klp", "0404.PAS"}, "no such entry"},
        BadCase{"the archive added to itself", {"add", "@t.klp", "@t.klp"}, "the archive itself"},
        BadCase{"delete without names", {"delete", "@t.klp"}, "missing operand", 2}));

}  // namespace
}  // namespace kelp
