// kelp-archive, run as a program, against what hostile names, damaged
// headers and races do: nothing raw reaches the terminal, every reader sees
// damage as test sees it, no file that appears meanwhile is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/codec_fixture.h"
#include "tools/tool_runner.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::RewriteHeader;
using codec_testing::ToBytes;
using codec_testing::ToString;
using testing::RunResult;

// Sets kelp-archive against hostile names, damaged headers, signals, races, huge entries and many
// archives at once, and checks that output, files and exit codes stay right. The function here
// turns names and texts into an ArchiveBuilder, with a subject derived from each name. A test
// calls Finish for the bytes, often spoils some of them at offsets taken from entries(), writes
// the result into the fixture's drive and runs the program. Tests of threads compare against a run
// with --jobs 1. Two tests skip themselves when their case cannot be brought about.
ArchiveBuilder Entries(const std::vector<std::pair<std::string, std::string>>& entries) {
  ArchiveBuilder b;
  for (const auto& [name, text] : entries) {
    EntrySpec e;
    e.name = name;
    e.subject = "Subject of " + name;
    e.data = ToBytes(text);
    b.Add(e);
  }
  return b;
}

// Shared by all tests of this file, including those in the namespace blocks further down. Each
// test gets its own drive_, so damaged archives and planted files do not meet.
class Safety : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return testing::RunTool(drive_, args); }
  std::string Path(const std::string& relative) const { return drive_.Host(relative).string(); }
  void Write(const std::string& relative, const Bytes& bytes) const {
    drive_.WriteFile(relative, ToString(bytes));
  }
  // True when JSON text parses (checked by the system's Python).
  bool ValidJson(const std::string& text) {
    drive_.WriteFile(".json-check", text);
    // The path goes through ShellWord because it becomes part of a shell command line. Python ends
    // with a code other than 0 when the text does not parse, and its complaint is discarded. A
    // host without python3 gives false as well.
    const std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                                testing::ShellWord(Path(".json-check")) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

  testing::TempDrive drive_;
};

// The bytes a terminal takes as the start of a command: ESC, BEL, the C1
// CSI (U+009B as UTF-8, or the lone byte), a carriage return.
bool HoldsTerminalControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Newlines and tabs are left out because proper output holds them. A byte 0x9B inside a longer
    // UTF-8 character counts as a hit too, so the texts checked must not contain such characters.
    if (c == 0x1B || c == 0x07 || c == 0x9B || c == '\r') return true;
    // C2 followed by 80 to 9F encodes U+0080 to U+009F, the whole C1 range. C2 A2, the cent sign
    // that a test below expects, lies outside it and passes.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

TEST_F(Safety, HostNamesWithTerminalControlsReachNoOutputRaw) {
  // OSC 52 writes the clipboard; the newline would fake a hit line of its own.
  const std::string hostile = "kelp\x1b]52;c;QUJD\x07\xc2\x9b" "2J\nC.KLP: 9999.PAS: fake";
  fs::create_directories(drive_.Host(hostile));
  Write(hostile + "/SORT.KLP", Entries({{"0001.PAS", "sort\r\n\x1a"}}).Finish());
  Bytes cut = Entries({{"0001.PAS", "sort\r\n\x1a"}}).Finish();
  // The last entry loses its final five bytes, so commands that read this archive have something
  // to report, and the report carries the hostile path.
  cut.resize(cut.size() - 5);
  Write(hostile + "/CUT.KLP", cut);
  const std::string dir = Path(hostile);
  // These commands bring the directory name into listings, hits, damage reports and errors about
  // missing files. The extraction runs twice on purpose: the second time 0001.PAS exists already,
  // so the refusal is checked too.
  const std::vector<std::vector<std::string>> commands = {
      {"topics", dir},
      {"search", dir, "sort"},
      {"search", dir, "sort", "--in", "text"},
      {"test", dir + "/SORT.KLP", dir + "/CUT.KLP"},
      {"list", dir + "/SORT.KLP", dir + "/CUT.KLP"},
      {"list", dir + "/MISSING.KLP"},
      {"extract", dir + "/SORT.KLP", "-C", dir},
      {"extract", dir + "/SORT.KLP", "-C", dir},
  };
  for (const std::vector<std::string>& args : commands) {
    const RunResult r = Run(args);
    EXPECT_FALSE(HoldsTerminalControl(r.out)) << args[0] << ": " << r.out;
    EXPECT_FALSE(HoldsTerminalControl(r.err)) << args[0] << ": " << r.err;
    // No line begins with what follows the newline in the name.
    for (const std::string* text : {&r.out, &r.err}) {
      // Walks through the output line by line. A last line without a newline ends at the end of
      // the text, and at then moves past it and stops the loop.
      for (std::size_t at = 0; at < text->size();) {
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        // The fake hit may appear within a line, where it is plainly part of a name; only at the
        // start of a line would it pass for a real one.
        EXPECT_FALSE(text->substr(at, end - at).starts_with("C.KLP: 9999.PAS"))
            << args[0] << ": a name's newline began a line: " << *text;
        at = end + 1;
      }
    }
  }
}

TEST_F(Safety, PrintTextShowsControlBytesOfASnippetAsGlyphsKeepingTabsAndLines) {
  const std::string text = "a\tb\x1b]52;c;QUJD\x07\r\nline 2\x9b" "2J\r\n\x1a";
  Write("a.klp", Entries({{"0001.PAS", text}}).Finish());
  const RunResult shown = Run({"print", Path("a.klp"), "0001.PAS", "--text"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_FALSE(HoldsTerminalControl(shown.out)) << shown.out;
  // ESC becomes a left arrow, BEL a bullet and 0x9B a cent sign, the glyphs of code page 437. The
  // tab stays, CR LF becomes LF, and the final Ctrl-Z is dropped.
  EXPECT_EQ(shown.out, "a\tb\u2190]52;c;QUJD\u2022\nline 2\u00a22J\n");
  const RunResult raw = Run({"print", Path("a.klp"), "0001.PAS"});
  EXPECT_EQ(raw.out, text) << "plain print writes the stored bytes";
}

TEST_F(Safety, EveryReaderSeesAHeaderOfImpossibleShapeAsDamage) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(EntryHeader&);
  };
  const Case cases[] = {
      // The stored bytes run into the next entry's header.
      {"stored sizes differ", [](EntryHeader& h) { h.SetUnpackedSize(h.PackedSize() + 150); }},
      {"header size", [](EntryHeader& h) { h.SetHeaderSize(h.HeaderSize() + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder b;
    EntrySpec one;
    one.name = "0001.PAS";
    // The entry is stored unpacked, so its two sizes have to be equal. That is what makes the
    // first change an impossible header and not just a wrong length.
    one.method = '0';
    one.data = ToBytes("first\r\n\x1a");
    b.Add(one);
    EntrySpec two;
    two.name = "0002.PAS";
    // Bait for a reader that believes the false size: 150 bytes too many take it into this header,
    // where it would find the term and report it as a hit in 0001.PAS.
    two.subject = "NEEDLE in the next header";
    two.data = ToBytes("second\r\n\x1a");
    b.Add(two);
    Bytes bytes = b.Finish();
    RewriteHeader(bytes, b.entries()[0], c.change);
    // Starts each case with an empty output directory; a 0001.PAS or 0002.PAS from the case before
    // would falsify the checks of existence. The archive lies beside it because topics takes a
    // directory.
    fs::remove_all(drive_.Host("kelp"));
    fs::create_directories(drive_.Host("kelp/out"));
    Write("kelp/A.KLP", bytes);
    const std::string archive = Path("kelp/A.KLP");

    const RunResult test = Run({"test", archive});
    EXPECT_EQ(test.exit_code, 1) << test.out << test.err;
    const RunResult search = Run({"search", archive, "needle", "--in", "text"});
    EXPECT_EQ(search.exit_code, 1);
    // The damaged entry may appear in the messages but not among the hits.
    EXPECT_EQ(search.out.find("0001.PAS"), std::string::npos) << "a false hit: " << search.out;
    EXPECT_NE(search.err.find("0001.PAS"), std::string::npos) << search.err;
    const RunResult topics = Run({"topics", Path("kelp")});
    EXPECT_EQ(topics.exit_code, 1) << topics.out;
    EXPECT_NE(topics.out.find("damaged"), std::string::npos) << topics.out;
    const RunResult extract = Run({"extract", archive, "-C", Path("kelp/out")});
    EXPECT_EQ(extract.exit_code, 1);
    EXPECT_FALSE(fs::exists(drive_.Host("kelp/out/0001.PAS"))) << "the damaged entry was written";
    // Damage to one entry does not cost the user the next one.
    EXPECT_TRUE(fs::exists(drive_.Host("kelp/out/0002.PAS"))) << extract.err;
    const RunResult print = Run({"print", archive, "0001.PAS"});
    EXPECT_EQ(print.exit_code, 1);
    EXPECT_EQ(print.out, "");
  }
}

TEST_F(Safety, TestReportsEveryDamagedEntryAndEndsWithASummary) {
  ArchiveBuilder b = Entries({{"0001.PAS", "one\r\n\x1a"}, {"0002.PAS", "two two two\r\n\x1a"},
                              {"0003.PAS", "three\r\n\x1a"}, {"0004.PAS", "four four\r\n\x1a"},
                              {"0005.PAS", "five\r\n\x1a"}});
  Bytes bytes = b.Finish();
  // Indexes count from 0 and the messages from 1, so entries()[1] and entries()[3] are reported as
  // entries 2 and 4. The messages go to standard error, the closing count to standard output.
  bytes[b.entries()[1].data_offset + 1] ^= 0x20;
  bytes[b.entries()[3].data_offset + 1] ^= 0x20;
  Write("a.klp", bytes);
  const RunResult r = Run({"test", Path("a.klp")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("entry 2 (0002.PAS)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("entry 4 (0004.PAS)"), std::string::npos) << "stopped at the first: " << r.err;
  EXPECT_NE(r.out.find(Path("a.klp") + ": 2 of 5 entries damaged"), std::string::npos) << r.out;
}

TEST_F(Safety, ListJsonOfSeveralArchivesStaysJsonWhenTheLastCannotBeRead) {
  Write("a.klp", Entries({{"0001.PAS", "one\r\n\x1a"}}).Finish());
  fs::create_directories(drive_.Host("日本"));
  Write("日本/G.KLP", Entries({{"0002.PAS", "two\r\n\x1a"}}).Finish());
  drive_.WriteFile("foreign.klp", "no archive at all");
  // An unreadable archive stands once first and once last, since a separator written too early or
  // too late would break the array in one place or the other. The last pair can be read in full
  // and tests a path outside ASCII.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"a.klp", "foreign.klp"}, {"foreign.klp", "a.klp"},
        {"a.klp", "missing.klp"}, {"a.klp", "日本/G.KLP"}}) {
    std::vector<std::string> args = {"list", "--json"};
    for (const std::string& n : names) args.push_back(Path(n));
    const RunResult r = Run(args);
    EXPECT_TRUE(ValidJson(r.out)) << names[1] << ":\n" << r.out;
  }
  const RunResult r = Run({"list", "--json", Path("a.klp"), Path("日本/G.KLP")});
  EXPECT_NE(r.out.find("\"archive\":\"" + Path("日本/G.KLP") + "\""), std::string::npos)
      << "host paths in JSON as they are: " << r.out;
  const RunResult topics = Run({"topics", Path("日本"), "--json"});
  EXPECT_NE(topics.out.find("\"directory\":\"" + Path("日本") + "\""), std::string::npos)
      << topics.out;
}

TEST_F(Safety, ASearchTakesAnyNumberOfDirectories) {
  std::vector<std::string> args = {"search"};
  for (int i = 0; i < 40; ++i) {
    // Gives d100 to d139, forty directories with one archive each.
    const std::string dir = "d" + std::to_string(100 + i);
    fs::create_directories(drive_.Host(dir));
    Write(dir + "/SORT.KLP", Entries({{"0001.PAS", "x\r\n\x1a"}}).Finish());
    args.push_back(Path(dir));
  }
  args.push_back("0001");
  const RunResult r = Run(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each hit is one line, so forty newlines mean one hit from each directory.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 40) << r.out << r.err;
  // The options go in before the last argument, which stays the term and is then replaced by x.
  // The directories in front are untouched.
  args.insert(args.end() - 1, {"--in", "text"});
  args.back() = "x";
  const RunResult text = Run(args);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 40) << text.out << text.err;
}

TEST_F(Safety, SmallFaultsOfTheReadCommands) {
  Write("a.klp", Entries({{"0001.PAS", ""}, {"0002.PAS", "text\r\n\x1a"}}).Finish());
  // An empty entry prints as nothing.
  const RunResult empty = Run({"print", Path("a.klp"), "0001.PAS"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  // Bytes before the first entry hide no entry from the search.
  Bytes lead(100, 'x');
  const Bytes whole = Entries({{"0001.PAS", "text\r\n\x1a"}}).Finish();
  lead.insert(lead.end(), whole.begin(), whole.end());
  Write("lead.klp", lead);
  const RunResult s = Run({"search", Path("lead.klp"), "0001"});
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_NE(s.err.find("100 bytes before the first entry"), std::string::npos) << s.err;
  // Nothing comes before these bytes, so a message that speaks of earlier entries would be wrong
  // here.
  EXPECT_EQ(s.err.find("the entries before it were searched"), std::string::npos) << s.err;
  // topics of a file says what it is.
  const RunResult topics = Run({"topics", Path("a.klp")});
  EXPECT_EQ(topics.exit_code, 1);
  EXPECT_NE(topics.err.find("not a directory"), std::string::npos) << topics.err;
  // --in may be given more than once.
  const RunResult in = Run({"search", Path("a.klp"), "text", "--in", "name", "--in", "text"});
  EXPECT_EQ(in.exit_code, 0) << in.err;
  // The limit of terms is written in the help.
  const RunResult help = Run({"search", "--help"});
  EXPECT_NE(help.out.find("64"), std::string::npos) << help.out;
}

// Extracts while another process makes files under the entries' names: a
// file that appears is never replaced.
TEST_F(Safety, ExtractWithoutForceNeverReplacesAFileThatAppearsWhileItRuns) {
  // 300 files of about 20000 bytes give the other thread time to get in between. Length and letter
  // change with i, so bytes written under a wrong name would be noticed.
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 300; ++i)
    entries.push_back({std::to_string(1000 + i) + ".PAS", std::string(20000 + i, 'a' + i % 26)});
  Write("a.klp", Entries(entries).Finish());
  int replaced = 0;
  int unreported = 0;
  // A race may not show itself at once, so there are up to six rounds, alternating between four
  // jobs and one. The first replaced file ends them.
  for (int round = 0; round < 6 && replaced == 0; ++round) {
    const fs::path out = drive_.Host("out" + std::to_string(round));
    fs::create_directories(out);
    std::atomic<bool> done{false};
    // Only the maker writes to made, and it is read after the join, so it needs no lock.
    std::vector<char> made(300, 0);
    std::thread maker([&] {
      // Once the extraction writes, names from the last down, so that some
      // appear between its look at a name and its writing of the file.
      for (bool writing = false; !writing && !done;) {
        std::error_code ec;
        // The first file with an extension shows that the extraction has begun to write.
        for (const auto& e : fs::directory_iterator(out, ec)) writing = writing || e.path().extension() != "";
      }
      // Runs downwards to meet an extraction that works its way up from the first entry.
      for (int i = 299; i >= 0 && !done; --i) {
        const fs::path p = out / (std::to_string(1000 + i) + ".PAS");
        const fs::path tmp = out / (".mine" + std::to_string(i));
        std::ofstream(tmp) << "mine";
        std::error_code ec;
        // The text is written under another name first and then linked, so the file appears
        // complete in one step. A hard link never replaces an existing file, so made[i] is set
        // only where this thread really was first.
        fs::create_hard_link(tmp, p, ec);  // fails when the name is taken
        made[i] = !ec;
        fs::remove(tmp, ec);
      }
    });
    const RunResult r = Run({"extract", Path("a.klp"), "-C", out.string(), "--jobs",
                             round % 2 ? "1" : "4", "--quiet"});
    // Has to come before the join: if the extraction wrote nothing, the maker would otherwise wait
    // for a first file without end.
    done = true;
    maker.join();
    for (int i = 0; i < 300; ++i) {
      const std::string name = std::to_string(1000 + i) + ".PAS";
      std::ifstream in(out / name);
      const std::string got((std::istreambuf_iterator<char>(in)), {});
      if (made[i] && got != "mine") ++replaced;
      if (made[i] && r.err.find(name) == std::string::npos) ++unreported;
      // Where the maker came too late, the entry has to be there complete, not cut short or mixed
      // with the other text.
      if (!made[i]) {
        EXPECT_EQ(got, entries[i].second) << name;
      }
    }
    // A round in which the maker won no name says nothing about the exit code.
    if (std::count(made.begin(), made.end(), 1) > 0) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
    }
  }
  EXPECT_EQ(unreported, 0) << "files kept without a word";
  EXPECT_EQ(replaced, 0) << "files made meanwhile were replaced or not reported";
}

// A break during an extraction leaves no partial file behind.
TEST_F(Safety, ABreakDuringExtractLeavesNoPartialFile) {
  EntrySpec big;
  big.name = "0001.PAS";
  big.method = '0';
  // 96 MiB, stored unpacked, keep the program writing long enough for the partial file to be seen.
  big.data = Bytes(96u << 20, 'x');
  ArchiveBuilder b;
  b.Add(big);
  Write("big.klp", b.Finish());
  big.data.clear();
  fs::create_directories(drive_.Host("out"));
  for (int sig : {SIGINT, SIGTERM}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string program = testing::ToolProgram();
      const std::string archive = Path("big.klp");
      const std::string out = Path("out");
      freopen("/dev/null", "w", stdout);
      // exec replaces the child with the tool under the same process number, so the signal below
      // reaches the tool itself and no shell in between.
      execl(program.c_str(), program.c_str(), "extract", archive.c_str(), "-C", out.c_str(),
            "--force", static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit leaves at once, without running exit handlers or
      // flushing buffers inherited from the test process.
      _exit(127);
    }
    // Waits for the partial file to appear, then breaks.
    bool seen = false;
    // Looks up to 20000 times with 200 microseconds between, at least four seconds in all.
    for (int i = 0; i < 20000 && !seen; ++i) {
      for (const auto& e : fs::directory_iterator(drive_.Host("out")))
        if (e.path().extension() == ".)X(") seen = true;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, sig);
    int status = 0;
    // The wait comes before the directory is looked at, because the program may still be removing
    // its file. It also comes before the skip, so no child is left running.
    waitpid(pid, &status, 0);
    // If no partial file was seen, finding none afterwards would prove nothing.
    if (!seen) GTEST_SKIP() << "the extraction ended before a partial file could be seen";
    for (const auto& e : fs::directory_iterator(drive_.Host("out")))
      EXPECT_NE(e.path().extension(), ".)X(") << "left behind after signal " << sig;
    // The file of this round must not be there when the next signal is tried.
    fs::remove_all(drive_.Host("out"));
    fs::create_directories(drive_.Host("out"));
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Describes how the test itself was compiled. The tool obeys the cap only if it was built with the
// sanitizer too, which is assumed to go together.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Reading holds no whole entry: under a cap on a single allocation far
// below the entry's size, test, search and extract still do their work.
TEST_F(Safety, ReadingALargeEntryNeverHoldsItWhole) {
  if (!kSanitized) GTEST_SKIP() << "the allocation cap is the address sanitizer's option";
  ArchiveBuilder b;
  EntrySpec stored;
  stored.name = "0001.PAS";
  stored.method = '0';
  stored.data = Bytes(24u << 20, 'a');
  // A different last byte, at the far end of 24 MiB of the same letter.
  stored.data.back() = 'Z';
  b.Add(stored);
  EntrySpec packed;
  packed.name = "0002.PAS";
  packed.method = '1';
  std::string text;
  while (text.size() < (12u << 20)) text += "begin writeln('a line of the big snippet'); end;\r\n";
  // The term stands after 12 MiB of other lines, so the search has to get through the whole entry
  // to find it.
  text += "NEEDLE\r\n\x1a";
  packed.data = ToBytes(text);
  b.Add(packed);
  Write("big.klp", b.Finish());
  fs::create_directories(drive_.Host("out"));
  // The cap of 4 MB is a sixth of the stored entry and a third of the packed one, so a buffer for
  // either whole entry is refused.
  const std::string env = "ASAN_OPTIONS=max_allocation_size_mb=4:allocator_may_return_null=1";
  for (const std::string jobs : {"1", "4"}) {
    const std::vector<std::vector<std::string>> commands = {
        {"test", Path("big.klp"), "--jobs", jobs},
        {"search", Path("big.klp"), "needle", "--in", "text", "--jobs", jobs},
        {"extract", Path("big.klp"), "-C", Path("out"), "--force", "--jobs", jobs},
    };
    for (const std::vector<std::string>& c : commands) {
      std::vector<std::string> args = {env, testing::ToolProgram()};
      args.insert(args.end(), c.begin(), c.end());
      // The env program sets the option for the tool alone. The test process holds both entries
      // whole and could not live under the same cap.
      const RunResult r = testing::RunProgram(drive_, "env", args);
      EXPECT_EQ(r.exit_code, 0) << c[0] << " --jobs " << jobs << ": " << r.err.substr(0, 400);
    }
  }
  EXPECT_EQ(fs::file_size(drive_.Host("out/0001.PAS")), 24u << 20);
  EXPECT_EQ(fs::file_size(drive_.Host("out/0002.PAS")), text.size());
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

// The help of the program and of every command fits a terminal of 80 columns.
TEST_F(Safety, EveryHelpTextFitsEightyColumns) {
  const RunResult top = Run({"--help"});
  ASSERT_EQ(top.exit_code, 0);
  std::vector<std::string> commands;
  bool listing = false;
  for (std::size_t at = 0; at < top.out.size();) {
    std::size_t end = top.out.find('\n', at);
    const std::string line = top.out.substr(at, end - at);
    if (line == "Commands:") {
      listing = true;
    } else if (line.empty()) {
      listing = false;
    } else if (listing && line.size() > 2 && line[2] != ' ') {
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    at = end + 1;
  }
  // Guards the parsing above: if the layout of the help changed and no command were found, the
  // loop below would pass without checking any.
  ASSERT_GT(commands.size(), 10u) << top.out;
  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const std::string& c : commands) helps.push_back({c, "--help"});
  for (const std::vector<std::string>& args : helps) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    std::size_t column = 0;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      // Columns are characters: a UTF-8 continuation byte takes none.
      if ((static_cast<unsigned char>(r.out[i]) & 0xC0) == 0x80) continue;
      // Counts from 1 after each newline, so a line of 80 characters passes and the 81st fails.
      column = r.out[i] == '\n' ? 0 : column + 1;
      EXPECT_LE(column, 80u) << args[0] << ": " << r.out.substr(i - column + 1, 100);
      if (column > 80) column = 0;  // one report a line
    }
  }
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

// Archives searched one after the other while the workers decode ahead:
// large entries read on the caller's thread, damaged ones and empty archives
// between them give the hits and messages of one thread, in order.
TEST_F(Safety, ATextSearchOverManyArchivesGivesWhatOneThreadGives) {
  fs::create_directories(drive_.Host("kelp"));
  std::string expected;
  for (int a = 0; a < 12; ++a) {
    ArchiveBuilder b;
    for (int i = 0; i < 30; ++i) {
      EntrySpec e;
      e.name = std::to_string(1000 + i) + ".PAS";
      std::string text = "line one\r\n";
      // The hits move from archive to archive: the first has them in entries 0, 7, 14, 21 and 28,
      // the second in 6, 13, 20 and 27. Lines given out of order or under the wrong archive would
      // differ from the single-threaded run.
      if ((a + i) % 7 == 0) text += "the NEEDLE here\r\n";
      // Every fourth archive holds a large entry, read block by block.
      if (a % 4 == 1 && i == 3) text += std::string(1200000, 'x') + "\r\nneedle at the end\r\n";
      e.data = ToBytes(text + "\x1a");
      b.Add(e);
    }
    Bytes bytes = b.Finish();
    // Spoils the fifth entry of T12 and of T17, so messages too have to come out in the right
    // order among the hits' archives.
    if (a % 5 == 2) bytes[b.entries()[4].data_offset + 3] ^= 0x11;  // damaged data
    const std::string name = "kelp/T" + std::to_string(10 + a) + ".KLP";
    Write(name, bytes);
  }
  Write("kelp/T99.KLP", ArchiveBuilder().Finish());  // no entries
  const RunResult one = Run({"search", Path("kelp"), "needle", "--in", "text", "--jobs", "1"});
  EXPECT_NE(one.out.find("1003.PAS:3: needle at the end"), std::string::npos) << one.out;
  EXPECT_NE(one.err.find("T12.KLP: entry 5"), std::string::npos) << one.err;
  for (const char* jobs : {"2", "4", "9"}) {
    const RunResult r = Run({"search", Path("kelp"), "needle", "--in", "text", "--jobs", jobs});
    EXPECT_EQ(r.out, one.out) << jobs;
    EXPECT_EQ(r.err, one.err) << jobs;
    EXPECT_EQ(r.exit_code, one.exit_code) << jobs;
  }
}

}  // namespace
}  // namespace kelp

namespace kelp {
namespace {

// A term is never taken for a place, whatever files stand beside the user.
TEST_F(Safety, AFileNamedLikeATermIsATermNotAPlace) {
  fs::create_directories(drive_.Host("kelp"));
  // Only the first entry holds both terms. The second, with sha1 alone, has to stay out of the
  // result, since each term given must be found.
  Write("kelp/HASH.KLP", Entries({{"0001.PAS", "md5 and sha1\r\n\x1a"}, {"0002.PAS", "sha1\r\n\x1a"}}).Finish());
  drive_.WriteFile("md5", "a file named like the term");
  const RunResult r = Run({"search", Path("kelp"), "md5", "sha1", "--in", "text"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Had md5 been taken for a place to search, the run would have complained that it is no archive,
  // or would have listed the sha1 entry as well.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Path("kelp/HASH.KLP") + ": 0001.PAS:1: md5 and sha1\n");
}

}  // namespace
}  // namespace kelp
