// An update of one's own month, made with build-update's options and run
// without a terminal: what --version, list, the dry run and the real run
// show of its month, name, obsolete list and titles; a program built without
// them is the August 1997 update, and a damaged record stops the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tools/tool_runner.h"
#include "driver/update_manifest.h"
#include "support/update_fixture.h"

namespace kelp::testing {
namespace {

codec_testing::EntrySpec Entry(const std::string& name, const std::string& topic,
                               std::uint32_t key) {
  codec_testing::EntrySpec e;
  e.name = name;
  e.topic = topic;
  e.entry_key = key;
  e.subject = "Subject of " + name;
  e.data = codec_testing::ToBytes("program " + name.substr(0, 4) + ";\r\nbegin\r\nend.\r\n\x1a");
  return e;
}

std::string ArchiveOf(const std::vector<codec_testing::EntrySpec>& entries,
                      const std::string& title = "A TITLE") {
  codec_testing::ArchiveBuilder b;
  for (const auto& e : entries) b.Add(e);
  return codec_testing::ToString(b.Finish(title));
}

// "DOS.KLP 37FD6EB2": an entry by its archive and key.
using Keyed = std::set<std::string>;

std::string KeyedText(const std::string& archive, std::uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, " %08X", key);
  return archive + text;
}

// Drive C: holds the working directory WORK and the collection COLL: DOS.KLP
// with an entry of the fixed obsolete list and one of the update's own,
// MISC.KLP with a fixed one alone, SORTING.KLP with an own one alone. The
// payload brings an entry for CRC.KLP and one for NEWTOPIC.KLP, a topic the
// table does not know.
class OwnUpdate : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kOwnDos = 0x0BAD0001;
  static constexpr std::uint32_t kOwnSorting = 0x0BAD0002;

  void SetUp() override {
    if (!fs::exists(UpdateProgram())) GTEST_SKIP() << "kelp-update is not built";
    fs::create_directories(Work());
    WriteCollection();
    WriteHostFile(bin_.Host("payload.klp"),
                  ArchiveOf({Entry("CRCTAB.PAS", "CRC.KLP", 0x1001),
                             Entry("NEWONE.PAS", "NEWTOPIC.KLP", 0x3001)},
                            "KELP FILES AFTER : 12/31/26"));
  }
  void WriteCollection() {
    fs::remove_all(Coll());
    fs::create_directories(Coll());
    WriteHostFile(Coll() / "DOS.KLP", ArchiveOf({Entry("0001.PAS", "DOS.KLP", 0x37FD6EB2),
                                                 Entry("0002.PAS", "DOS.KLP", kOwnDos)}));
    WriteHostFile(Coll() / "MISC.KLP", ArchiveOf({Entry("0001.PAS", "MISC.KLP", 0xEAC4C320)}));
    WriteHostFile(Coll() / "SORTING.KLP", ArchiveOf({Entry("0001.PAS", "SORTING.KLP", kOwnSorting)}));
  }
  fs::path Work() const { return drive_.Host("WORK"); }
  fs::path Coll() const { return drive_.Host("COLL"); }
  fs::path Program() const { return bin_.Host("kelp2701"); }

  RunResult Build(const std::vector<std::string>& options, const fs::path& from = UpdateProgram()) {
    std::vector<std::string> args = {"build-update", bin_.Host("payload.klp").string(),
                                     Program().string(), "--program", from.string()};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(drive_, args);
  }
  RunResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"60", "/usr/bin/env", "-C", Work().string(), "-u", "KELP",
                                    "KELP_DRIVE_C=" + drive_.root().string(), "PATH=/usr/bin:/bin",
                                    Program().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(drive_, "/usr/bin/timeout", all);
  }
  // Every entry of the collection by archive and key.
  Keyed Held() const {
    Keyed held;
    for (const auto& [name, a] : ReadCollection(Coll()))
      for (const StoredEntry& e : a.entries) held.insert(KeyedText(name, e.key));
    return held;
  }
  // The removals a dry run lists.
  static Keyed WouldRemove(const std::string& out) {
    Keyed listed;
    static const std::regex line(R"(would remove \S+ \(key ([0-9A-F]{8})\) from \S*/([^/,\s]+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
      listed.insert((*it)[2].str() + " " + (*it)[1].str());
    return listed;
  }

  TempDrive drive_;
  // The programs lie outside drive C:, which the whole-drive search walks.
  TempDrive bin_{'B', false};
};

TEST_F(OwnUpdate, EachOptionShowsInVersionListSummaryAndTheRunsRemovals) {
  const Keyed fixed = {KeyedText("DOS.KLP", 0x37FD6EB2), KeyedText("MISC.KLP", 0xEAC4C320)};
  const Keyed own = {KeyedText("DOS.KLP", kOwnDos), KeyedText("SORTING.KLP", kOwnSorting)};
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string version;  // what --version says after its first line
    std::string update;   // list's line of the update
    std::string summary;  // how the summary begins
    Keyed removed;
    std::string new_title;  // of NEWTOPIC.KLP
  };
  const Case cases[] = {
      {"no options", {}, "KELP snippets for August, 1997\n",
       "Update:  KELP9708, KELP snippets for August, 1997", "2 obsolete", fixed, "UNKNOWN TITLE"},
      {"--month", {"--month", "January, 2027"}, "KELP snippets for January, 2027\n",
       "Update:  KELP9708, KELP snippets for January, 2027",
       "KELP snippets for January, 2027: 2 obsolete", fixed, "UNKNOWN TITLE"},
      {"--name", {"--name", "kelp2701"}, "KELP snippets for August, 1997\nupdate KELP2701\n",
       "Update:  KELP2701, KELP snippets for August, 1997", "2 obsolete", fixed, "UNKNOWN TITLE"},
      {"--remove",
       {"--remove", "DOS.KLP:BAD0001", "--remove", "sorting.klp:0bad0002"},
       "KELP snippets for August, 1997\n", "Update:  KELP9708, KELP snippets for August, 1997",
       "2 obsolete", own, "UNKNOWN TITLE"},
      {"--remove none", {"--remove", "none"}, "KELP snippets for August, 1997\n",
       "Update:  KELP9708, KELP snippets for August, 1997", "0 obsolete", {}, "UNKNOWN TITLE"},
      {"--title", {"--title", "NEWTOPIC.KLP=NEW TOPIC ROUTINES"}, "KELP snippets for August, 1997\n",
       "Update:  KELP9708, KELP snippets for August, 1997", "2 obsolete", fixed,
       "NEW TOPIC ROUTINES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteCollection();
    const Keyed before = Held();
    const RunResult built = Build(c.options);
    ASSERT_EQ(built.exit_code, 0) << built.err;

    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.substr(version.out.find('\n') + 1), c.version);
    const RunResult list = RunTool(drive_, {"list", Program().string()});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find(c.update + "\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Title:   KELP FILES AFTER : 12/31/26"), std::string::npos) << list.out;
    // The payload behind the image stays an archive the read commands check.
    const RunResult test = RunTool(drive_, {"test", Program().string()});
    EXPECT_EQ(test.exit_code, 0) << test.err;
    EXPECT_NE(test.out.find("OK, 2 entries"), std::string::npos) << test.out;
    // As JSON: the name and month as the update line has them, and each obsolete row.
    const RunResult json = RunTool(drive_, {"list", "--json", Program().string()});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    const std::string name = c.update.substr(9, c.update.find(',') - 9);
    const std::string month = c.update.substr(c.update.find("for ") + 4);
    EXPECT_NE(json.out.find("{\"update\":{\"damaged\":false,\"name\":\"" + name +
                            "\",\"month\":\"" + month + "\",\"obsolete\":["),
              std::string::npos)
        << json.out;
    for (const std::string& row : c.removed)
      EXPECT_NE(json.out.find("\"topic_file\":\"" + row.substr(0, row.find(' ')) +
                              "\",\"entry_key\":" + std::to_string(std::stoul(row.substr(row.find(' ') + 1), nullptr, 16))),
                std::string::npos)
          << row << json.out;

    const RunResult dry = Run({"--collection", Coll().string(), "--dry-run"});
    EXPECT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_EQ(WouldRemove(dry.out), c.removed) << dry.out;
    EXPECT_EQ(Held(), before) << "the dry run changed the collection";

    const RunResult real = Run({"--collection", Coll().string()});
    ASSERT_EQ(real.exit_code, 0) << real.err;
    const std::string summary = real.out.substr(real.out.find('\n') + 1);
    EXPECT_EQ(summary.rfind(c.summary, 0), 0u) << summary;
    Keyed expected;
    for (const std::string& k : before)
      if (!c.removed.count(k)) expected.insert(k);
    expected.insert(KeyedText("CRC.KLP", 0x1001));
    expected.insert(KeyedText("NEWTOPIC.KLP", 0x3001));
    EXPECT_EQ(Held(), expected);
    const auto archives = ReadCollection(Coll());
    ASSERT_TRUE(archives.count("NEWTOPIC.KLP"));
    EXPECT_EQ(archives.at("NEWTOPIC.KLP").title, c.new_title);
    EXPECT_EQ(archives.at("CRC.KLP").title, "16/32 BIT CRC ROUTINES");
    for (const auto& [name, a] : archives) EXPECT_TRUE(a.complete) << name;
    // Nothing is left of the run in its working directory.
    EXPECT_TRUE(fs::is_empty(Work()));
  }
}

// --json names the update's month and name, and which of them are its own,
// right after the collection; a program built without options writes the
// document of the August 1997 update, with no such member.
TEST_F(OwnUpdate, TheJsonDocumentNamesTheUpdatesMonthAndName) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string member;  // between the collection and "dry_run"
  };
  const Case cases[] = {
      {"no options", {}, ""},
      {"--month and --name",
       {"--month", "January, 2027", "--name", "kelp2701"},
       "\"update\":{\"name\":\"KELP2701\",\"month\":\"January, 2027\",\"own_name\":true,"
       "\"own_month\":true},"},
      {"--name", {"--name", "KELP2701"},
       "\"update\":{\"name\":\"KELP2701\",\"month\":\"August, 1997\",\"own_name\":true,"
       "\"own_month\":false},"},
      {"--remove alone", {"--remove", "none"},
       "\"update\":{\"name\":\"KELP9708\",\"month\":\"August, 1997\",\"own_name\":false,"
       "\"own_month\":false},"},
  };
  const std::string collection = "{\"collection\":{\"host\":\"" + Coll().string() +
                                 "\",\"dos\":\"C:\\\\COLL\",\"origin\":\"named with --collection\"},";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Build(c.options).exit_code, 0);
    for (const bool dry : {true, false}) {
      WriteCollection();
      std::vector<std::string> args = {"--collection", Coll().string(), "--json"};
      if (dry) args.push_back("--dry-run");
      const RunResult r = Run(args);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const std::string head =
          collection + c.member + "\"dry_run\":" + (dry ? "true" : "false") + ",\"changes\":[";
      EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
      EXPECT_EQ(r.out.find("\"update\""), c.member.empty() ? std::string::npos : collection.size())
          << r.out;
    }
  }
}

TEST_F(OwnUpdate, BuiltAgainWithoutOptionsItIsTheUpdateAsCompiled) {
  ASSERT_EQ(Build({"--month", "May, 2027", "--name", "KELP2705", "--remove", "none"}).exit_code, 0);
  const fs::path described = bin_.Host("described");
  fs::rename(Program(), described);
  ASSERT_EQ(Build({}, described).exit_code, 0);
  const std::string compiled = ReadHostFile(UpdateProgram());
  const std::string rebuilt = ReadHostFile(Program());
  ASSERT_GE(rebuilt.size(), compiled.size());
  EXPECT_TRUE(rebuilt.compare(0, compiled.size(), compiled) == 0) << "the image differs";
  EXPECT_EQ(rebuilt.substr(compiled.size()), ReadHostFile(bin_.Host("payload.klp")));
}

TEST_F(OwnUpdate, ADamagedRecordStopsTheRunBeforeAnyChange) {
  ASSERT_EQ(Build({"--month", "January, 2027", "--remove", "DOS.KLP:BAD0001"}).exit_code, 0);
  std::string bytes = ReadHostFile(Program());
  const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
  const ManifestPlace place = FindManifestRecord(image);
  ASSERT_EQ(place.kind, ManifestPlace::kOne);
  bytes[place.offset + 40] ^= 0x20;  // a byte of the month
  WriteHostFile(Program(), bytes);
  const auto before = Snapshot(Coll());

  const RunResult run = Run({"--collection", Coll().string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("the update's record in the program file is damaged"), std::string::npos)
      << run.err;
  EXPECT_TRUE(Snapshot(Coll()) == before) << "the collection changed";
  EXPECT_TRUE(fs::is_empty(Work()));
  const RunResult version = Run({"--version"});
  EXPECT_NE(version.out.find("damaged"), std::string::npos) << version.out;
  const RunResult list = RunTool(drive_, {"list", Program().string()});
  EXPECT_NE(list.out.find("the update's record is damaged"), std::string::npos) << list.out;
  const RunResult json = RunTool(drive_, {"list", "--json", Program().string()});
  EXPECT_NE(json.out.find("{\"update\":{\"damaged\":true},"), std::string::npos) << json.out;
}

}  // namespace
}  // namespace kelp::testing
