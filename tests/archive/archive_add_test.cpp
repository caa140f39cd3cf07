/*
 * Checks that adding files rewrites an archive as one sorted whole, or fails and leaves the old
 * bytes in place. A typical test writes source files and perhaps an archive into a temporary
 * drive, opens or creates the archive, runs the add, and then reads the result back from disk
 * instead of trusting the status alone. The open archive, the status, the header filler and the
 * heap limit live outside the fixture object, so teardown has to reset what a test leaves set. The
 * parameterized suites feed tables of contents and of failures through the same fixture.
 */
#include "archive/archive_add.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_rewrite.h"
#include "archive/rewrite_fixture.h"
#include "services/memory.h"
#include "support/temp_drive.h"
#include "support/unprivileged.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveContents;
using testing::EntryBytes;
using testing::FixtureEntry;
using testing::NumberedEntries;
using testing::ReadArchive;

// The same seed and size give the same text, so a test can rebuild the expected data for its
// comparison instead of keeping a copy. Size 0 gives an empty string.
std::string PascalText(int seed, std::size_t size) {
  std::string s;
  std::mt19937 rng(seed);
  // So few words repeat often enough for the encoder to gain by packing, which the tests expecting
  // method -kp1- rely on.
  const char* words[] = {"begin ",  "end;\r\n", "writeln(",
                         "'Hello'", ");\r\n",   "var i: integer;\r\n"};
  while (s.size() < size) s += words[rng() % 6];
  // The loop may overshoot by part of a word; the cut makes the length exact, even in the middle
  // of a word.
  s.resize(size);
  return s;
}

// Bytes without useful repeats, so packing does not shorten them and the entry falls back to being
// stored. The seed makes them reproducible.
std::string RandomBytes(int seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  // The cast keeps the low eight bits of each 32-bit number.
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// One step of the merge: a source file is weighed against the next entry of the old archive, and
// file_first tells whether the file has to be written before it.
struct OrderCase {
  const char* file;
  const char* entry;  // nullptr: no entry left
  bool file_first;
};

class FileGoesFirstTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FileGoesFirstTest, ComparesDirectoryThenNameThenExtension) {
  const OrderCase& c = GetParam();
  // The text needs a variable of its own because FileGoesFirst takes its address; with no entry
  // left a null pointer is passed, not an empty name.
  PathText entry = c.entry != nullptr ? PathText(c.entry) : PathText();
  EXPECT_EQ(FileGoesFirst(c.file, c.entry != nullptr ? &entry : nullptr), c.file_first)
      << c.file << " against " << (c.entry != nullptr ? c.entry : "none");
}

// The directory decides before the name, so A\0009.PAS precedes B\0001.PAS although 0009 is the
// higher number. A bare name counts as lower than one with a directory, and a missing extension as
// lower than .PAS. Equal names must answer true, or the replaced entry would be copied ahead of
// its replacement.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileGoesFirstTest,
    ::testing::Values(OrderCase{"0001.PAS", nullptr, true}, OrderCase{"0001.PAS", "0002.PAS", true},
                      OrderCase{"0003.PAS", "0002.PAS", false},
                      OrderCase{"0002.PAS", "0002.PAS", true},  // equal: the file replaces it
                      OrderCase{"0002.BAK", "0002.PAS", true},
                      OrderCase{"0002.TXT", "0002.PAS", false}, OrderCase{"0002", "0002.PAS", true},
                      OrderCase{"A\\0009.PAS", "B\\0001.PAS", true},
                      OrderCase{"B\\0001.PAS", "A\\0009.PAS", false},
                      OrderCase{"C:\\TMP\\0001.PAS", "0002.PAS", false}));

class RewriteTest : public testing::RewriteUnitTest {
 protected:
  // Both settings would outlive the fixture: a leftover filler would write into the headers of the
  // next test, and a leftover heap limit would make its allocations fail. A limit of 0 lifts the
  // restriction.
  void TearDown() override {
    RewriteUnitTest::TearDown();
    ClearHeaderFiller();
    SetHeapLimit(0);
  }

  // Names of the files left in the drive's root directory.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(drive_.root()))
      names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks for the two working names of a rewrite: .)1( for the old copy and .)2( for the archive
  // being built. Only the root directory is searched, which is enough because the tests keep their
  // archives there.
  bool TemporaryFilesLeft() {
    for (const std::string& n : Files())
      if (n.find(".)1(") != std::string::npos || n.find(".)2(") != std::string::npos) return true;
    return false;
  }

  // The host file is written in lower case while the tests open TEST.KLP; the drive has to lead
  // both names to the same file.
  void WriteArchive(const std::vector<FixtureEntry>& entries, const std::string* title = nullptr) {
    drive_.WriteFile("test.klp", ArchiveBytes(entries, title));
  }
  std::string ArchiveOnDisk() { return drive_.ReadFile("test.klp"); }

  // ASSERT_EQ leaves only this helper, not the test that called it. If opening fails, the add is
  // skipped and the bad status stays, so callers must check ArchiveStatus again afterwards.
  void Add(const char* spec) {
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    AddFiles(spec);
  }

  testing::TempDrive drive_;
};

TEST_F(RewriteTest, AddingToAJustCreatedArchiveWritesTheFilesSortedThenTheTerminator) {
  // Written in the order 3, 1, 2, so that a sorted archive cannot simply come from the order of
  // creation.
  drive_.WriteFile("0003.PAS", PascalText(3, 3000));
  drive_.WriteFile("0001.PAS", PascalText(1, 1000));
  drive_.WriteFile("0002.PAS", PascalText(2, 2000));
  CreateArchive("NEW.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  AddFiles("*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_FALSE(Archive().just_created);
  ArchiveContents c = ReadArchive("NEW.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  for (int i = 0; i < 3; ++i) {
    // Seed and length both depend on the position: i = 2 expects seed 3 and 3000 bytes, so data
    // attached to the wrong name is noticed.
    EXPECT_EQ(c.entries[i].data, PascalText(i + 1, 1000 * (i + 1)));
    EXPECT_EQ(c.entries[i].header.MethodId(), "-kp1-");
    // 187 bytes plus the name: 0001.PAS has 8 characters, which gives 195.
    EXPECT_EQ(c.entries[i].header.HeaderSize(), 195);
  }
  std::string bytes = drive_.ReadFile("NEW.KLP");
  EXPECT_EQ(c.terminator + 1, bytes.size()) << "the terminator ends the file";
  EXPECT_EQ(bytes.back(), '\0');
  OpenArchive("NEW.KLP");
  ArchiveHeader header;
  ReadArchiveHeader(header);
  // The add wrote a bare terminator with no archive header after it, and reading the header then
  // gives this default title.
  EXPECT_EQ(header.Title(), std::string_view("UNTITLED"));
  EXPECT_FALSE(TemporaryFilesLeft());
}

// A new archive made on commit: nothing stands under its name until the add
// puts it there whole, and a file that appears under the name meanwhile is
// kept (the add then fails and leaves no temporary name behind).
TEST_F(RewriteTest, ANewArchiveMadeOnCommitStandsUnderItsNameOnlyWhole) {
  namespace fs = std::filesystem;
  drive_.WriteFile("0001.PAS", PascalText(1, 1000));
  drive_.WriteFile("0002.PAS", PascalText(2, 2000));
  const struct {
    const char* what;
    bool intruder;
  } cases[] = {{"the name stays free", false}, {"a file appears under the name", true}};
  // The filler lambda captures nothing, so whatever it shares with the test must have static
  // storage. The values survive from one case to the next and are set afresh in each pass.
  static bool g_seen_during_add;
  static bool g_intrude;
  static fs::path g_where;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the name for this pass, since the previous one left a file there; removing a missing
    // file is not an error.
    fs::remove(drive_.Host("NEW.KLP"));
    g_where = drive_.Host("NEW.KLP");
    g_seen_during_add = false;
    g_intrude = c.intruder;
    // The filler is called while the add is under way, which makes it a hook for looking at the
    // disk, or changing it, before the archive is put in place.
    SetHeaderFiller([](EntryHeader&) {
      // symlink_status does not follow links, so even a dangling link under the name would count.
      // The OR keeps an earlier sighting when a later call sees nothing.
      g_seen_during_add = g_seen_during_add || fs::exists(fs::symlink_status(g_where));
      // The check for existence makes the file appear once, however many entries the filler is
      // called for.
      if (g_intrude && !fs::exists(g_where)) std::ofstream(g_where) << "the user's";
    });
    CreateArchiveOnCommit("NEW.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    EXPECT_FALSE(fs::exists(drive_.Host("NEW.KLP")));
    AddFiles("*.PAS");
    EXPECT_FALSE(TemporaryFilesLeft());
    if (!c.intruder) {
      ASSERT_EQ(ArchiveStatus(), kOk);
      EXPECT_FALSE(g_seen_during_add);
      ArchiveContents contents = ReadArchive("NEW.KLP");
      ASSERT_TRUE(contents.Sound());
      EXPECT_EQ(contents.Names(), (std::vector<std::string>{"0001.PAS", "0002.PAS"}));
      // A new file's permission bits, not the rewrite's mark.
      EXPECT_EQ(fs::status(drive_.Host("NEW.KLP")).permissions() & fs::perms::sticky_bit,
                fs::perms::none);
    } else {
      EXPECT_EQ(ArchiveStatus(), kArchiveExists);
      // The intruding file must keep its own content; replacing it on commit would destroy data
      // that the archive never owned.
      EXPECT_EQ(drive_.ReadFile("NEW.KLP"), "the user's");
    }
  }
  // A name taken beforehand is refused at once.
  CreateArchiveOnCommit("NEW.KLP");
  // Either case of the loop ends with a file under NEW.KLP, so the name is taken here whatever
  // their order.
  EXPECT_EQ(ArchiveStatus(), kArchiveExists);
}

TEST_F(RewriteTest, AddingAnExistingNameReplacesTheEntryInPlace) {
  std::vector<FixtureEntry> old = {
      {"0041.PAS", "old 41"}, {"0042.PAS", "old 42"}, {"0043.PAS", "old 43"}};
  // The new file matches the middle entry, so there is an old entry to be copied on either side of
  // it.
  WriteArchive(old);
  drive_.WriteFile("0042.PAS", PascalText(42, 5000));
  Add("0042.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0041.PAS", "0042.PAS", "0043.PAS"}));
  EXPECT_EQ(c.entries[1].data, PascalText(42, 5000));
  // The old entries are copied byte for byte.
  std::string bytes = ArchiveOnDisk();
  // The first old entry must still begin at offset 0, and the last must be followed by the
  // terminator alone. The replacement then fills the space between, whatever its packed size.
  EXPECT_EQ(bytes.substr(0, EntryBytes(old[0]).size()), EntryBytes(old[0]));
  EXPECT_TRUE(bytes.ends_with(EntryBytes(old[2]) + std::string(1, '\0')));
}

TEST_F(RewriteTest, NewFilesMergeInNameOrderAndDropLeadingBytesAndHeader) {
  std::string title = "TOPIC";
  auto old = NumberedEntries(3, 2);  // 0002 .. 0004
  drive_.WriteFile("test.klp", std::string(300, 'z') + ArchiveBytes(old, &title));
  // The three files cover the cases of the merge: 0001 goes before the first old entry, 0003
  // replaces one, and 0009 comes when no entry is left.
  drive_.WriteFile("0001.PAS", "first");
  drive_.WriteFile("0003.PAS", "replaced");
  drive_.WriteFile("0009.PAS", "last");
  Add("*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(),
            (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS", "0004.PAS", "0009.PAS"}));
  EXPECT_EQ(c.entries[2].data, "replaced");
  std::string bytes = ArchiveOnDisk();
  // The method ID's first '-' is the third byte of an entry. Had the 300 leading bytes been kept,
  // a 'z' would stand here.
  EXPECT_EQ(bytes[2], '-') << "the first entry starts at offset 0";
  EXPECT_EQ(c.terminator + 1, bytes.size());
}

// One content and the method character expected for it: '0' for stored, '1' for packed.
struct StoredCase {
  const char* what;
  std::string data;
  char method;
};

class StoredFallbackTest : public RewriteTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredFallbackTest, EntryIsStoredWhenPackingDoesNotPay) {
  const StoredCase& k = GetParam();
  drive_.WriteFile("0001.PAS", k.data);
  CreateArchive("NEW.KLP");
  AddFiles("0001.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("NEW.KLP");
  ASSERT_TRUE(c.Sound()) << k.what;
  ASSERT_EQ(c.entries.size(), 1u);
  const EntryHeader& h = c.entries[0].header;
  EXPECT_EQ(h.MethodChar(), k.method) << k.what;
  EXPECT_EQ(h.UnpackedSize(), k.data.size());
  // A stored entry holds the data as it is, so both sizes must be equal. A packed one may reach
  // the original size but not exceed it.
  if (k.method == '0') {
    EXPECT_EQ(h.PackedSize(), k.data.size()) << k.what;
  } else {
    EXPECT_LE(h.PackedSize(), k.data.size()) << k.what;
  }
  if (k.data.empty()) {
    // With no data the checksum never leaves its starting value of 0.
    EXPECT_EQ(h.DataCrc(), 0);
  }
  EXPECT_EQ(c.entries[0].data, k.data);
  // Nothing of the longer packed data is left behind the entry.
  EXPECT_EQ(c.terminator + 1, drive_.ReadFile("NEW.KLP").size()) << k.what;
}

// The one-byte cases lie on both sides of 116: 'A' is 65 and ends up stored, while 0xC8 is 200 and
// stays packed.
INSTANTIATE_TEST_SUITE_P(
    Contents, StoredFallbackTest,
    ::testing::Values(StoredCase{"empty file", "", '0'}, StoredCase{"one byte below 116", "A", '0'},
                      StoredCase{"one byte from 116", "\xC8", '1'},
                      StoredCase{"random bytes", RandomBytes(7, 6000), '0'},
                      StoredCase{"repetitive text", std::string(1000, 'A'), '1'}));

TEST_F(RewriteTest, StoredFallbackInTheMiddleKeepsTheNextEntryIntact) {
  // The random file comes first in name order, so another entry has to follow the stored one. If
  // the writer did not go back to the right position after the fallback, the second entry would be
  // misplaced or damaged.
  drive_.WriteFile("0001.PAS", RandomBytes(1, 9000));
  drive_.WriteFile("0002.PAS", PascalText(2, 4000));
  CreateArchive("NEW.KLP");
  AddFiles("*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("NEW.KLP");
  ASSERT_TRUE(c.Sound());
  ASSERT_EQ(c.entries.size(), 2u);
  // Confirms that the fallback really took place; without it the check of the second entry would
  // prove nothing.
  EXPECT_EQ(c.entries[0].header.MethodChar(), '0');
  EXPECT_EQ(c.entries[1].data, PascalText(2, 4000));
}

TEST_F(RewriteTest, StripDirectoriesNamesTheEntryByItsFileName) {
  drive_.WriteFile("tmp/0007.pas", "program seven;");
  for (bool strip : {true, false}) {
    SCOPED_TRACE(strip);
    // Options persist from one pass to the next, so the pass without stripping must clear the one
    // set before it.
    ClearArchiveOptions();
    if (strip) SetArchiveOption(kStripDirectories);
    EXPECT_EQ(ArchiveOptionSet(kStripDirectories), strip);
    std::filesystem::remove(drive_.Host("NEW.KLP"));
    CreateArchive("NEW.KLP");
    AddFiles("C:\\TMP\\0007.PAS");
    ASSERT_EQ(ArchiveStatus(), kOk);
    ArchiveContents c = ReadArchive("NEW.KLP");
    ASSERT_TRUE(c.Sound());
    ASSERT_EQ(c.entries.size(), 1u);
    std::string expected = strip ? "0007.PAS" : "C:\\TMP\\0007.PAS";
    EXPECT_EQ(c.entries[0].header.Name(), expected);
    // The header grows with the name: 187 + 8 = 195 for the stripped name, 187 + 15 = 202 for the
    // full path.
    EXPECT_EQ(c.entries[0].header.HeaderSize(), 187 + expected.size());
  }
}

TEST_F(RewriteTest, StrippedFileFromAnotherDirectoryReplacesTheEntryOfItsName) {
  WriteArchive({{"0006.PAS", "six"}, {"0007.PAS", "old seven"}, {"0008.PAS", "eight"}});
  drive_.WriteFile("tmp/0007.PAS", "new seven");
  // Stripping has to happen before names are compared. The full path C:\TMP\0007.PAS would sort
  // after all three bare names and be added as a fourth entry instead of replacing the second.
  SetArchiveOption(kStripDirectories);
  Add("C:\\TMP\\0007.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("TEST.KLP");
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0006.PAS", "0007.PAS", "0008.PAS"}));
  EXPECT_EQ(c.entries[1].data, "new seven");
}

TEST_F(RewriteTest, HeaderFillerSetsTheCatalogueFields) {
  drive_.WriteFile("0001.PAS", PascalText(1, 800));
  // Name and unpacked size are already in the header when the filler runs, so a filler can look up
  // its data by them.
  SetHeaderFiller([](EntryHeader& h) {
    EXPECT_EQ(h.Name(), std::string_view("0001.PAS"));
    EXPECT_EQ(h.UnpackedSize(), 800u);
    h.SetEntryKey(0x3E0F1C71);
    h.SetTopicFile("CRC.KLP");
    h.SetSubject("CRC checks");
    h.SetAuthor("A. Author");
    h.SetKeywords("crc,check");
    h.SetFileTime(0x512C);
    h.SetFileDate(0x231E);
  });
  CreateArchive("NEW.KLP");
  AddFiles("0001.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("NEW.KLP");
  ASSERT_TRUE(c.Sound());
  const EntryHeader& h = c.entries[0].header;
  EXPECT_EQ(h.EntryKey(), 0x3E0F1C71u);
  EXPECT_EQ(h.TopicFile(), std::string_view("CRC.KLP"));
  EXPECT_EQ(h.Subject(), std::string_view("CRC checks"));
  EXPECT_EQ(h.Author(), std::string_view("A. Author"));
  EXPECT_EQ(h.Keywords(), std::string_view("crc,check"));
  // The date forms the high 16 bits and the time the low 16: 0x231E and 0x512C join to 0x231E512C.
  EXPECT_EQ(h.TimeStamp(), 0x231E512Cu);
}

TEST_F(RewriteTest, WithoutFillerTheFieldsAreEmptyAndTheAttributeIsTheFiles) {
  drive_.WriteFile("0001.PAS", "x");
  CreateArchive("NEW.KLP");
  AddFiles("0001.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("NEW.KLP");
  const EntryHeader& h = c.entries[0].header;
  // Fields that only a filler would supply stay zero or empty, while attribute and time stamp are
  // filled in without one.
  EXPECT_EQ(h.EntryKey(), 0u);
  EXPECT_TRUE(h.Subject().empty());
  EXPECT_TRUE(h.TopicFile().empty());
  EXPECT_EQ(h.Attribute(), dos::kAttrArchive);
  EXPECT_NE(h.TimeStamp(), 0u);
}

TEST_F(RewriteTest, TrailerReplacesTheArchiveHeaderWithTheNewCount) {
  std::string title = "KELP FILES AFTER : 05/31/97";
  WriteArchive(NumberedEntries(2), &title);
  drive_.WriteFile("0003.PAS", "three");
  OpenArchive("TEST.KLP");
  ArchiveHeader header;
  ReadArchiveHeader(header);
  ASSERT_EQ(ArchiveStatus(), kOk);
  // A rewrite normally drops the archive header. Handing over the one just read makes the next
  // rewrite write it again after the entries.
  SetRewriteTrailer(header);
  AddFiles("0003.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  OpenArchive("TEST.KLP");
  ArchiveHeader after;
  ReadArchiveHeader(after);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(after.Title(), title);
  // The header handed over was read from an archive of two entries; the rewrite must put in the
  // new count itself.
  EXPECT_EQ(after.EntryCount(), 3);
  // The header is the last thing in the file: its size added to the position of the archive's end
  // gives the file size.
  EXPECT_EQ(FindArchiveEnd() + kArchiveHeaderSize, ArchiveOnDisk().size());
  CloseArchive();
  // The trailer serves one rewrite only.
  drive_.WriteFile("0004.PAS", "four");
  Add("0004.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(ArchiveOnDisk().back(), '\0');
}

TEST_F(RewriteTest, RewrittenArchiveKeepsThePermissionsOfTheOldOne) {
  WriteArchive(NumberedEntries(2));
  // Mode 0640. The rewrite builds a new file, so the old mode has to be carried over. The
  // comparison covers the sticky bit too, so the mark of an unfinished rewrite must be gone as
  // well.
  auto perms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
               std::filesystem::perms::group_read;
  std::filesystem::permissions(drive_.Host("test.klp"), perms);
  drive_.WriteFile("0003.PAS", "three");
  Add("0003.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(std::filesystem::status(drive_.Host("test.klp")).permissions(), perms);
}

TEST_F(RewriteTest, TemporaryFilesBesideTheArchiveAreNeverAdded) {
  WriteArchive(NumberedEntries(1));
  drive_.WriteFile("0002.PAS", "two");
  // This mask would match the working names .)1( and .)2( too, so the add must keep them out of
  // its own list of sources.
  Add("*.*");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  for (const std::string& name : c.Names()) EXPECT_EQ(name.find(")"), std::string::npos) << name;
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(RewriteTest, LeftoversOfAnInterruptedRewriteAreCleared) {
  WriteArchive(NumberedEntries(2));
  // A new archive carries the rewrite's mark from its creation on.
  drive_.WriteFile("test.)2(", "half a new archive");
  // The sticky bit is the mark that tells a half-written archive of the rewrite from a file of the
  // user's.
  chmod(drive_.Host("test.)2(").c_str(), S_ISVTX | S_IRUSR | S_IWUSR);
  // A hard link is a second name for the same file, so clearing .)1( loses nothing while test.klp
  // still stands.
  std::filesystem::create_hard_link(drive_.Host("test.klp"), drive_.Host("test.)1("));
  drive_.WriteFile("0003.PAS", "three");
  Add("0003.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(ReadArchive("TEST.KLP").Names(),
            (std::vector<std::string>{"0001.PAS", "0002.PAS", "0003.PAS"}));
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(RewriteTest, OldCopyBesideAJustCreatedArchiveIsKept) {
  // An old copy without its archive may hold the only copy of its entries.
  std::string old = ArchiveBytes(NumberedEntries(3));
  // Unlike the hard link of the interrupted rewrite, this is a separate file whose entries are
  // found nowhere else, so the add must fail rather than clear it.
  drive_.WriteFile("test.)1(", old);
  drive_.WriteFile("0001.PAS", "one");
  CreateArchive("TEST.KLP");
  AddFiles("0001.PAS");
  EXPECT_EQ(ArchiveStatus(), kAccessDenied);
  EXPECT_EQ(drive_.ReadFile("test.)1("), old);
  EXPECT_EQ(ArchiveOnDisk(), "");
}

// One way for an add to fail. The prepare function may damage the archive or create source files
// before the add starts.
struct FailureCase {
  const char* what;
  StatusCode expected;
  // Prepares the drive; returns the mask to add.
  std::function<std::string(testing::TempDrive&)> prepare;
};

class AddFailureTest : public RewriteTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AddFailureTest, FailedAddLeavesTheArchiveByteForByte) {
  std::string title = "TITLE";
  std::vector<FixtureEntry> old = NumberedEntries(4);
  WriteArchive(old, &title);
  std::string mask = GetParam().prepare(drive_);
  // Read after the preparation, because that step may itself change the archive; the add is held
  // to the bytes it actually met.
  std::string before = ArchiveOnDisk();
  OpenArchive("TEST.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  AddFiles(mask);
  EXPECT_EQ(ArchiveStatus(), GetParam().expected) << GetParam().what;
  EXPECT_FALSE(ArchiveIsOpen());
  EXPECT_EQ(ArchiveOnDisk(), before) << GetParam().what;
  EXPECT_FALSE(TemporaryFilesLeft()) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddFailureTest,
    ::testing::Values(
        FailureCase{"missing source file", kFileNotFound,
                    [](testing::TempDrive&) { return std::string("0099.PAS"); }},
        FailureCase{"missing directory", kPathNotFound,
                    [](testing::TempDrive&) { return std::string("C:\\NOWHERE\\0099.PAS"); }},
        FailureCase{"damaged third entry", kBadArchiveHeader,
                    [](testing::TempDrive& d) {
                      std::string bytes = d.ReadFile("test.klp");
                      // Numbered entries are taken to be equally long, so twice the size of one is
                      // the offset of the third.
                      std::size_t third = 2 * EntryBytes(NumberedEntries(1)[0]).size();
                      bytes[third + 40] ^= 0x20;  // a subject byte: the checksum fails
                      d.WriteFile("test.klp", bytes);
                      // 0005 sorts after all four old entries, so the rewrite must pass the
                      // damaged one before it could write the new file.
                      d.WriteFile("0005.PAS", "five");
                      return std::string("0005.PAS");
                    }},
        FailureCase{"name over 68 characters", kEntryNameTooLong, [](testing::TempDrive& d) {
                      // The full path has 3 + 30 + 1 + 30 + 9 = 73 characters, over the limit of
                      // 68. Directories are not stripped here, so all of them count toward the
                      // entry name.
                      std::string dir = "c:/" + std::string(30, 'd') + "/" + std::string(30, 'e');
                      d.WriteFile(std::string(30, 'd') + "/" + std::string(30, 'e') + "/0005.PAS",
                                  "five");
                      return dir + "/0005.PAS";
                    }}));

TEST_F(RewriteTest, ArchivesWithoutEntriesTakeFilesButOtherFilesAreRefused) {
  std::string title = "EMPTY";
  struct Case {
    const char* what;
    std::string bytes;
    StatusCode expected;
  };
  // Opening gives the same status for all three; only the add tells them apart. A zero byte alone
  // or followed by an archive header is an empty archive, while a zero byte followed by other data
  // belongs to some other file and must be left as it is.
  Case cases[] = {
      {"terminator alone", std::string(1, '\0'), kOk},
      {"terminator and header", ArchiveBytes({}, &title), kOk},
      {"a zero byte and other data", std::string(1, '\0') + std::string(300, 'q'), kNotAnArchive},
  };
  drive_.WriteFile("0001.PAS", "one");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    drive_.WriteFile("test.klp", k.bytes);
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kNotAnArchive) << "no method ID in it";
    AddFiles("0001.PAS");
    EXPECT_EQ(ArchiveStatus(), k.expected);
    CloseArchive();
    if (k.expected == kOk) {
      EXPECT_EQ(ReadArchive("TEST.KLP").Names(), std::vector<std::string>{"0001.PAS"});
    } else {
      EXPECT_EQ(ArchiveOnDisk(), k.bytes);
    }
    EXPECT_FALSE(TemporaryFilesLeft());
  }
}

TEST_F(RewriteTest, EmptyMaskListIsRefusedWithoutTouchingTheArchive) {
  WriteArchive(NumberedEntries(2));
  std::string before = ArchiveOnDisk();
  OpenArchive("TEST.KLP");
  FileMaskList none;
  AddFileList(none);
  EXPECT_EQ(ArchiveStatus(), kNoFileMasks);
  // The refusal comes before any rewriting, so the archive stays open, unlike after the failures
  // in AddFailureTest.
  EXPECT_TRUE(ArchiveIsOpen());
  EXPECT_EQ(ArchiveOnDisk(), before);
}

TEST_F(RewriteTest, ShortHeapForTheWorkBuffersGives8AndChangesNothing) {
  WriteArchive(NumberedEntries(2));
  drive_.WriteFile("0003.PAS", "three");
  std::string before = ArchiveOnDisk();
  OpenArchive("TEST.KLP");
  FileMaskList masks;
  // The mask list is built before the limit is set, so that its own memory cannot be what runs
  // short.
  ASSERT_TRUE(AddFileMask("0003.PAS", masks));
  // The limit counts from what is in use already, which leaves 20000 bytes whatever was allocated
  // before.
  SetHeapLimit(HeapInUse() + 20000);  // less than the encoder's buffers
  AddFileList(masks);
  SetHeapLimit(0);
  EXPECT_EQ(ArchiveStatus(), kNotEnoughMemory);
  EXPECT_EQ(ArchiveOnDisk(), before);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(RewriteTest, ReadOnlyArchiveOrDirectoryGives5AndChangesNothing) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "read-only directory" : "read-only archive");
    WriteArchive(NumberedEntries(3));
    drive_.WriteFile("0009.PAS", "nine");
    std::string before = ArchiveOnDisk();
    auto target = directory ? drive_.root() : drive_.Host("test.klp");
    std::filesystem::permissions(
        target, directory ? std::filesystem::perms(0555) : std::filesystem::perms(0444));
    // Permission bits do not stop a privileged user, so as root the add would succeed and the test
    // would fail.
    StatusCode code = kelp::testing::RunWithoutPrivileges(drive_.root(), [] {
      OpenArchive("TEST.KLP", dos::OpenMode::kRead);
      // A value of its own keeps a failed open from passing for the expected kAccessDenied of the
      // add.
      if (ArchiveStatus() != kOk) return StatusCode{0xFFFD};
      AddFiles("0009.PAS");
      return ArchiveStatus();
    });
    // Gives write access back before the checks, since the next pass writes the archive again and
    // the drive must be removable at the end.
    std::filesystem::permissions(target, std::filesystem::perms(0755));
    EXPECT_EQ(code, kAccessDenied);
    EXPECT_EQ(ArchiveOnDisk(), before);
    EXPECT_FALSE(TemporaryFilesLeft());
  }
}

// A file without an extension is the entry "README.", as stored archives
// hold it, and the exact mask README. finds it.
TEST_F(RewriteTest, FileWithoutAnExtensionBecomesTheEntryWithTheDot) {
  WriteArchive({{"0001.PAS", "one"}});
  drive_.WriteFile("readme", "no extension");
  // A decoy: the mask README. asks for an empty extension and must not pick up this file.
  drive_.WriteFile("readme.txt", "text");
  Add("README.");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveContents c = ReadArchive("TEST.KLP");
  ASSERT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "README."}));
  EXPECT_EQ(c.entries[1].data, "no extension");
  // Added again, it replaces its entry.
  drive_.WriteFile("readme", "new text");
  // The name built from the file must equal the stored one, dot included; otherwise the second add
  // would leave two entries instead of replacing one.
  Add("README.");
  ASSERT_EQ(ArchiveStatus(), kOk);
  c = ReadArchive("TEST.KLP");
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "README."}));
  EXPECT_EQ(c.entries[1].data, "new text");
}

}  // namespace
}  // namespace kelp
