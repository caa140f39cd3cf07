// kelp-archive export and add --text, run as a program: the collection out
// as plain files with an index, and back in as the same entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// Exports a small collection to plain files and adds files to archives, checking that text,
// catalogue fields and index survive the trip. Topic writes the source archives from Snippet rows
// in code page 437, while the host side of the tests is in UTF-8. The round trip exports, adds the
// files back one at a time and compares the old and new archives through Catalogue. The other
// tests cover files already in the way, characters that cannot be stored, and adding an entry
// again under the same name.
struct Snippet {
  const char* name;
  const char* subject;  // code page 437
  const char* text;     // code page 437, as stored
};

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_.Host("kelp"));
    // Quotes and a comma in the second subject make the index writer quote and escape that field.
    Topic("kelp/SORTING.KLP", {{"0001.PAS", "Bubble sort", "procedure Bubble;\r\nbegin end;\r\n\x1a"},
                               {"0002.PAS", "Quick \"sort\", fast", "{ pivot }\r\n\x1a"}});
    // Bytes above 0x7F test the code page, the tab must pass unchanged, and the second entry has
    // no data at all.
    Topic("kelp/STRINGS.KLP",
          {{"0007.PAS", "Caf\x82 names", "writeln('D\x90J\x85 \xc9\xcd\xbb');\r\n\tx := 1;\r\n\x1a"},
           {"0008.PAS", "Empty", ""}});
  }
  // Writes one archive with an entry for each snippet. Fields that a snippet lacks, such as author
  // and keywords, keep the defaults of the spec.
  void Topic(const std::string& path, const std::vector<Snippet>& snippets) {
    ArchiveBuilder b;
    std::uint32_t key = 0x1000;
    for (const Snippet& s : snippets) {
      EntrySpec e;
      e.name = s.name;
      e.subject = s.subject;
      // Raised before use and started afresh for each archive, so the keys are 0x1001, 0x1002 and
      // so on in both.
      e.entry_key = ++key;
      e.data = ToBytes(s.text);
      b.Add(e);
    }
    drive_.WriteFile(path, ToString(b.Finish()));
  }
  RunResult Run(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  std::string Path(const std::string& relative) const { return drive_.Host(relative).string(); }
  // The catalogue of an archive as list --json gives it, without the
  // fields of its storage (packed size, method, header checksum, data
  // position), which a new packing may change.
  std::string Catalogue(const std::string& archive) {
    const RunResult r = Run({"list", "--json", Path(archive)});
    std::string out;
    for (const char* field : {"name", "unpacked_size", "file_time", "file_date", "entry_key",
                              "topic_file", "subject", "author", "keywords", "data_crc"}) {
      // With its quotes and colon the key matches a whole field name only, not the end of a longer
      // one.
      const std::string key = std::string("\"") + field + "\":";
      // Collects the pieces field by field, each field in entry order. A piece runs from the key
      // to the next comma or brace after the value's first character: in "name":"0001.PAS", the
      // key has 7 characters, the search starts at 8 and stops at the comma at 17.
      for (std::size_t at = r.out.find(key); at != std::string::npos; at = r.out.find(key, at + 1))
        out += r.out.substr(at, r.out.find_first_of(",}", at + key.size() + 1) - at) + "\n";
    }
    return out;
  }

  testing::TempDrive drive_;
};

TEST_F(Export, ExportedTextsAddedBackWithTextGiveTheSameEntries) {
  const RunResult ex = Run({"export", Path("kelp"), Path("out"), "--text", "--quiet"});
  ASSERT_EQ(ex.exit_code, 0) << ex.err;
  // The text form has the characters in UTF-8, plain newlines and no closing 0x1A, and the tab is
  // kept.
  EXPECT_EQ(drive_.ReadFile("out/STRINGS/0007.PAS"),
            "writeln('DÉJà ╔═╗');\n\tx := 1;\n");
  // One file to add back, with the fields that the exported text itself does not carry. The key is
  // hexadecimal without a prefix.
  struct Back {
    const char* archive;
    const char* file;
    const char* subject;
    const char* key;
  };
  // Rows stand in the order of the stored entries, because each add appends one and Catalogue
  // depends on the order. Subjects are in UTF-8 here, so the é stored as 0x82 has to be converted
  // back by add.
  const Back back[] = {{"SORTING.KLP", "SORTING/0001.PAS", "Bubble sort", "1001"},
                       {"SORTING.KLP", "SORTING/0002.PAS", "Quick \"sort\", fast", "1002"},
                       {"STRINGS.KLP", "STRINGS/0007.PAS", "Café names", "1001"},
                       {"STRINGS.KLP", "STRINGS/0008.PAS", "Empty", "1002"}};
  fs::create_directories(drive_.Host("again"));
  for (const Back& b : back) {
    // Author, keywords and topic repeat the defaults of the spec. No option gives a date, yet the
    // catalogue compares file_time and file_date as well.
    const RunResult add =
        Run({"add", Path(std::string("again/") + b.archive), Path(std::string("out/") + b.file),
             "--text", "--subject", b.subject, "--author", "Some Author", "--keywords",
             "CRC,CHECK", "--topic", "CRC.KLP", "--key", b.key});
    ASSERT_EQ(add.exit_code, 0) << b.file << ": " << add.err;
  }
  for (const char* archive : {"SORTING.KLP", "STRINGS.KLP"}) {
    // Guards the comparison below: if both listings failed, two empty catalogues would be equal.
    ASSERT_NE(Catalogue(std::string("kelp/") + archive).find("\"subject\":"), std::string::npos);
    EXPECT_EQ(Catalogue(std::string("again/") + archive), Catalogue(std::string("kelp/") + archive))
        << archive;
  }
  // The index names every entry, its fields and its file.
  const std::string csv = drive_.ReadFile("out/index.csv");
  // In CSV a field with a comma or quote is enclosed in quotes, and inner quotes are doubled. The
  // key 0x1002 is written with eight digits.
  EXPECT_NE(csv.find(Path("kelp/SORTING.KLP") +
                     ",SORTING/0002.PAS,0002.PAS,CRC.KLP,\"Quick \"\"sort\"\", fast\",Some Author,"
                     "\"CRC,CHECK\",00001002,1997-08-30 10:09:24,"),
            std::string::npos)
      << csv;
  // Prints the number of entries and the third subject. Two entries of SORTING.KLP come first, so
  // index 2 is the first of STRINGS.KLP.
  drive_.WriteFile(".check.py", "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                "print(len(d['entries']), d['entries'][2]['subject'])\n");
  const RunResult parsed = testing::RunProgram(drive_, "python3", {Path(".check.py"), Path("out/index.json")});
  EXPECT_EQ(parsed.out, "4 Café names\n") << parsed.err;
}

TEST_F(Export, PlainExportWritesTheStoredBytesAndReplacesNothingWithoutForce) {
  ASSERT_EQ(Run({"export", Path("kelp"), Path("out"), "--quiet"}).exit_code, 0);
  EXPECT_EQ(drive_.ReadFile("out/SORTING/0001.PAS"), "procedure Bubble;\r\nbegin end;\r\n\x1a");
  EXPECT_TRUE(fs::exists(drive_.Host("out/STRINGS/0008.PAS")));
  // A second export meets the index: nothing is written.
  drive_.WriteFile("out/SORTING/0001.PAS", "mine");
  const RunResult again = Run({"export", Path("kelp"), Path("out")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("index.json"), std::string::npos) << again.err;
  // The marker text written before the run is still there, so the refusal came before any file was
  // replaced.
  EXPECT_EQ(drive_.ReadFile("out/SORTING/0001.PAS"), "mine");
  // Without the index, a file in the way is kept and reported; the others are written.
  fs::remove(drive_.Host("out/index.json"));
  fs::remove(drive_.Host("out/index.csv"));
  // Both index files had to go to get past the first refusal. Removing this file as well gives the
  // run one file to write beside the one it must keep.
  fs::remove(drive_.Host("out/SORTING/0002.PAS"));
  const RunResult kept = Run({"export", Path("kelp"), Path("out"), "--quiet"});
  // Keeping a file makes the exit code 1 even though the rest was exported.
  EXPECT_EQ(kept.exit_code, 1);
  EXPECT_NE(kept.err.find("kept the existing 0001.PAS"), std::string::npos) << kept.err;
  EXPECT_EQ(drive_.ReadFile("out/SORTING/0001.PAS"), "mine");
  EXPECT_EQ(drive_.ReadFile("out/SORTING/0002.PAS"), "{ pivot }\r\n\x1a");
  const RunResult forced = Run({"export", Path("kelp"), Path("out"), "--force", "--quiet"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(drive_.ReadFile("out/SORTING/0001.PAS"), "procedure Bubble;\r\nbegin end;\r\n\x1a");
  // Bad places.
  EXPECT_EQ(Run({"export", Path("missing"), Path("o2")}).exit_code, 1);
  // An archive in place of a collection directory fails with exit 1, as a missing directory does,
  // while a missing operand is a usage error with exit 2.
  EXPECT_EQ(Run({"export", Path("kelp/SORTING.KLP"), Path("o2")}).exit_code, 1);
  EXPECT_EQ(Run({"export", Path("kelp")}).exit_code, 2);
}

TEST_F(Export, AddTextStoresCodePage437AndRefusesWhatItLacks) {
  drive_.WriteFile("src/one.txt", "program Café;\nbegin\n  writeln('╔');\nend.\n");
  const RunResult add = Run({"add", Path("t.klp"), Path("src/one.txt"), "--text", "--name", "0001.PAS"});
  ASSERT_EQ(add.exit_code, 0) << add.err;
  // The é became 0x82 and the box corner 0xC9, each newline became CR LF, and a closing 0x1A was
  // added that the source did not have.
  EXPECT_EQ(Run({"print", Path("t.klp"), "0001.PAS"}).out,
            "program Caf\x82;\r\nbegin\r\n  writeln('\xc9');\r\nend.\r\n\x1a");
  // Reading it as text undoes all of this and gives the source file back exactly.
  EXPECT_EQ(Run({"print", Path("t.klp"), "0001.PAS", "--text"}).out, drive_.ReadFile("src/one.txt"));
  // A character the code page lacks: named by file and line, and nothing is added.
  drive_.WriteFile("src/0002.PAS", "one\ntwo €\n");
  // A snapshot of the whole archive, to prove that the refused add left every byte alone.
  const std::string before = drive_.ReadFile("t.klp");
  const RunResult refused = Run({"add", Path("t.klp"), Path("src/0002.PAS"), "--text"});
  EXPECT_EQ(refused.exit_code, 1);
  // The euro sign is on the second line, hence the 2 after the path.
  EXPECT_NE(refused.err.find(Path("src/0002.PAS") + ":2:"), std::string::npos) << refused.err;
  EXPECT_EQ(drive_.ReadFile("t.klp"), before);
}

TEST_F(Export, AddNamesAFileAndAReAddKeepsTheCatalogueFields) {
  drive_.WriteFile("src/日本 snippet.txt", "x\r\n\x1a");
  const RunResult refused = Run({"add", Path("t.klp"), Path("src/日本 snippet.txt")});
  // No entry name can be made from this file name, so the message has to point to --name.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("--name"), std::string::npos) << refused.err;
  const RunResult named = Run({"add", Path("t.klp"), Path("src/日本 snippet.txt"), "--name",
                               "jp.pas", "--subject", "Kept", "--author", "A. Writer"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  // The name was given as jp.pas and is found in upper case.
  EXPECT_EQ(Run({"print", Path("t.klp"), "JP.PAS"}).out, "x\r\n\x1a");
  // Again, with new text and a new author only.
  drive_.WriteFile("src/JP.PAS", "y\r\n\x1a");
  // No --subject this time: the field left out must keep its old value, and the one given must
  // replace it.
  const RunResult again = Run({"add", Path("t.klp"), Path("src/JP.PAS"), "--author", "B. Writer"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Replacing does not add to the count, so the archive still holds one entry.
  EXPECT_EQ(again.out, "added 1 file (replaced JP.PAS); " + Path("t.klp") + " holds 1 entry\n");
  const RunResult list = Run({"list", "--json", Path("t.klp")});
  EXPECT_NE(list.out.find("\"subject\":\"Kept\",\"author\":\"B. Writer\""), std::string::npos)
      << list.out;
  EXPECT_EQ(Run({"print", Path("t.klp"), "JP.PAS"}).out, "y\r\n\x1a");
  // --name is for one file, and must be an entry name.
  EXPECT_EQ(Run({"add", Path("t.klp"), Path("src/JP.PAS"), Path("src/JP.PAS"), "--name", "A.PAS"})
                .exit_code,
            2);
  // Thirteen characters before the dot do not fit an 8.3 name. As a bad option value this is exit
  // 2, unlike the unusable file name above, which gave 1.
  EXPECT_EQ(Run({"add", Path("t.klp"), Path("src/JP.PAS"), "--name", "TOO-LONG-NAME.PAS"}).exit_code,
            2);
}

}  // namespace
}  // namespace kelp
