// The merge of payload entries into topic archives: numbering, titles,
// duplicates by key, foreign files, and the faults of numbering, saving and
// untrusted topic names.
#include "driver/snippet_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "driver/driver_fixture.h"
#include "driver/text_buffer.h"
#include "driver/topic_table.h"
#include "support/unprivileged.h"

namespace kelp::testing {
namespace {

class SnippetMergeTest : public DriverTest {
 protected:
  // Runs every payload entry through the merge step, as the run's loop does.
  void MergeAll() {
    for (const EntryNode* n = PayloadList().first; n != nullptr; n = n->next) MergePayloadEntry(*n);
  }
};

Snippet NewSnippet(const std::string& name, const std::string& topic, std::uint32_t key) {
  return {name,
          topic,
          "New " + name,
          key,
          "program " + name.substr(0, 4) + ";\r\nend.\r\n\x1a",
          "Payload Author",
          "KEY WORDS"};
}

TEST_F(SnippetMergeTest, EighteenEntryArchiveReceivesEntryNineteenAndCountNineteen) {
  WriteTopic("CRC.KLP",
             SnippetArchiveBytes(NumberedSnippets(18, "CRC.KLP", 100), "16/32 BIT CRC ROUTINES"));
  LoadPayloadList({NewSnippet("CRC32.PAS", "CRC.KLP", 0xC0FFEE01)});
  MergeAll();
  ArchiveContents c = Contents("CRC.KLP");
  ASSERT_TRUE(c.Sound());
  ASSERT_EQ(c.entries.size(), 19u);
  EXPECT_EQ(c.Names().back(), "0019.PAS");
  EXPECT_EQ(HeaderOf("CRC.KLP").EntryCount(), 19);
  EXPECT_EQ(HeaderOf("CRC.KLP").Title(), "16/32 BIT CRC ROUTINES");
  // The installed entry carries the payload entry's catalogue fields and key,
  // and its text byte for byte.
  const ReadEntry& added = c.entries.back();
  EXPECT_EQ(added.header.EntryKey(), 0xC0FFEE01u);
  EXPECT_EQ(added.header.TopicFile(), "CRC.KLP");
  EXPECT_EQ(added.header.Subject(), "New CRC32.PAS");
  EXPECT_EQ(added.header.Author(), "Payload Author");
  EXPECT_EQ(added.header.Keywords(), "KEY WORDS");
  EXPECT_EQ(added.header.FileDate(), 0x231E);
  EXPECT_EQ(added.header.FileTime(), 0x512C);
  EXPECT_EQ(added.data, "program CRC3;\r\nend.\r\n\x1a");
  EXPECT_EQ(Update().counts.installed, 1);
  EXPECT_EQ(Update().counts.created, 0);
}

TEST_F(SnippetMergeTest, TwoEntriesForOneNewTopicCreateItAsOneAndTwo) {
  LoadPayloadList({NewSnippet("A.PAS", "STRINGS.KLP", 1), NewSnippet("B.PAS", "STRINGS.KLP", 2)});
  MergeAll();
  ArchiveContents c = Contents("STRINGS.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
  ArchiveHeader h = HeaderOf("STRINGS.KLP");
  EXPECT_EQ(h.Title(), "STRING HANDLING ROUTINES");
  EXPECT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(Update().counts.created, 1);
  EXPECT_EQ(Update().counts.installed, 2);
}

TEST_F(SnippetMergeTest, KeyPresentUnderAnotherNameIsNotAdded) {
  std::vector<Snippet> old = NumberedSnippets(3, "CRC.KLP", 100);
  const std::string before = SnippetArchiveBytes(old);
  WriteTopic("CRC.KLP", before);
  LoadPayloadList({NewSnippet("OTHER.PAS", "CRC.KLP", 102)});
  MergeAll();
  EXPECT_EQ(ReadTopic("CRC.KLP"), before);
  EXPECT_EQ(Update().counts.present, 1);
  EXPECT_EQ(Update().counts.installed, 0);
}

TEST_F(SnippetMergeTest, UntitledArchiveGetsTableTitleAndItsRealCountFirst) {
  // Five entries, a header that says UNTITLED and a count of 2.
  WriteTopic("DOS.KLP", SnippetArchiveBytes(NumberedSnippets(5, "DOS.KLP", 10), "UNTITLED", 2));
  LoadPayloadList({NewSnippet("ENV.PAS", "DOS.KLP", 77)});
  MergeAll();
  ArchiveContents c = Contents("DOS.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names().back(), "0006.PAS");
  ArchiveHeader h = HeaderOf("DOS.KLP");
  EXPECT_EQ(h.Title(), "DOS & ENVIRONMENT ROUTINES");
  EXPECT_EQ(h.EntryCount(), 6);
}

TEST_F(SnippetMergeTest, ArchiveWithoutHeaderCountsAsUntitled) {
  WriteTopic("DOS.KLP", SnippetArchiveBytes(NumberedSnippets(2, "DOS.KLP", 10), "", 0, false));
  LoadPayloadList({NewSnippet("ENV.PAS", "DOS.KLP", 77)});
  MergeAll();
  EXPECT_EQ(Contents("DOS.KLP").Names().back(), "0003.PAS");
  EXPECT_EQ(HeaderOf("DOS.KLP").Title(), "DOS & ENVIRONMENT ROUTINES");
  EXPECT_EQ(HeaderOf("DOS.KLP").EntryCount(), 3);
}

TEST_F(SnippetMergeTest, TopicTitlesComeFromTheTable) {
  struct Case {
    const char* path;
    const char* title;
  };
  const Case cases[] = {
      {"C:\\COLL\\ANSI.KLP", "ANSI CONTROL & OUTPUT"},
      {"C:\\COLL\\WIN-OS2.KLP", "WINDOWS & OS2 STUFF"},
      {"C:\\COLL\\POINTERS.KLP", "POINTERS, LINKING, LISTS, TREES"},
      {"D:\\ELSEWHERE\\TSR.KLP", "TSR UTILITIES AND ROUTINES"},
      {"C:\\COLL\\NOSUCH.KLP", "UNKNOWN TITLE"},
      {"C:\\COLL\\crc.klp", "UNKNOWN TITLE"},  // the test is case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(TopicTitle(c.path), c.title) << c.path;
  for (const auto& row : TopicTable()) EXPECT_EQ(row.size(), 49u) << row.str();
}

TEST_F(SnippetMergeTest, NameInNoRowCreatesArchiveTitledUnknown) {
  LoadPayloadList({NewSnippet("X.PAS", "NEWTOPIC.KLP", 5)});
  MergeAll();
  EXPECT_EQ(HeaderOf("NEWTOPIC.KLP").Title(), "UNKNOWN TITLE");
  EXPECT_EQ(Contents("NEWTOPIC.KLP").Names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(SnippetMergeTest, CountNineNineNineNineGivesTenThousand) {
  EXPECT_EQ(SnippetFileName(9999), "9999.PAS");
  EXPECT_EQ(SnippetFileName(10000), "10000.PAS");
  EXPECT_EQ(SnippetFileName(7), "0007.PAS");
  WriteTopic("MATH.KLP",
             SnippetArchiveBytes(NumberedSnippets(2, "MATH.KLP", 10), "MATH ROUTINES", 9999));
  LoadPayloadList({NewSnippet("PI.PAS", "MATH.KLP", 31415)});
  MergeAll();
  EXPECT_EQ(Contents("MATH.KLP").Names().back(), "10000.PAS");
  EXPECT_EQ(HeaderOf("MATH.KLP").EntryCount(), 10000);
}

TEST_F(SnippetMergeTest, ForeignFileWithATopicNameIsNeverTouched) {
  const std::string foreign = "This is a text file, not an archive.\r\n";
  WriteTopic("CRC.KLP", foreign);
  WriteTopic("DOS.KLP", "abc");  // shorter than five bytes
  LoadPayloadList({NewSnippet("A.PAS", "CRC.KLP", 1), NewSnippet("B.PAS", "DOS.KLP", 2)});
  MergeAll();
  EXPECT_EQ(ReadTopic("CRC.KLP"), foreign);
  EXPECT_EQ(ReadTopic("DOS.KLP"), "abc");
  EXPECT_EQ(Update().counts.skipped, 2);
  EXPECT_EQ(Update().counts.installed, 0);
}

// Without write access to a topic file: a foreign one is still passed over
// untouched, while an archive of the collection stops the run with the
// reason before anything is changed.
TEST_F(SnippetMergeTest, ReadOnlyTopicFilesAreSkippedWhenForeignAndStopTheRunWhenArchives) {
  namespace fs = std::filesystem;
  const std::string foreign = "This is a text file, not an archive.\r\n";
  const std::string dos = SnippetArchiveBytes(NumberedSnippets(1, "DOS.KLP", 10));
  WriteTopic("CRC.KLP", foreign);
  WriteTopic("DOS.KLP", dos);
  for (const char* file : {"coll/CRC.KLP", "coll/DOS.KLP"})
    fs::permissions(drive_.Host(file), fs::perms::owner_read | fs::perms::others_read);
  const auto merge = [&](const std::vector<Snippet>& payload) {
    if (!DropPrivileges(drive_.root())) std::exit(4);
    LoadPayloadList(payload);
    MergeAll();
    std::exit(Update().counts.skipped == 1 && Update().counts.installed == 0 ? 0 : 3);
  };
  EXPECT_EXIT(merge({NewSnippet("A.PAS", "CRC.KLP", 1)}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(merge({NewSnippet("B.PAS", "DOS.KLP", 2)}), ::testing::ExitedWithCode(1),
              "^ERROR : KELP file\\. File access denied\n");
  EXPECT_EQ(ReadTopic("CRC.KLP"), foreign);
  EXPECT_EQ(ReadTopic("DOS.KLP"), dos);
}

// Fault: a FIFO, a link to a device or an empty file of the user's under a
// topic name was erased and a new archive made in its place. Whatever stands
// under the name and is no archive of the collection is the user's: it is
// neither opened for writing nor replaced, and its entries are skipped.
TEST_F(SnippetMergeTest, SpecialAndEmptyFilesUnderATopicNameAreTheUsersAndStay) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"an empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/X", p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path where = drive_.Host("coll/CRC.KLP");
    fs::remove_all(where);
    fs::remove_all(drive_.Host("coll/DOS.KLP"));
    c.plant(where);
    const auto before = fs::symlink_status(where).type();
    struct stat st_before {};
    lstat(where.c_str(), &st_before);
    ResetUpdateState();
    Update().target_list = NewEntryList();
    Update().collection_dir = "C:\\COLL\\";
    LoadPayloadList({NewSnippet("A.PAS", "CRC.KLP", 1), NewSnippet("B.PAS", "CRC.KLP", 2),
                     NewSnippet("C.PAS", "DOS.KLP", 3)});
    MergeAll();
    struct stat st_after {};
    ASSERT_EQ(lstat(where.c_str(), &st_after), 0);
    EXPECT_EQ(fs::symlink_status(where).type(), before);
    EXPECT_EQ(st_after.st_ino, st_before.st_ino);
    EXPECT_EQ(st_after.st_size, st_before.st_size);
    EXPECT_EQ(Update().counts.skipped, 2);
    EXPECT_EQ(Update().counts.installed, 1);
    EXPECT_FALSE(TopicExists("CRC.)1("));
    EXPECT_FALSE(TopicExists("CRC.)2("));
  }
}

TEST_F(SnippetMergeTest, CollectionArchiveIsRecognisedByItsMethodId) {
  WriteTopic("A.KLP", SnippetArchiveBytes(NumberedSnippets(1, "A.KLP", 1)));
  WriteTopic("B.KLP", std::string("\x10\x20-kp", 5));
  WriteTopic("C.KLP", std::string("\x10\x20-kP1-", 7));
  WriteTopic("D.KLP", std::string("\x10\x20-k", 4));
  EXPECT_TRUE(IsCollectionArchive(TopicPath("A.KLP")));
  EXPECT_TRUE(IsCollectionArchive(TopicPath("B.KLP")));
  EXPECT_FALSE(IsCollectionArchive(TopicPath("C.KLP")));
  EXPECT_FALSE(IsCollectionArchive(TopicPath("D.KLP")));
  EXPECT_FALSE(IsCollectionArchive(TopicPath("NONE.KLP")));
}

// Fault: numbering from the count alone named an existing entry, which the
// add then replaced.
TEST_F(SnippetMergeTest, NumberNamingAnExistingEntryIsPassedOver) {
  struct Case {
    const char* what;
    std::vector<int> numbers;  // entry numbers the archive holds
    int count;                 // its header count
    const char* expected_name;
    int expected_count;
  };
  const Case cases[] = {
      {"a middle entry removed", {1, 3}, 2, "0004.PAS", 3},
      {"a low count", {1, 2, 3, 4}, 2, "0005.PAS", 3},
      {"a gap just above the count", {1, 2, 4}, 3, "0005.PAS", 4},
  };
  for (const Case& c : cases) {
    std::vector<Snippet> old;
    for (int n : c.numbers) old.push_back(NumberedSnippets(1, "CRC.KLP", 500, n)[0]);
    WriteTopic("CRC.KLP", SnippetArchiveBytes(old, "16/32 BIT CRC ROUTINES", c.count));
    ClearList(PayloadList());
    LoadPayloadList({NewSnippet("NEW.PAS", "CRC.KLP", 0xABCDEF)});
    MergeAll();
    ArchiveContents after = Contents("CRC.KLP");
    ASSERT_TRUE(after.Sound()) << c.what;
    // Every old entry is still there with its own text, and the new one beside them.
    EXPECT_EQ(after.entries.size(), old.size() + 1) << c.what;
    for (const Snippet& s : old) {
      bool kept = false;
      for (const ReadEntry& e : after.entries)
        kept = kept || (e.header.Name() == s.name && e.data == s.data);
      EXPECT_TRUE(kept) << c.what << ": " << s.name;
    }
    std::vector<std::string> names = after.Names();
    EXPECT_NE(std::find(names.begin(), names.end(), c.expected_name), names.end()) << c.what;
    EXPECT_EQ(HeaderOf("CRC.KLP").EntryCount(), c.expected_count) << c.what;
  }
}

// Fault: the new entry's number was tested against the names held by exact
// comparison: 0002.pas in the archive did not stop the new entry from
// taking 0002.PAS, the same name to the archive.
TEST_F(SnippetMergeTest, ANumberTakenInAnotherLetterCaseIsPassedOver) {
  Snippet lower = NumberedSnippets(1, "CRC.KLP", 500, 2)[0];
  lower.name = "0002.pas";
  WriteTopic("CRC.KLP", SnippetArchiveBytes({NumberedSnippets(1, "CRC.KLP", 500)[0], lower},
                                            "16/32 BIT CRC ROUTINES", 1));
  LoadPayloadList({NewSnippet("NEW.PAS", "CRC.KLP", 0xABCDEF)});
  MergeAll();
  const ArchiveContents after = Contents("CRC.KLP");
  ASSERT_TRUE(after.Sound());
  EXPECT_EQ(after.Names(), (std::vector<std::string>{"0001.PAS", "0002.pas", "0003.PAS"}));
  EXPECT_EQ(after.entries[1].data, lower.data);
}

// Fault: a failed save of the snippet file was not looked at, and the add
// went on with a missing or short file.
TEST_F(SnippetMergeTest, FailedSaveStopsAndAddsNothing) {
  const std::string before = SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 100));
  WriteTopic("CRC.KLP", before);
  LoadPayloadList({NewSnippet("NEW.PAS", "CRC.KLP", 0xABCDEF)});
  SetFatalStopToStandardError(true);
  EXPECT_EXIT(
      {
        // Every write fails as on a full disk, the snippet file's first.
        dos::InjectWriteFailureEvery(1);
        MergeAll();
        std::fprintf(stderr, "merge went on\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : KELP file\\. Disk is full\n");
  EXPECT_EQ(ReadTopic("CRC.KLP"), before);
}

// Fault: the result of the save was ignored, so a stale file that the save
// could not replace was installed under the payload entry's key.
TEST_F(SnippetMergeTest, SaveThatCannotReplaceAStaleFileStopsAndInstallsNothing) {
  const std::string before = SnippetArchiveBytes(NumberedSnippets(2, "CRC.KLP", 100));
  WriteTopic("CRC.KLP", before);
  drive_.WriteFile("RO/0003.PAS", "a stale file that is not the payload's text");
  LoadPayloadList({NewSnippet("NEW.PAS", "CRC.KLP", 0xABCDEF)});
  Update().work_dir = "RO";
  // File permissions hold only for an unprivileged user.
  const bool root = geteuid() == 0;
  if (root) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive_.root()))
      ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(drive_.root().c_str(), 65534, 65534), 0);
  }
  std::filesystem::permissions(drive_.Host("RO/0003.PAS"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(
      drive_.Host("RO"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  SetFatalStopToStandardError(true);
  EXPECT_EXIT(
      {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(4);
        MergeAll();
        std::fprintf(stderr, "merge went on\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : KELP file\\. File access denied\n");
  std::filesystem::permissions(drive_.Host("RO"), std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadTopic("CRC.KLP"), before);
}

// Fault: a topic file name from the payload could lead out of the
// collection directory or hold wildcards.
TEST_F(SnippetMergeTest, UntrustedTopicNamesAreSkipped) {
  drive_.WriteFile("OUTSIDE.KLP", SnippetArchiveBytes(NumberedSnippets(1, "OUTSIDE.KLP", 1)));
  const std::string outside = drive_.ReadFile("OUTSIDE.KLP");
  const char* names[] = {"",
                         ".",
                         "..",
                         "..\\OUTSIDE.KLP",
                         "../OUTSIDE.KLP",
                         "C:OUT.KLP",
                         "\\OUTSIDE.KLP",
                         "SUB\\X.KLP",
                         "*.KLP",
                         "CR?.KLP",
                         " ..",
                         ".. ",
                         "   ",
                         "...",
                         "SORTING",
                         "CRC.)2(",
                         "ABCDEFGHI.KL",
                         "CRC .KLP"};
  std::vector<Snippet> payload;
  std::uint32_t key = 900;
  for (const char* n : names) {
    payload.push_back(NewSnippet("E" + std::to_string(key) + ".PAS", n, key));
    ++key;
  }
  payload.push_back(NewSnippet("OK.PAS", "CRC.KLP", key));
  LoadPayloadList(payload);
  MergeAll();
  EXPECT_EQ(drive_.ReadFile("OUTSIDE.KLP"), outside);
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("OUT.KLP")));
  EXPECT_FALSE(std::filesystem::exists(drive_.Host("SUB")));
  std::vector<std::string> in_collection;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Host("coll")))
    in_collection.push_back(e.path().filename().string());
  EXPECT_EQ(in_collection, std::vector<std::string>{"CRC.KLP"});
  EXPECT_EQ(Update().counts.skipped, static_cast<int>(std::size(names)));
  EXPECT_EQ(Update().counts.installed, 1);
  for (const char* n : names) EXPECT_FALSE(IsPlainTopicName(n)) << n;
  EXPECT_TRUE(IsPlainTopicName("WIN-OS2.KLP"));
}

// Fault: names of dots and spaces reached the collection directory or its
// parent, and a name without an extension made an archive under another name.
TEST_F(SnippetMergeTest, TopicNamesAreCheckedByOneRuleThatSaysWhy) {
  struct Case {
    const char* name;
    TopicNameFault fault;
  };
  const Case cases[] = {
      {"CRC.KLP", TopicNameFault::kNone},
      {"WIN-OS2.KLP", TopicNameFault::kNone},
      {"crc.klp", TopicNameFault::kNone},
      {"A.B", TopicNameFault::kNone},
      {"", TopicNameFault::kEmpty},
      {"..\\CRC.KLP", TopicNameFault::kNotPlain},
      {"C:CRC.KLP", TopicNameFault::kNotPlain},
      {"*.KLP", TopicNameFault::kNotPlain},
      {"CRC\x01.KLP", TopicNameFault::kNotPlain},
      {".", TopicNameFault::kDotsAndSpaces},
      {"..", TopicNameFault::kDotsAndSpaces},
      {" ..", TopicNameFault::kDotsAndSpaces},
      {".. ", TopicNameFault::kDotsAndSpaces},
      {"   ", TopicNameFault::kDotsAndSpaces},
      {" . .", TopicNameFault::kDotsAndSpaces},
      {"SORTING", TopicNameFault::kNoExtension},
      {"SORTING.", TopicNameFault::kNoExtension},
      {"CRC.)1(", TopicNameFault::kRewriteName},
      {"crc.)2(", TopicNameFault::kRewriteName},
      {"ABCDEFGHI.KL", TopicNameFault::kNotDosName},
      {"CRC.KLPX", TopicNameFault::kNotDosName},
      {".KLP", TopicNameFault::kNotDosName},
      {"CRC.K.P", TopicNameFault::kNotDosName},
      {" CRC.KLP", TopicNameFault::kNotDosName},
      {"CRC.KLP ", TopicNameFault::kNotDosName},
      {"C+C.KLP", TopicNameFault::kNotDosName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckTopicName(c.name), c.fault) << "'" << c.name << "'";
    EXPECT_EQ(IsPlainTopicName(c.name), c.fault == TopicNameFault::kNone) << "'" << c.name << "'";
    const std::string why = TopicNameFaultText(c.fault);
    EXPECT_EQ(why.empty(), c.fault == TopicNameFault::kNone) << "'" << c.name << "'";
  }
}

// Fault: a Ctrl-Z inside a text cut the installed entry there, under the
// key of the whole text, so that no later run repaired it.
TEST_F(SnippetMergeTest, ATextWithACtrlZInsideIsInstalledWhole) {
  Snippet s = NewSnippet("0001.PAS", "CRC.KLP", 0x77);
  s.data = std::string("program a;\r\n{\x1a}\r\nend.\r\n\x1a", 24);
  LoadPayloadList({s});
  MergeAll();
  const ArchiveContents c = Contents("CRC.KLP");
  ASSERT_TRUE(c.Sound());
  ASSERT_EQ(c.entries.size(), 1u);
  EXPECT_EQ(c.entries[0].data, s.data);
  EXPECT_EQ(c.entries[0].header.EntryKey(), 0x77u);
}

// Fault: the count wrapped at 65535: the archive ended with more entries, a
// header count of 1 and a new 0000.PAS placed first.
TEST_F(SnippetMergeTest, AnArchiveThatCannotCountAnotherEntryIsToldAndLeftAsItIs) {
  struct Case {
    const char* what;
    int entries;
    int count;  // -1: the number of entries
    bool with_header;
  };
  const Case cases[] = {
      {"65535 entries", 65535, -1, true},
      {"65535 entries, no archive header", 65535, 0, false},
      {"a header counting 65535", 3, 65535, true},
  };
  for (const Case& c : cases) {
    ResetUpdateState();
    Update().target_list = NewEntryList();
    Update().collection_dir = "C:\\COLL\\";
    const std::string full =
        SnippetArchiveBytes(NumberedSnippets(c.entries, "CRC.KLP", 100), "16/32 BIT CRC ROUTINES",
                            c.count, c.with_header);
    WriteTopic("CRC.KLP", full);
    std::filesystem::remove(drive_.Host("coll/DOS.KLP"));
    LoadPayloadList({NewSnippet("0001.PAS", "CRC.KLP", 7), NewSnippet("0002.PAS", "DOS.KLP", 8)});
    std::vector<std::string> told;
    Update().on_change = [&](const UpdateChange& change) {
      if (change.kind == ChangeKind::kSkipped) told.push_back(change.reason.str());
    };
    MergeAll();
    EXPECT_TRUE(ReadTopic("CRC.KLP") == full) << c.what;
    EXPECT_EQ(told, std::vector<std::string>{"the topic archive CRC.KLP cannot take another "
                                             "entry: it counts 65535, the most an archive "
                                             "header holds; it is left as it is"})
        << c.what;
    EXPECT_EQ(Update().counts.skipped, 1) << c.what;
    EXPECT_EQ(Update().counts.installed, 1) << c.what;
    EXPECT_TRUE(Contents("DOS.KLP").Sound()) << c.what;
  }
}

// The run tells which entry it skipped and why, so that it can be reported.
TEST_F(SnippetMergeTest, ASkippedEntryIsToldWithItsReason) {
  WriteTopic("MISC.KLP", "a text of the user's");
  LoadPayloadList({NewSnippet("0001.PAS", "SORTING", 1), NewSnippet("0002.PAS", " ..", 2),
                   NewSnippet("0003.PAS", "MISC.KLP", 3), NewSnippet("0004.PAS", "CRC.KLP", 4)});
  std::vector<std::string> told;
  Update().on_change = [&](const UpdateChange& change) {
    if (change.kind != ChangeKind::kSkipped) return;
    told.push_back(change.entry_name.str() + " " + change.topic_file.str() + ": " +
                   change.reason.str());
  };
  MergeAll();
  const std::vector<std::string> expected = {
      "0001.PAS SORTING: the topic file 'SORTING' " +
          std::string(TopicNameFaultText(TopicNameFault::kNoExtension)),
      "0002.PAS  ..: the topic file ' ..' " +
          std::string(TopicNameFaultText(TopicNameFault::kDotsAndSpaces)),
      "0003.PAS MISC.KLP: the topic file MISC.KLP is not a KELP archive; it is left as it is"};
  EXPECT_EQ(told, expected);
  EXPECT_EQ(Update().counts.skipped, 3);
  EXPECT_EQ(Update().counts.installed, 1);
  EXPECT_FALSE(TopicExists("SORTING"));
  EXPECT_FALSE(TopicExists("SORTING.LZH"));
}

}  // namespace
}  // namespace kelp::testing
