// kelp-archive search and topics over a collection directory, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// The pointers refer to string literals in the tests, so a Snippet owns nothing. The text has no
// line end of its own, since Topic adds one.
struct Snippet {
  const char* name;
  const char* subject;  // code page 437
  const char* text;
};

// Sets just the name, subject and data of each entry. Whatever else the tool prints, such as "Some
// Author", "CRC,CHECK" or CRC.KLP, comes from the defaults of EntrySpec, so a change there changes
// the expected output here. The builder is returned unfinished so that a test can choose a title,
// or ask for offsets and cut the bytes.
ArchiveBuilder Topic(const std::vector<Snippet>& snippets) {
  ArchiveBuilder b;
  for (const Snippet& s : snippets) {
    EntrySpec e;
    e.name = s.name;
    e.subject = s.subject;
    // Ends the text as a DOS file does, with CR LF and the 0x1A end mark. These three bytes count
    // in the sizes the tests expect: "heap" is 4 + 3 = 7 bytes unpacked.
    e.data = ToBytes(std::string(s.text) + "\r\n\x1a");
    b.Add(e);
  }
  return b;
}

// gtest builds a new fixture for each test, so files that one test adds or damages are not there
// for the next.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_.Host("kelp"));
    // Both subjects hold "sort", while "pivot" stands in the text of the second entry and in no
    // subject. The cases on field and text searches rest on this split.
    Write("kelp/SORTING.KLP", Topic({{"0001.PAS", "Bubble sort", "procedure Bubble; begin end;"},
                                      {"0002.PAS", "Quick sort", "procedure Quick; { pivot }"}})
                                   .Finish());
    // The extension is in lower case here, and the directory search has to find it all the same.
    // 0x82, 0x90 and 0x85 are é, É and à in code page 437, so a hit shows that the bytes were
    // converted before they were compared with a UTF-8 term.
    Write("kelp/strings.klp", Topic({{"0001.PAS", "Caf\x82 names", "writeln('D\x90J\x85');"},
                                      {"0002.PAS", "Upper case", "function Up; { pivot }"}})
                                   .Finish());
    // Searches of the directory are expected to leave stderr empty, so this file must be passed
    // over without a message, unlike a foreign file named .KLP.
    drive_.WriteFile("kelp/notes.txt", "not an archive, not searched");
  }
  RunResult Run(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  std::string Path(const std::string& relative) const { return drive_.Host(relative).string(); }
  void Write(const std::string& relative, const Bytes& bytes) const {
    drive_.WriteFile(relative, ToString(bytes));
  }
  // The line search prints for a hit.
  std::string Hit(const std::string& archive, const std::string& name, const std::string& subject) {
    // The form for a hit in a catalogue field. A hit in a line of the text has the line number
    // after the name and no author, and is built where it is expected.
    return Path("kelp/" + archive) + ": " + name + ": " + subject + " (Some Author)\n";
  }

  testing::TempDrive drive_;
};

TEST_F(Search, FindsEntriesHoldingEveryTermInArchiveThenEntryOrder) {
  struct Case {
    std::vector<std::string> args;  // after the directory
    int exit_code;
    // A flat list, three strings to a hit. Empty means no hit, which goes with exit code 1.
    std::vector<std::string> hits;  // archive, name, subject (UTF-8)
    // With the text searched: archive, "NAME:LINE", the line that holds a term.
    bool lines = false;
  };
  // Without --in the catalogue fields are searched and the text is not, which is why "pivot" alone
  // finds nothing. Terms match parts of words and ignore case, also beyond ASCII: "déjà" finds
  // "DÉJà". The terms of one search may be found in different fields of an entry. "crc.klp" hits
  // all four entries because Topic leaves the topic file at its default.
  const Case cases[] = {
      {{"sort"}, 0, {"SORTING.KLP", "0001.PAS", "Bubble sort", "SORTING.KLP", "0002.PAS", "Quick sort"}},
      {{"QUICK", "Sort"}, 0, {"SORTING.KLP", "0002.PAS", "Quick sort"}},
      {{"quick", "names"}, 1, {}},  // both terms in one entry, not one each
      {{"café"}, 0, {"strings.klp", "0001.PAS", "Café names"}},
      {{"CAFÉ"}, 0, {"strings.klp", "0001.PAS", "Café names"}},
      {{"pivot"}, 1, {}},  // only in the texts
      {{"pivot", "--in", "text"}, 0,
       {"SORTING.KLP", "0002.PAS:1", "procedure Quick; { pivot }", "strings.klp", "0002.PAS:1",
        "function Up; { pivot }"},
       true},
      {{"déjà", "--in", "text"}, 0, {"strings.klp", "0001.PAS:1", "writeln('DÉJà');"}, true},
      {{"up", "pivot", "--in", "subject,text"}, 0,
       {"strings.klp", "0002.PAS:1", "function Up; { pivot }"}, true},
      // A term found in a field alone: the entry's line, not a line of its text.
      {{"sort", "--in", "subject,text"}, 0,
       {"SORTING.KLP", "0001.PAS", "Bubble sort", "SORTING.KLP", "0002.PAS", "Quick sort"}},
      {{"0002", "--in", "name"}, 0,
       {"SORTING.KLP", "0002.PAS", "Quick sort", "strings.klp", "0002.PAS", "Upper case"}},
      {{"crc.klp", "--in", "topic"}, 0,
       {"SORTING.KLP", "0001.PAS", "Bubble sort", "SORTING.KLP", "0002.PAS", "Quick sort",
        "strings.klp", "0001.PAS", "Café names", "strings.klp", "0002.PAS", "Upper case"}},
  };
  for (const Case& c : cases) {
    // The number of jobs must not show in the result, so each case has one expected output for
    // both runs.
    for (const char* jobs : {"1", "4"}) {
      std::vector<std::string> args = {"search", Path("kelp")};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"--jobs", jobs});
      const RunResult r = Run(args);
      std::string expected;
      for (std::size_t i = 0; i < c.hits.size(); i += 3) {
        // For example, "strings.klp", "0002.PAS:1", "function Up; { pivot }" becomes the archive's
        // path, then ": 0002.PAS:1: function Up; { pivot }". Without lines the third string is the
        // subject and Hit adds the author.
        expected += c.lines ? Path("kelp/" + c.hits[i]) + ": " + c.hits[i + 1] + ": " +
                                  c.hits[i + 2] + "\n"
                            : Hit(c.hits[i], c.hits[i + 1], c.hits[i + 2]);
      }
      EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.err;
      EXPECT_EQ(r.out, expected) << c.args[0] << ", " << jobs << " jobs";
      // A search without a hit is silent too: exit code 1, but no message.
      EXPECT_EQ(r.err, "") << c.args[0];
    }
  }
}

// The order given here is the reverse of the one a search of the directory yields, so sorting the
// named archives would fail the test.
TEST_F(Search, ArchivesNamedOneByOneAreSearchedInTheOrderGiven) {
  const RunResult r =
      Run({"search", Path("kelp/strings.klp"), Path("kelp/SORTING.KLP"), "0001", "--in", "name"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, Hit("strings.klp", "0001.PAS", "Café names") +
                       Hit("SORTING.KLP", "0001.PAS", "Bubble sort"));
}

TEST_F(Search, ACollectionOfMoreArchivesThanDriveLettersIsSearchedWhole) {
  fs::create_directories(drive_.Host("many"));
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // Starting at 10 keeps the numbers at two digits, T10 to T49, so that the order by name is the
    // order of the loop. With T1 and T10 the expected text would come out in another order.
    const std::string name = "T" + std::to_string(10 + i) + ".KLP";
    Write("many/" + name, Topic({{"0001.PAS", "Sort", "x"}}).Finish());
    expected += Path("many/" + name) + ": 0001.PAS: Sort (Some Author)\n";
  }
  const RunResult r = Run({"search", Path("many"), "sort"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  const RunResult t = Run({"topics", Path("many")});
  EXPECT_EQ(t.exit_code, 0) << t.err;
}

TEST_F(Search, ManyArchivesOnManyThreadsGiveTheHitsAndMessagesOfOneThreadInOrder) {
  // Archives searched on several threads at once: hits and messages come out
  // in the order of the archives, as one thread gives them.
  fs::create_directories(drive_.Host("many"));
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "T" + std::to_string(10 + i) + ".KLP";
    if (i == 7) {
      // Archive T17. It adds nothing to the expected hits, but must have its message in stderr.
      drive_.WriteFile("many/" + name, "a text file that took the extension");
      continue;
    }
    ArchiveBuilder b = Topic({{"0001.PAS", "Sort", "x"}, {"0002.PAS", "Other", "y"},
                              {"0003.PAS", "Sort again", "z"}});
    Bytes bytes = b.Finish();
    // T13 and T31 end inside the header of their third entry. The first two entries stay readable,
    // so "Sort" is still a hit and "Sort again" is lost.
    if (i == 3 || i == 21) bytes.resize(b.entries()[2].data_offset - 3);  // the third header cut
    Write("many/" + name, bytes);
    expected += Path("many/" + name) + ": 0001.PAS: Sort (Some Author)\n";
    if (i != 3 && i != 21) expected += Path("many/" + name) + ": 0003.PAS: Sort again (Some Author)\n";
  }
  const RunResult one = Run({"search", Path("many"), "sort", "--jobs", "1"});
  // Hits were printed, yet the damaged and foreign archives make the exit code 1.
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.out, expected);
  // The three bad archives are compared by where their paths stand in stderr: T13 is cut, T17 is
  // foreign, T31 is cut.
  const std::size_t first = one.err.find(Path("many/T13.KLP"));
  const std::size_t foreign = one.err.find(Path("many/T17.KLP"));
  const std::size_t last = one.err.find(Path("many/T31.KLP"));
  EXPECT_TRUE(first < foreign && foreign < last) << one.err;
  // The run with one job was checked against the expected text above and now serves as the
  // reference, for the messages as well as the hits.
  for (const char* jobs : {"2", "4", "16"}) {
    const RunResult r = Run({"search", Path("many"), "sort", "--jobs", jobs});
    EXPECT_EQ(r.exit_code, 1) << jobs;
    EXPECT_EQ(r.out, one.out) << jobs << " jobs";
    EXPECT_EQ(r.err, one.err) << jobs << " jobs";
    const RunResult j = Run({"search", Path("many"), "sort", "--jobs", jobs, "--json"});
    EXPECT_EQ(j.out, Run({"search", Path("many"), "sort", "--jobs", "1", "--json"}).out) << jobs;
  }
}

TEST_F(Search, DamagedAndForeignArchivesAreReportedAndTheSearchGoesOn) {
  // Cut behind the last entry's data: its terminator and archive header are gone.
  ArchiveBuilder cut = Topic({{"0001.PAS", "Heap sort", "heap"}, {"0002.PAS", "Shell sort", "gap"}});
  const Bytes whole = cut.Finish();
  Write("kelp/CUT.KLP", Bytes(whole.begin(), whole.begin() + cut.terminator_offset()));
  drive_.WriteFile("kelp/FOREIGN.KLP", "a text file that took the extension");
  // The first pass searches the catalogue fields, the second the text.
  for (const std::vector<std::string>& in : {std::vector<std::string>{}, {"--in", "text"}}) {
    std::vector<std::string> args = {"search", Path("kelp"), "shell"};
    args.insert(args.end(), in.begin(), in.end());
    // Index 2 is the term, after the command and the directory. "shell" is in the subject alone,
    // so the text search needs a word from the entry's data.
    if (!in.empty()) args[2] = "gap";
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << "damage is reported in the exit code";
    EXPECT_EQ(r.out, Path("kelp/CUT.KLP") +
                         (in.empty() ? ": 0002.PAS: Shell sort (Some Author)\n" : ": 0002.PAS:1: gap\n"))
        << "the hit in the last entry of the cut archive";
    EXPECT_NE(r.err.find(Path("kelp/CUT.KLP")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Path("kelp/FOREIGN.KLP")), std::string::npos) << r.err;
  }
  // A damaged entry is no hit in a text search, and is reported.
  ArchiveBuilder b = Topic({{"0001.PAS", "One", "needle one"}, {"0002.PAS", "Two", "needle two"}});
  Bytes damaged = b.Finish();
  // One flipped bit in the data of the first entry. The length and the headers stay as they were,
  // so the second entry can still be found and searched.
  damaged[b.entries()[0].data_offset + 2] ^= 0x40;
  Write("one.klp", damaged);
  const RunResult r = Run({"search", Path("one.klp"), "needle", "--in", "text"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, Path("one.klp") + ": 0002.PAS:1: needle two\n");
  // Entries are numbered from 1 in messages.
  EXPECT_NE(r.err.find("entry 1 (0001.PAS)"), std::string::npos) << r.err;
  // A search of the catalogue fields reads the headers only: the damaged data go unseen.
  const RunResult fields = Run({"search", Path("one.klp"), "one"});
  EXPECT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_EQ(fields.out, Path("one.klp") + ": 0001.PAS: One (Some Author)\n");
  EXPECT_EQ(fields.err, "");
}

TEST_F(Search, BadInputGetsAMessageAndItsExitCode) {
  fs::create_directories(drive_.Host("empty"));
  ArchiveBuilder none;
  // An archive without entries is still an archive: searching it gives no hit and exit code 1, not
  // the "no topic archives" message of an empty directory.
  Write("nothing.klp", none.Finish());
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  // Exit code 2 is for a command line that can't be carried out as written, 1 for a valid one that
  // finds nothing or has no archives to work on. An empty message is found in whatever stderr
  // holds, so those rows check the exit code and the empty stdout.
  const Case cases[] = {
      {{"search", Path("kelp"), ""}, 2, "empty"},
      {{"search", Path("kelp"), "   "}, 2, "empty"},
      {{"search", Path("kelp"), "sort", " "}, 2, "empty"},
      {{"search", Path("kelp")}, 2, "missing operand"},
      {{"search", "sort"}, 2, "missing operand"},
      {{"search", Path("kelp"), "sort", "--in", "body"}, 2, "body"},
      {{"search", Path("kelp"), "sort", "--jobs", "0"}, 2, "--jobs"},
      {{"search", Path("kelp"), "sort", "--colour"}, 2, "--colour"},
      {{"search", Path("empty"), "sort"}, 1, "no topic archives"},
      {{"search", Path("nothing.klp"), "sort"}, 1, ""},
      {{"search", Path("kelp"), "absent"}, 1, ""},
      {{"topics", Path("empty")}, 1, "no topic archives"},
      {{"topics", Path("missing")}, 1, "no such directory"},
      {{"topics"}, 2, "missing operand"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << ": " << r.err;
  }
}

TEST_F(Search, JsonGivesTheHitsAndTheirFields) {
  const RunResult r = Run({"search", Path("kelp"), "café", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The list under "in" shows the fields searched by default. The size 19 is the 16 bytes of
  // writeln('DÉJà'); in code page 437, one byte to a letter, plus the 3 that Topic adds. In UTF-8
  // the two accented letters would make it 21.
  EXPECT_EQ(r.out,
            "{\"terms\":[\"café\"],\"in\":[\"subject\",\"author\",\"keywords\",\"name\",\"topic\"],"
            "\"hits\":[\n{\"archive\":\"" + Path("kelp/strings.klp") +
                "\",\"name\":\"0001.PAS\",\"subject\":\"Café names\",\"author\":\"Some Author\","
                "\"keywords\":\"CRC,CHECK\",\"topic_file\":\"CRC.KLP\",\"entry_key_hex\":\"00000000\","
                "\"unpacked_size\":19}\n]}\n");
}

TEST_F(Search, TopicsShowsEachArchiveWithItsState) {
  ArchiveBuilder cut = Topic({{"0001.PAS", "Heap sort", "heap"}});
  const Bytes whole = cut.Finish("HEAPS");
  // Cuts into the archive header behind the terminator. The entry is whole and is counted as
  // found, but the stored count and the title "HEAPS" can't be read, so the row shows a dash and
  // no title.
  Write("kelp/CUT.KLP", Bytes(whole.begin(), whole.end() - 10));
  drive_.WriteFile("kelp/FOREIGN.KLP", "a text file that took the extension");
  ArchiveBuilder none;
  Write("kelp/EMPTY.KLP", none.Finish("NOTHING YET"));
  const RunResult r = Run({"topics", Path("kelp")});
  EXPECT_EQ(r.exit_code, 1) << "a damaged or foreign archive is reported in the exit code";
  // Ends after the counts of SORTING.KLP, and the comparison below covers just this much of the
  // output, so the packed sizes of that archive are not fixed here.
  const std::string expected =
      "Archive      State     Stored   Found     Packed   Unpacked  Title\n"
      "CUT.KLP      damaged        -       1          7          7  \n"
      "             119 bytes behind the terminator: a partial archive header\n"
      "EMPTY.KLP    whole          0       0          0          0  NOTHING YET\n"
      "FOREIGN.KLP  foreign        -       -          -          -  \n"
      "             Not an LZH file\n"
      "SORTING.KLP  whole          2       2";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
  EXPECT_NE(r.out.find("strings.klp  whole          2       2"), std::string::npos) << r.out;
  const RunResult j = Run({"topics", Path("kelp"), "--json"});
  EXPECT_EQ(j.exit_code, 1);
  // What can't be known of a foreign file is null, while the empty archive below gives a real 0.
  EXPECT_NE(j.out.find("{\"archive\":\"FOREIGN.KLP\",\"state\":\"foreign\",\"reason\":\"Not an LZH file\","
                       "\"title\":null,\"stored_count\":null,\"entries_found\":null"),
            std::string::npos)
      << j.out;
  EXPECT_NE(j.out.find("{\"archive\":\"EMPTY.KLP\",\"state\":\"whole\",\"reason\":null,"
                       "\"title\":\"NOTHING YET\",\"stored_count\":0,\"entries_found\":0"),
            std::string::npos)
      << j.out;
  // All whole: exit 0.
  fs::remove(drive_.Host("kelp/CUT.KLP"));
  // EMPTY.KLP stays in the directory: an archive without entries is whole and does not raise the
  // exit code.
  fs::remove(drive_.Host("kelp/FOREIGN.KLP"));
  EXPECT_EQ(Run({"topics", Path("kelp")}).exit_code, 0);
}

// Every file under the drive with its size, mode and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Directories are listed too, so a file created and deleted again inside one still shows,
  // through the directory's modification time. The access time is left out because reading may
  // change it.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a symbolic link itself, not its target. If the call fails, the zeroed st is
    // recorded.
    lstat(e.path().c_str(), &st);
    files[e.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mode) +
                               " " + std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec);
  }
  return files;
}

TEST_F(Search, ReadCommandsWriteNothing) {
  Bytes damaged = Topic({{"0001.PAS", "One", "one"}}).Finish();
  damaged.resize(damaged.size() - 3);
  Write("kelp/DAMAGED.KLP", damaged);
  // Must come after the last write of the test's own, or that write would count as a change made
  // by a command.
  const auto before = Snapshot(drive_.root());
  const std::vector<std::vector<std::string>> commands = {
      {"search", Path("kelp"), "sort"},
      {"search", Path("kelp"), "pivot", "--in", "all", "--json"},
      {"topics", Path("kelp"), "--json"},
      {"test", Path("kelp/SORTING.KLP"), Path("kelp/DAMAGED.KLP"), "--verbose"},
      {"list", Path("kelp/SORTING.KLP"), Path("kelp/DAMAGED.KLP")},
      {"print", Path("kelp/SORTING.KLP"), "*", "--text"},
  };
  for (const auto& args : commands) {
    const RunResult r = Run(args);
    // Some output shows that the command got to work. One that stopped at its arguments would
    // leave the files alone as well.
    EXPECT_NE(r.out, "") << args[0];
    // Compared with the same first snapshot after each command, so the label names the command
    // that made the first change.
    EXPECT_EQ(Snapshot(drive_.root()), before) << args[0];
  }
}

}  // namespace
}  // namespace kelp
