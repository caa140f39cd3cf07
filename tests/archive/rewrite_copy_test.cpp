// The rewrite copies runs of old entries file to file; its archives must be
// byte for byte those of an entry-by-entry copy (each entry walked header by
// header and copied on its own), on sound archives with leading bytes, an
// archive header and texts with bytes behind them, and on damaged ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "archive/archive_delete.h"
#include "archive/file_masks.h"
#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveHeaderBytes;
using testing::FixtureEntry;
using testing::PascalSource;

// One entry's disk bytes as an archive holds them.
struct Piece {
  std::string name;
  std::string bytes;
};

// The disk bytes of a stored entry whose texts carry bytes behind them (as
// stored archives show), or whose HeaderSize disagrees with its name length.
std::string OddEntryBytes(const FixtureEntry& e, bool remnants, bool header_size_off) {
  EntryHeader h = testing::StoredHeader(e);
  if (remnants) {
    for (int i = entry_field::kSubject + 1 + static_cast<int>(e.subject.size());
         i < entry_field::kAuthor; ++i)
      h.bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  }
  if (header_size_off) h.SetHeaderSize(static_cast<std::uint8_t>(h.HeaderSize() + 1));
  h.SetChecksum(HeaderChecksum(h));
  const std::size_t name_end = kEntryHeaderFixedSize + e.name.size();
  std::string out(reinterpret_cast<const char*>(h.bytes.data()), name_end);
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc]));
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc + 1]));
  return out + e.data;
}

std::string Numbered(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.PAS", n);
  return name;
}

// Entries numbered by step, of many sizes (one of them larger than the
// walk's buffer), every third with bytes behind its subject.
std::vector<Piece> OldPieces(int count, int step, std::size_t large = 0) {
  std::mt19937 rng(count);
  std::vector<Piece> pieces;
  for (int i = 1; i <= count; ++i) {
    std::size_t size = rng() % 3000;
    if (i % 7 == 0) size = 0;
    if (i == count / 2 && large != 0) size = large;
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    FixtureEntry e{Numbered(i * step), data, "subject " + std::to_string(i), "author"};
    pieces.push_back({e.name, OddEntryBytes(e, i % 3 == 0, false)});
  }
  return pieces;
}

std::string Join(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) out += p.bytes;
  return out;
}

// The archive an entry-by-entry rewrite makes: the old pieces that stay, the
// new ones merged in name order (a new one replaces the old of its name), the
// terminator and the archive header with the count written.
std::string ReferenceRewrite(const std::vector<Piece>& old_pieces,
                             const std::function<bool(const std::string&)>& stays,
                             const std::map<std::string, std::string>& new_pieces,
                             const std::string& title) {
  std::string out;
  int count = 0;
  auto n = new_pieces.begin();
  for (const Piece& p : old_pieces) {
    for (; n != new_pieces.end() && n->first <= p.name; ++n, ++count) out += n->second;
    bool replaced = new_pieces.count(p.name) != 0;
    if (!replaced && stays(p.name)) {
      out += p.bytes;
      ++count;
    }
  }
  for (; n != new_pieces.end(); ++n, ++count) out += n->second;
  out.push_back('\0');
  return out + ArchiveHeaderBytes(title, static_cast<std::uint16_t>(count));
}

// Equal bytes; on a difference, where it begins (archives are too long to print).
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                       << ", the first difference at byte " << at;
}

class RewriteCopyTest : public testing::RewriteUnitTest {
 protected:
  // Opens TEST.KLP with its header as the rewrite's trailer.
  void Open() {
    OpenArchive("TEST.KLP");
    ASSERT_EQ(ArchiveStatus(), kOk);
    ArchiveHeader header;
    ReadArchiveHeader(header);
    SetRewriteTrailer(header);
  }

  StatusCode Delete(const std::vector<std::string>& specs) {
    FileMaskList masks;
    for (const std::string& s : specs) EXPECT_TRUE(AddFileMask(s, masks));
    Open();
    DeleteEntries(masks);
    StatusCode status = ArchiveStatus();
    CloseArchive();
    return status;
  }

  StatusCode Add(const std::map<std::string, std::string>& files) {
    FileMaskList masks;
    for (const auto& [name, data] : files) {
      drive_.WriteFile("new/" + name, data);
      EXPECT_TRUE(AddFileMask("C:\\NEW\\" + name, masks));
    }
    SetArchiveOption(kStripDirectories);
    Open();
    AddFileList(masks);
    StatusCode status = ArchiveStatus();
    CloseArchive();
    return status;
  }

  // The entries of the archive on disk that bear the names, as bytes, after
  // checking that each extracts to the file it was added from.
  std::map<std::string, std::string> NewPieces(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> pieces;
    const std::string bytes = drive_.ReadFile("test.klp");
    testing::ArchiveContents c = testing::ReadArchive("TEST.KLP");
    EXPECT_TRUE(c.Sound());
    OpenArchive("TEST.KLP", dos::OpenMode::kRead);
    EntryHeader h;
    std::uint32_t data = 0;
    std::uint32_t start = Archive().read_position;
    while (ReadEntryHeader(h, data)) {
      std::string name = h.Name().str();
      if (files.count(name) != 0)
        pieces[name] = bytes.substr(start, Archive().read_position - start);
      start = Archive().read_position;
    }
    CloseArchive();
    for (const testing::ReadEntry& e : c.entries) {
      auto f = files.find(e.header.Name().str());
      if (f != files.end()) {
        EXPECT_EQ(e.data, f->second) << f->first;
      }
    }
    EXPECT_EQ(pieces.size(), files.size());
    return pieces;
  }

  void Write(const std::string& bytes) { drive_.WriteFile("test.klp", bytes); }
  std::string OnDisk() { return drive_.ReadFile("test.klp"); }
  bool TemporaryFilesLeft() { return testing::HasTemporaryFiles(drive_.root()); }

  testing::TempDrive drive_;
};

struct AddCase {
  const char* label;
  int old_count;
  std::vector<int> numbers;  // of the added files; old entries are numbered 2, 4, 6, ...
};

class RewriteCopyAddTest : public RewriteCopyTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(RewriteCopyAddTest, AddGivesTheArchiveOfAnEntryByEntryCopy) {
  const AddCase& c = GetParam();
  std::vector<Piece> old_pieces = OldPieces(c.old_count, 2, 600 * 1024);
  Write(std::string(300, '\x7F') + Join(old_pieces) + '\0' +
        ArchiveHeaderBytes("ADD CASES", static_cast<std::uint16_t>(c.old_count)));
  std::map<std::string, std::string> files;
  for (int n : c.numbers) files[Numbered(n)] = PascalSource(n, 200 + 37 * n);
  ASSERT_EQ(Add(files), kOk);
  std::map<std::string, std::string> added = NewPieces(files);
  EXPECT_TRUE(SameBytes(
      OnDisk(), ReferenceRewrite(
                    old_pieces, [](const std::string&) { return true; }, added, "ADD CASES")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCopyAddTest,
    ::testing::Values(AddCase{"before_all", 40, {1}}, AddCase{"behind_all", 40, {99}},
                      AddCase{"between_entries", 40, {7, 8, 33}},
                      AddCase{"replacing_entries", 40, {2, 20, 80}},
                      AddCase{"everywhere", 300, {1, 3, 150, 151, 298, 599, 601}}),
    [](const auto& info) { return std::string(info.param.label); });

struct DeleteCase {
  const char* label;
  std::vector<std::string> masks;
};

class RewriteCopyDeleteTest : public RewriteCopyTest,
                              public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(RewriteCopyDeleteTest, DeleteGivesTheArchiveOfAnEntryByEntryCopy) {
  const DeleteCase& c = GetParam();
  std::vector<Piece> old_pieces = OldPieces(500, 1, 2 * 1024 * 1024);
  Write(std::string(1000, 'L') + Join(old_pieces) + '\0' + ArchiveHeaderBytes("DELETE CASES", 500));
  FileMaskList masks;
  for (const std::string& m : c.masks) ASSERT_TRUE(AddFileMask(m, masks));
  ASSERT_EQ(Delete(c.masks), kOk);
  EXPECT_TRUE(SameBytes(
      OnDisk(),
      ReferenceRewrite(
          old_pieces, [&](const std::string& name) { return !MatchesAnyMask(name, masks); }, {},
          "DELETE CASES")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCopyDeleteTest,
    ::testing::Values(DeleteCase{"first", {"0001.PAS"}}, DeleteCase{"last", {"0500.PAS"}},
                      DeleteCase{"the_large_one", {"0250.PAS"}},
                      DeleteCase{"several_apart", {"0002.PAS", "0100.PAS", "0101.PAS", "0499.PAS"}},
                      DeleteCase{"every_tenth", {"00?0.PAS", "01?0.PAS", "04?0.PAS"}},
                      DeleteCase{"nothing_matches", {"9999.PAS"}},
                      DeleteCase{"all_but_one",
                                 {"00*.PAS", "01*.PAS", "02*.PAS", "03*.PAS", "040?.PAS",
                                  "041?.PAS", "042?.PAS", "043?.PAS", "044?.PAS", "045?.PAS",
                                  "046?.PAS", "047?.PAS", "048?.PAS", "049?.PAS"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Damaged archives end as an entry-by-entry copy ends them: with the same
// status and the archive byte for byte as it was; an entry left out is never
// looked at.
struct DamageCase {
  const char* label;
  bool adding;
  std::vector<std::string> delete_masks;
  StatusCode status;
};

class RewriteCopyDamageTest : public RewriteCopyTest,
                              public ::testing::WithParamInterface<DamageCase> {
 protected:
  // Five entries; the third has a HeaderSize one too large for its name, the
  // fourth a wrong checksum when bad_checksum is set, and the archive ends
  // inside the fifth's data when cut is set.
  std::string Damaged(bool header_size_off, bool bad_checksum, bool cut) {
    std::string out;
    for (int i = 1; i <= 5; ++i) {
      FixtureEntry e{Numbered(i), PascalSource(i, 500), "s", "a"};
      std::string bytes = OddEntryBytes(e, false, i == 3 && header_size_off);
      if (i == 4 && bad_checksum) bytes[1] = static_cast<char>(bytes[1] + 1);
      out += bytes;
    }
    if (cut) return out.substr(0, out.size() - 100);
    return out + '\0' + ArchiveHeaderBytes("DAMAGED", 5);
  }
};

TEST_P(RewriteCopyDamageTest, EndsAsTheEntryByEntryCopyEnds) {
  const DamageCase& c = GetParam();
  std::string label = c.label;
  const std::string before = Damaged(label.starts_with("header_size"),
                                     label.starts_with("checksum"), label.starts_with("cut"));
  Write(before);
  StatusCode status = c.adding ? Add({{"0006.PAS", PascalSource(6, 900)}}) : Delete(c.delete_masks);
  EXPECT_EQ(status, c.status);
  if (c.status != kOk) {
    EXPECT_TRUE(SameBytes(OnDisk(), before));
  } else {
    std::vector<Piece> pieces;
    for (int i = 1; i <= 5; ++i) {
      FixtureEntry e{Numbered(i), PascalSource(i, 500), "s", "a"};
      pieces.push_back({e.name, OddEntryBytes(e, false, i == 3)});
    }
    EXPECT_TRUE(SameBytes(
        OnDisk(),
        ReferenceRewrite(
            pieces, [](const std::string& n) { return n != "0003.PAS"; }, {}, "DAMAGED")));
  }
  EXPECT_FALSE(TemporaryFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCopyDamageTest,
    ::testing::Values(DamageCase{"header_size_add", true, {}, kBadArchiveHeader},
                      DamageCase{
                          "header_size_kept_by_delete", false, {"0002.PAS"}, kBadArchiveHeader},
                      DamageCase{"header_size_entry_deleted", false, {"0003.PAS"}, kOk},
                      DamageCase{"checksum_add", true, {}, kBadArchiveHeader},
                      DamageCase{"checksum_delete", false, {"0001.PAS"}, kBadArchiveHeader},
                      DamageCase{"cut_add", true, {}, kBadArchiveHeader},
                      DamageCase{"cut_delete", false, {"0001.PAS"}, kReadBeyondEnd}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelp
