/*
 * Checks how an archive is opened, walked, titled, created and handed between threads, on files
 * that ArchiveBuilder composes and a TempDrive holds as drive C:. The calls share one archive unit
 * per thread, reached through Archive() and ArchiveStatus(), so a test writes a file, opens it,
 * works on the unit and closes it in that order. A false from ReadEntryHeader has two meanings,
 * the end of the chain or damage, and only the status tells them apart. Many tests therefore check
 * the count of entries walked together with the status. Damage is made by changing single bytes of
 * a sound archive at known header offsets.
 */
#include "archive/archive_access.h"

#include <gtest/gtest.h>

#include <thread>

#include "archive/archive_add.h"
#include "archive/extraction.h"
#include "codec_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::ToBytes;
using codec_testing::ToString;

// The unit outlives a test, since it belongs to the thread and gtest runs these tests on one
// thread. Resetting it on both sides keeps an open archive, an option or a sink of one test from
// reaching the next.
class ArchiveAccess : public ::testing::Test {
 protected:
  void SetUp() override { ResetArchiveUnit(); }
  void TearDown() override { ResetArchiveUnit(); }

  // Stores bytes as given, damaged or not, so a case controls the whole file. The loops below
  // close the archive before they write the next case under the same name.
  void Write(const Bytes& bytes, const std::string& name = "topic.klp") {
    drive_.WriteFile(name, ToString(bytes));
  }
  Bytes Read(const std::string& name = "topic.klp") { return ToBytes(drive_.ReadFile(name)); }
  // An archive of count small entries 0001.PAS, 0002.PAS, ...
  static ArchiveBuilder Entries(int count) {
    ArchiveBuilder b;
    for (int i = 1; i <= count; ++i) {
      EntrySpec e;
      e.name = "000" + std::to_string(i) + ".PAS";
      // Keeps the last 8 characters, which pads the number to four digits: 1 gives "0001.PAS" as
      // it is, 12 gives "00012.PAS" and is cut to "0012.PAS".
      e.name = e.name.substr(e.name.size() - 8);
      e.data = ToBytes("program p" + std::to_string(i) + "; begin writeln('x') end.\r\n\x1a");
      b.Add(e);
    }
    return b;
  }
  // Walks the open archive from its first entry; returns the entries read.
  static int Walk() {
    // Starting from first_entry_offset and not from 0 lets the walk work behind leading bytes too.
    // The count alone does not tell a complete walk from a broken one; callers look at
    // ArchiveStatus() afterwards.
    Archive().read_position = Archive().first_entry_offset;
    EntryHeader h;
    std::uint32_t data = 0;
    int n = 0;
    while (ReadEntryHeader(h, data)) ++n;
    return n;
  }

  testing::TempDrive drive_;
};

TEST_F(ArchiveAccess, OpensAnArchiveAndWalksToTheTerminator) {
  ArchiveBuilder b = Entries(3);
  Write(b.Finish());
  OpenArchive("C:\\TOPIC.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_TRUE(ArchiveIsOpen());
  EXPECT_EQ(Archive().first_entry_offset, 0u);
  EXPECT_EQ(Archive().archive_name, "C:\\TOPIC.KLP");
  Archive().read_position = 0;
  for (const auto& built : b.entries()) {
    EntryHeader h;
    std::uint32_t data = 0;
    ASSERT_TRUE(ReadEntryHeader(h, data));
    EXPECT_EQ(data, built.data_offset);
    EXPECT_EQ(h.bytes, built.header.bytes);
  }
  EntryHeader h;
  std::uint32_t data = 0;
  // At the terminator the read gives false but leaves the status kOk, and the position stays on
  // the terminator instead of moving past it.
  EXPECT_FALSE(ReadEntryHeader(h, data));
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(Archive().read_position, b.terminator_offset());
  std::uint32_t count = 0;
  // The end is the offset just behind the one-byte terminator, hence the + 1; this is where an
  // archive header would begin.
  EXPECT_EQ(FindArchiveEnd(&count), b.terminator_offset() + 1);
  EXPECT_EQ(count, 3u);
}

TEST_F(ArchiveAccess, FindsTheFirstEntryBehindLeadingBytes) {
  struct Case {
    std::size_t leading;
    StatusCode status;
  };
  // The method ID lies two bytes into the header: 2041 leading bytes put it at 2043.
  const Case cases[] = {
      {0, kOk}, {1, kOk}, {700, kOk}, {2040, kOk}, {2041, kNotAnArchive}, {3000, kNotAnArchive}};
  // With 2040 leading bytes the method ID is at 2042 and is still found; one byte more and the
  // archive counts as none.
  for (const Case& c : cases) {
    ArchiveBuilder b;
    b.Leading(Bytes(c.leading, 'x'));
    EntrySpec e;
    e.data = ToBytes("some text some text some text\r\n");
    b.Add(e);
    Write(b.Finish());
    OpenArchive("C:\\TOPIC.KLP");
    EXPECT_EQ(ArchiveStatus(), c.status) << c.leading;
    // The file stays open even when no entry is found in it, so the CloseArchive below is needed
    // in the refused cases as well.
    EXPECT_TRUE(ArchiveIsOpen());
    if (c.status == kOk) {
      EXPECT_EQ(Archive().first_entry_offset, c.leading);
      EXPECT_EQ(Walk(), 1);
      EXPECT_EQ(ArchiveStatus(), kOk);
    }
    CloseArchive();
  }
}

TEST_F(ArchiveAccess, FilesThatAreNoArchiveGiveAStatus) {
  struct Case {
    const char* what;
    Bytes bytes;
    StatusCode status;
  };
  // A method ID at offset 0 would put its header at offset -2, so it cannot belong to an entry. A
  // lone terminator is a chain without entries, and OpenArchive does not accept that as an
  // archive.
  const Case cases[] = {
      {"empty", {}, kNotAnArchive},
      {"a few bytes", ToBytes("-k"), kNotAnArchive},
      {"method ID at offset 0", ToBytes("-kp1-......"), kNotAnArchive},
      {"only a terminator", ArchiveBuilder().Finish(), kNotAnArchive},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    OpenArchive("C:\\TOPIC.KLP");
    EXPECT_EQ(ArchiveStatus(), c.status) << c.what;
    CloseArchive();
    EXPECT_FALSE(ArchiveIsOpen());
  }
  // Unlike a file with the wrong content, a missing one leaves nothing open.
  OpenArchive("C:\\MISSING.KLP");
  EXPECT_EQ(ArchiveStatus(), kFileNotFound);
  EXPECT_FALSE(ArchiveIsOpen());
}

TEST_F(ArchiveAccess, DamagedHeadersStopTheWalkWith9964) {
  ArchiveBuilder b = Entries(3);
  const Bytes good = b.Finish();
  const std::uint32_t second = b.entries()[1].header_offset;
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Offsets count from the second header: checksum at 1, the five characters of the method ID at 2
  // to 6, name length at 186. The fixed part is 187 bytes and the name "0002.PAS" takes 8, so the
  // data CRC begins at 195. Only the checksum byte or a byte it guards changes in the first three
  // cases; the marks and the length are wrong in themselves.
  const Case cases[] = {
      {"checksum", second + 1, static_cast<std::uint8_t>(good[second + 1] + 1)},
      {"subject byte", second + 40, static_cast<std::uint8_t>(good[second + 40] ^ 0x20)},
      {"data CRC byte", second + 187 + 8, static_cast<std::uint8_t>(good[second + 195] ^ 1)},
      {"first mark", second + 2, 'x'},
      {"second mark", second + 6, 'x'},
      {"name length above 79", second + 186, 80},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    bytes[c.offset] = c.value;
    Write(bytes);
    OpenArchive("C:\\TOPIC.KLP");
    // The damage is in the second entry, so opening still succeeds and the walk counts one entry
    // before it stops.
    ASSERT_EQ(ArchiveStatus(), kOk) << c.what;
    EXPECT_EQ(Walk(), 1) << c.what;
    EXPECT_EQ(ArchiveStatus(), kBadArchiveHeader) << c.what;
    CloseArchive();
  }
}

TEST_F(ArchiveAccess, AWrongChecksumStillMovesPastTheEntry) {
  ArchiveBuilder b = Entries(2);
  Bytes bytes = b.Finish();
  // Inverting the checksum byte leaves the sizes intact, so the offset of the next header can
  // still be worked out and the position lands there although the read fails.
  bytes[1] ^= 0xFF;
  Write(bytes);
  OpenArchive("C:\\TOPIC.KLP");
  EntryHeader h;
  std::uint32_t data = 0;
  EXPECT_FALSE(ReadEntryHeader(h, data));
  EXPECT_EQ(ArchiveStatus(), kBadArchiveHeader);
  EXPECT_EQ(Archive().read_position, b.entries()[1].header_offset);
}

TEST_F(ArchiveAccess, ATruncatedArchiveIsNeverTakenAsComplete) {
  ArchiveBuilder b = Entries(2);
  const Bytes full = b.Finish();
  const std::uint32_t terminator = b.terminator_offset();
  // Tries each shorter length of the file, from empty to one byte missing. Short cuts already fail
  // on opening; for the others the chain has to be walked to find out.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    Write(Bytes(full.begin(), full.begin() + cut));
    OpenArchive("C:\\TOPIC.KLP");
    if (ArchiveStatus() != kOk) {
      EXPECT_EQ(ArchiveStatus(), kNotAnArchive) << cut;
      CloseArchive();
      continue;
    }
    std::uint32_t count = 0;
    FindArchiveEnd(&count);
    // A file of cut bytes holds offsets 0 to cut - 1, so the terminator is present only when cut
    // is greater than its offset; cut == terminator still lacks it.
    if (cut <= terminator) {
      EXPECT_NE(ArchiveStatus(), kOk) << "cut at " << cut;
    } else {
      EXPECT_EQ(ArchiveStatus(), kOk) << "cut at " << cut;
      EXPECT_EQ(count, 2u);
    }
    ArchiveHeader header;
    // FindArchiveEnd may have left an error behind. Clearing it makes the check below speak for
    // ReadArchiveHeader alone.
    ArchiveStatus() = kOk;
    ReadArchiveHeader(header);
    if (cut <= terminator) {  // no banner anywhere in the file
      EXPECT_NE(ArchiveStatus(), kOk) << "cut at " << cut;
      EXPECT_EQ(header.Title(), "UNTITLED");
    }
    CloseArchive();
  }
}

TEST_F(ArchiveAccess, ImpossibleSizesEndTheWalk) {
  struct Case {
    const char* what;
    std::uint32_t packed_size;
    StatusCode status;
  };
  // The data of the only entry begins at 197: 187 fixed bytes, 8 of name and 2 of CRC. Adding
  // 0xFFFFFFFF - 196 gives 2^32, which is 0 in 32 bits, the offset of the same header, and a walk
  // that followed it would never end. The largest size wraps to 196, inside the header. 1000000
  // does not wrap and only points past the end, hence its other status.
  const Case cases[] = {
      {"beyond the file", 1000000, kReadBeyondEnd},
      {"wrapping the offset back to this header", 0xFFFFFFFFu - 196, kBadArchiveHeader},
      {"largest", 0xFFFFFFFFu, kBadArchiveHeader}};
  for (const Case& c : cases) {
    ArchiveBuilder b = Entries(1);
    Bytes bytes = b.Finish();
    EntryHeader h = b.entries()[0].header;
    h.SetPackedSize(c.packed_size);
    // The checksum has to match the changed size; otherwise the walk would stop on the checksum
    // and the size would not be tested.
    h.SetChecksum(HeaderChecksum(h));
    // Only the fixed 187 bytes are replaced, since the size and the checksum lie there; name, CRC
    // and data stay as built.
    std::copy_n(h.bytes.begin(), 187, bytes.begin());
    Write(bytes);
    OpenArchive("C:\\TOPIC.KLP");
    std::uint32_t count = 0;
    FindArchiveEnd(&count);
    EXPECT_EQ(ArchiveStatus(), c.status) << c.what;
    CloseArchive();
  }
}

TEST_F(ArchiveAccess, ReadsTheArchiveHeaderOrGivesTheDefaults) {
  Write(Entries(2).Finish("KELP FILES AFTER : 05/31/97"));
  OpenArchive("C:\\TOPIC.KLP");
  ArchiveHeader header;
  ReadArchiveHeader(header);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(header.Title(), "KELP FILES AFTER : 05/31/97");
  EXPECT_EQ(header.EntryCount(), 2);
  CloseArchive();

  Write(Entries(2).Finish("", false));  // just rewritten: ends with the terminator
  OpenArchive("C:\\TOPIC.KLP");
  // The same header object still holds the title and count 2 of the first read, so the checks
  // below also show that a failed read overwrites old values with the defaults.
  ReadArchiveHeader(header);
  EXPECT_EQ(ArchiveStatus(), kNotAnArchive);
  EXPECT_EQ(header.Title(), "UNTITLED");
  EXPECT_EQ(header.Banner(), kArchiveBanner);
  EXPECT_EQ(header.EntryCount(), 0);
}

TEST_F(ArchiveAccess, WritingTheHeaderWithCountZeroRebuildsTheCount) {
  Write(Entries(12).Finish("", false));
  OpenArchive("C:\\TOPIC.KLP");
  ArchiveHeader header;
  ReadArchiveHeader(header);
  ASSERT_EQ(ArchiveStatus(), kNotAnArchive);  // no banner yet
  header.SetTitle("CRC ROUTINES");
  // A count of 0 asks WriteArchiveHeader to walk the chain and count for itself. The result also
  // goes back into header, which is why it reads 12 below.
  WriteArchiveHeader(header, 0);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(header.EntryCount(), 12);
  CloseArchive();

  OpenArchive("C:\\TOPIC.KLP");
  ArchiveHeader again;
  ReadArchiveHeader(again);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(again.EntryCount(), 12);
  EXPECT_EQ(again.Title(), "CRC ROUTINES");
  EXPECT_EQ(again.Banner(), kArchiveBanner);
}

TEST_F(ArchiveAccess, WritingTheHeaderReplacesTheOldOneAndCutsTheFile) {
  ArchiveBuilder b = Entries(2);
  Bytes bytes = b.Finish("OLD");
  bytes.insert(bytes.end(), 50, 0xEE);  // junk behind an old header
  Write(bytes);
  OpenArchive("C:\\TOPIC.KLP");
  ArchiveHeader header;
  header.SetTitle("NEW");
  // A count other than 0 is stored without a walk to correct it: the archive holds 2 entries, yet
  // 7 is what comes back.
  WriteArchiveHeader(header, 7);
  EXPECT_EQ(ArchiveStatus(), kOk);
  CloseArchive();
  Bytes after = Read();
  // The new header goes directly behind the terminator and the file ends with it, so neither the
  // old header nor the 50 junk bytes remain.
  ASSERT_EQ(after.size(), b.terminator_offset() + 1u + kArchiveHeaderSize);
  ArchiveHeader stored;
  std::copy(after.end() - kArchiveHeaderSize, after.end(), stored.bytes.begin());
  EXPECT_EQ(stored.Title(), "NEW");
  EXPECT_EQ(stored.EntryCount(), 7);
}

TEST_F(ArchiveAccess, WritingTheHeaderRefusesWhenTheChainIsDamaged) {
  ArchiveBuilder b = Entries(3);
  Bytes bytes = b.Finish();
  // Spoils the checksum of the second entry. Count 0 needs the whole chain, so the walk meets the
  // damage before anything is written and the file keeps its bytes.
  bytes[b.entries()[1].header_offset + 1] ^= 0x55;
  Write(bytes);
  OpenArchive("C:\\TOPIC.KLP");
  ArchiveHeader header;
  WriteArchiveHeader(header, 0);
  EXPECT_EQ(ArchiveStatus(), kBadArchiveHeader);
  CloseArchive();
  EXPECT_EQ(Read(), bytes);
}

TEST_F(ArchiveAccess, CreatesANewArchiveAndRefusesAnExistingOne) {
  CreateArchive("C:\\NEW");
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_TRUE(ArchiveIsOpen());
  EXPECT_TRUE(Archive().just_created);
  // A name without an extension gets ".LZH".
  EXPECT_EQ(Archive().archive_name, "C:\\NEW.LZH");
  ArchiveHeader header;
  ReadArchiveHeader(header);  // empty file: defaults, status kept
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(header.Title(), "UNTITLED");
  // An empty file has no terminator for a header to follow, so the call writes nothing, reports no
  // error and the file stays at 0 bytes.
  WriteArchiveHeader(header, 3);  // nothing to write behind yet
  EXPECT_EQ(ArchiveStatus(), kOk);
  CloseArchive();
  EXPECT_EQ(drive_.ReadFile("NEW.LZH"), "");

  CreateArchive("C:\\NEW.LZH");
  EXPECT_EQ(ArchiveStatus(), kArchiveExists);
  EXPECT_FALSE(ArchiveIsOpen());
  // The refused name is kept in the unit although no archive is open.
  EXPECT_EQ(Archive().archive_name, "C:\\NEW.LZH");

  // The dot here belongs to the directory, so TOPIC still counts as having no extension and gets
  // one.
  std::filesystem::create_directories(drive_.Host("A.DIR"));
  CreateArchive("C:\\A.DIR\\TOPIC");
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(Archive().archive_name, "C:\\A.DIR\\TOPIC.LZH");
  CloseArchive();
}

// What a thread sets for its archive work (add options, the extraction sink)
// is its own: another thread neither sees it nor changes it, and a reset of
// the unit clears all of it.
TEST_F(ArchiveAccess, EachThreadsUnitKeepsItsOwnOptionsAndSinkAndAResetClearsThem) {
  SetArchiveOption(kStripDirectories);
  SetExtractSink([](const std::uint8_t*, std::uint16_t) {});
  // Both flags start at the value the test does not expect, so a worker that never set them would
  // fail the checks.
  bool option_there = true;
  bool sink_there = true;
  std::thread worker([&] {
    option_there = ArchiveOptionSet(kStripDirectories);
    sink_there = ExtractSinkSet();
    // What the worker sets and clears stays on the worker.
    SetArchiveOption(1);
    ClearArchiveOptions();
    SetExtractSink(nullptr);
  });
  // The join comes before the flags are read: it ends the worker's writes to them and makes sure
  // its clearing calls have run before this thread looks at its own unit.
  worker.join();
  EXPECT_FALSE(option_there) << "a new thread's unit has no options";
  EXPECT_FALSE(sink_there) << "a new thread's unit has no sink";
  EXPECT_TRUE(ArchiveOptionSet(kStripDirectories)) << "cleared by another thread";
  EXPECT_TRUE(ExtractSinkSet()) << "cleared by another thread";

  ResetArchiveUnit();
  EXPECT_FALSE(ArchiveOptionSet(kStripDirectories)) << "a reset unit keeps no options";
  EXPECT_FALSE(ExtractSinkSet()) << "a reset unit keeps no sink";
}

// A payload behind other bytes is opened where it begins, and its walk
// starts again there when rewound.
TEST_F(ArchiveAccess, AnArchiveOpenedAtItsStartIsWalkedFromThereAndRewound) {
  const std::vector<std::uint8_t> chain = Entries(3).Finish();
  // The filler is zeros, and a zero byte is also what ends a chain. The open at 150 below
  // therefore finds a zero under its start and must still be refused.
  std::vector<std::uint8_t> bytes(300, 0);  // a program image, as it were
  bytes.insert(bytes.end(), chain.begin(), chain.end());
  Write(bytes);
  OpenArchiveAt("C:\\TOPIC.KLP", 300);
  ASSERT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(Archive().first_entry_offset, 300u);
  EXPECT_EQ(Walk(), 3);
  // Walk sets the position itself, so the effect of RewindArchive is checked before the second
  // walk.
  RewindArchive();
  EXPECT_EQ(Archive().read_position, 300u);
  EXPECT_EQ(Walk(), 3);
  CloseArchive();

  // A start where neither an entry nor the end of an empty archive stands is refused.
  OpenArchiveAt("C:\\TOPIC.KLP", 150);
  EXPECT_EQ(ArchiveStatus(), kNotAnArchive);
  CloseArchive();
  OpenArchiveAt("C:\\MISSING.KLP", 300);
  EXPECT_EQ(ArchiveStatus(), kFileNotFound);
  EXPECT_FALSE(ArchiveIsOpen());
}

TEST_F(ArchiveAccess, AnArchiveHandedToAnotherThreadIsWalkedThereAndEachThreadKeepsItsOwnStatus) {
  Write(Entries(3).Finish());
  Write(Entries(5).Finish(), "other.klp");
  OpenArchive("C:\\TOPIC.KLP", dos::OpenMode::kRead);
  ASSERT_EQ(ArchiveStatus(), kOk);
  // Moves the open archive out of this thread's unit into a handle, the form in which it can pass
  // to another thread.
  ArchiveHandle handed = ReleaseArchive();
  EXPECT_FALSE(ArchiveIsOpen()) << "the unit this thread had is left reset";
  EXPECT_TRUE(handed.IsOpen());

  // Walk never returns -1, so this value left over would show that the worker did not get that
  // far.
  int walked_there = -1;
  StatusCode status_there = kOk;
  bool open_there_at_start = true;
  // The lambda takes its variables by reference, so this thread leaves handed and the results
  // alone until join.
  std::thread worker([&] {
    open_there_at_start = ArchiveIsOpen();
    AdoptArchive(std::move(handed));
    walked_there = Walk();
    status_there = ArchiveStatus();
    // Set after status_there is taken. The final check in this thread expects kOk, which would
    // fail if the status were shared.
    ArchiveStatus() = kBadArchiveHeader;  // seen by this thread alone
    ResetArchiveUnit();
  });
  // Meanwhile this thread works on an archive of its own.
  OpenArchive("C:\\OTHER.KLP", dos::OpenMode::kRead);
  ASSERT_EQ(ArchiveStatus(), kOk);
  const int walked_here = Walk();
  worker.join();

  EXPECT_FALSE(open_there_at_start) << "a new thread's unit holds no archive";
  EXPECT_EQ(walked_there, 3);
  EXPECT_EQ(status_there, kOk);
  EXPECT_EQ(walked_here, 5);
  EXPECT_EQ(ArchiveStatus(), kOk);
  EXPECT_EQ(Archive().archive_name, "C:\\OTHER.KLP");
}

TEST_F(ArchiveAccess, SeekRelativeMovesFromTheCurrentPosition) {
  Write(ToBytes("0123456789"));
  dos::File f;
  ASSERT_EQ(f.Open("C:\\TOPIC.KLP", dos::OpenMode::kRead), kOk);
  ASSERT_EQ(f.Seek(6, dos::SeekOrigin::kStart), kOk);
  // From position 6, -4 leads to 2, where the digit is '2'. Reading it moves on to 3, so the seek
  // by -100 would end before the start of the file and has to fail.
  EXPECT_EQ(SeekRelative(f, -4), kOk);
  char c = 0;
  ASSERT_EQ(f.ReadExact(&c, 1), kOk);
  EXPECT_EQ(c, '2');
  EXPECT_NE(SeekRelative(f, -100), kOk);
}

}  // namespace
}  // namespace kelp
