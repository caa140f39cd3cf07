// The state of each topic archive and the places of a search, reached
// without a program.
#include "catalogue/topic_archives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/codec_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using codec_testing::ArchiveBuilder;
using codec_testing::Bytes;
using codec_testing::EntrySpec;
using codec_testing::RewriteHeader;
using codec_testing::ToBytes;
using codec_testing::ToString;

TEST(TopicArchives, EachArchiveIsWholeDamagedOrForeignWithItsReason) {
  testing::TempDrive drive;
  ArchiveBuilder b;
  EntrySpec e;
  // These are 7 bytes, which the size of 99 set in the header further down contradicts.
  e.data = ToBytes("text\r\n\x1a");
  e.method = '0';
  b.Add(e);
  const Bytes whole = b.Finish("WHOLE");
  // The change is made in a copy because the whole archive is still needed for its own row and for
  // the cut one.
  Bytes misshapen = whole;
  RewriteHeader(misshapen, b.entries()[0], [](EntryHeader& h) { h.SetUnpackedSize(99); });
  struct Case {
    const char* name;
    std::string bytes;
    TopicState state;
    const char* reason;  // a part of it
    bool titled;
  };
  // Damage does not decide whether there is a title: the archive cut by 10 bytes has none, while
  // the one with a wrong size keeps its own. An archive without entries is still whole.
  const Case cases[] = {
      {"WHOLE.KLP", ToString(whole), TopicState::kWhole, "", true},
      {"EMPTY.KLP", ToString(ArchiveBuilder().Finish("NOTHING")), TopicState::kWhole, "", true},
      {"CUT.KLP", ToString(Bytes(whole.begin(), whole.end() - 10)), TopicState::kDamaged,
       "behind the terminator", false},
      {"SHAPE.KLP", ToString(misshapen), TopicState::kDamaged, "sizes differ", true},
      // One cause, one wording: the words search and test give it.
      {"TEXT.KLP", "a text file that took the extension", TopicState::kForeign, "Not an LZH file",
       false},
  };
  for (const Case& c : cases) drive.WriteFile(std::string("kelp/") + c.name, c.bytes);
  // This file has no row among the cases, so the count below holds only if the listing leaves it
  // out.
  drive.WriteFile("kelp/notes.txt", "no archive");
  const std::vector<std::string> archives = TopicArchivesOf(drive.Host("kelp").string());
  ASSERT_EQ(archives.size(), std::size(cases));
  for (const Case& c : cases) {
    const TopicArchive t = ExamineTopicArchive(drive.Host(std::string("kelp/") + c.name).string());
    EXPECT_EQ(t.state, c.state) << c.name;
    // An empty piece is found in any text, so the rows of whole archives set no condition on the
    // reason.
    EXPECT_NE(t.reason.find(c.reason), std::string::npos) << c.name << ": " << t.reason;
    EXPECT_EQ(t.titled(), c.titled) << c.name;
    // A damaged archive still counts as one of the collection; only a foreign file does not.
    EXPECT_EQ(t.counted(), c.state != TopicState::kForeign) << c.name;
  }
}

TEST(TopicArchives, APlaceIsADirectoryOrAnArchiveNamedAsOneNeverAnotherFile) {
  testing::TempDrive drive;
  drive.WriteFile("kelp/A.KLP", ToString(ArchiveBuilder().Finish()));
  drive.WriteFile("b.lzh", "x");
  drive.WriteFile("md5", "a file named like a term");
  drive.WriteFile("kelp9708", "an update program");
  // The owner's execute bit is what sets this file apart from "md5", which also has no extension
  // and is no place.
  std::filesystem::permissions(drive.Host("kelp9708"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  drive.WriteFile("empty/notes.txt", "x");
  struct Case {
    std::string word;
    bool place;
  };
  // For an archive the name and its existence are enough: "b.lzh" holds a single "x" and is a
  // place, while "missing.klp" has the right extension but is not there.
  const Case cases[] = {{drive.Host("kelp").string(), true},      {drive.Host("kelp/A.KLP").string(), true},
                        {drive.Host("b.lzh").string(), true},     {drive.Host("md5").string(), false},
                        {drive.Host("missing.klp").string(), false}, {"sort", false},
                        {drive.Host("kelp9708").string(), true}};
  for (const Case& c : cases) EXPECT_EQ(IsSearchPlace(c.word), c.place) << c.word;
  // A directory without archives adds nothing to the result and is handed back here, so that a
  // caller can name it.
  std::vector<std::string> empty;
  const std::vector<std::string> archives = ArchivesOfPlaces(
      {drive.Host("b.lzh").string(), drive.Host("kelp").string(), drive.Host("empty").string()},
      &empty);
  // The file given by name is taken as it is, and the directory is replaced by the archive in it.
  EXPECT_EQ(archives, (std::vector<std::string>{drive.Host("b.lzh").string(),
                                                 drive.Host("kelp/A.KLP").string()}));
  EXPECT_EQ(empty, std::vector<std::string>{drive.Host("empty").string()});
}

}  // namespace
}  // namespace kelp
