// Damage that a walk of the chain passes over: bytes before the first entry,
// a cut or oversized archive header, headers whose sizes disagree. "test"
// reports it and exits 1; a write command refuses what it would lose.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/rewrite_fixture.h"
#include "tools/tool_fixture.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveHeaderBytes;
using testing::EntryBytes;
using testing::FixtureEntry;
using testing::NumberedEntries;
using testing::StoredHeader;
using tool_testing::ReadFile;
using tool_testing::Tool;
using tool_testing::ToolRun;
using tool_testing::ToolWriteTest;

// The disk bytes of a header record and its data.
std::string Bytes(const EntryHeader& h, const std::string& data) {
  // On disk the two CRC bytes follow the header, whose length varies, while in memory they have a
  // fixed place. They are therefore appended separately. The length comes from the header's own
  // size field, so a case that falsifies the field also changes how much is copied here.
  std::string out(reinterpret_cast<const char*>(h.bytes.data()), h.HeaderSize());
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc]));
  out.push_back(static_cast<char>(h.bytes[entry_field::kDataCrc + 1]));
  return out + data;
}

std::string Title() {
  return "DAMAGE";
}

struct DamageCase {
  const char* what;
  // A function, so the archive is built when its test runs and not while the suite is being
  // registered during static initialization.
  std::function<std::string()> bytes;
  int code;             // of "test"
  const char* message;  // in its output
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failure would print the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ToolWriteTest.
class ToolDamageTest : public ToolWriteTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ToolDamageTest, TestReportsIt) {
  Write("d.klp", GetParam().bytes());
  ToolRun r = Tool({"test", Path("d.klp")});
  EXPECT_EQ(r.code, GetParam().code) << r.out;
  EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolDamageTest,
    ::testing::Values(
        DamageCase{"bytes before the first entry",
                   [] {
                     // ArchiveBytes takes the title by address, so it needs a named string.
                     std::string t = Title();
                     return std::string(40, 'J') + ArchiveBytes(NumberedEntries(2), &t);
                   },
                   1, "40 bytes before the first entry"},
        DamageCase{"a first header whose method bytes are damaged",
                   [] {
                     std::string t = Title();
                     std::string b = ArchiveBytes(NumberedEntries(3), &t);
                     b[2] = 'x';  // the search then finds the second entry
                     return b;
                   },
                   1, "bytes before the first entry"},
        DamageCase{"a stored count that differs, a warning only",
                   [] {
                     // The archive is built without a title and the header appended by hand, which
                     // lets its count say 5 where two entries exist. The entries themselves are
                     // intact, hence exit code 0.
                     std::string b = ArchiveBytes(NumberedEntries(2));
                     return b + ArchiveHeaderBytes("DAMAGE", 5);
                   },
                   0, "the archive header says 5 entries, 2 were found"},
        DamageCase{"a partial archive header",
                   [] {
                     // Too short to be an archive header, so the 50 bytes are reported as plain
                     // leftovers.
                     return ArchiveBytes(NumberedEntries(2)) +
                            ArchiveHeaderBytes("DAMAGE", 2).substr(0, 50);
                   },
                   1, "50 bytes behind the terminator"},
        DamageCase{"one byte behind the terminator",
                   [] { return ArchiveBytes(NumberedEntries(2)) + "x"; }, 1,
                   "1 byte behind the terminator"},
        DamageCase{"a header size that is not 187 and the name length",
                   [] {
                     FixtureEntry e = NumberedEntries(1)[0];
                     EntryHeader h = StoredHeader(e);
                     h.SetHeaderSize(static_cast<std::uint8_t>(h.HeaderSize() + 3));
                     // Renewed after the change, so that the header passes its checksum and the
                     // wrong size is what "test" has to find. The stored-entry case below does the
                     // same.
                     h.SetChecksum(HeaderChecksum(h));
                     // With a true size of n the field now says n + 3, so Bytes copies three bytes
                     // too many; erasing three at n puts the CRC and data back directly behind the
                     // real header.
                     std::string bytes = Bytes(h, e.data);
                     // The walk follows the name length, so it stays in step.
                     bytes.erase(h.HeaderSize() - 3, 3);
                     return bytes + EntryBytes(NumberedEntries(1, 2)[0]) + std::string(1, '\0');
                   },
                   1, "header size"},
        DamageCase{"a stored entry whose sizes differ",
                   [] {
                     FixtureEntry e = NumberedEntries(1)[0];
                     EntryHeader h = StoredHeader(e);
                     // Stored data is not compressed, so both sizes should be equal. The packed
                     // size stays true, so the walk still reaches the terminator, and the data
                     // still fits its CRC; the two sizes are all that disagree.
                     h.SetUnpackedSize(h.PackedSize() + 7);
                     h.SetChecksum(HeaderChecksum(h));
                     return Bytes(h, e.data) + std::string(1, '\0');
                   },
                   1, "stored entry whose sizes differ"}));

TEST_F(ToolWriteTest, WriteCommandsRefuseToDropBytesBeforeTheFirstEntry) {
  std::string title = "LEAD";
  const std::string bytes = std::string(40, 'J') + ArchiveBytes(NumberedEntries(2), &title);
  Write("src/0009.PAS", "nine");
  // One call of each command that rewrites the archive. Each would be valid on the same archive
  // without the 40 leading bytes, so the refusal is due to them alone.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"add", Path("d.klp"), Path("src/0009.PAS")},
        {"delete", Path("d.klp"), "0001.PAS"},
        {"title", Path("d.klp"), "NEW"}}) {
    // Written anew for each command, so that one which wrongly changed the file cannot affect the
    // next.
    Write("d.klp", bytes);
    ToolRun r = Tool(args);
    EXPECT_EQ(r.code, 1) << args[0] << ": " << r.out;
    EXPECT_NE(r.out.find("40 bytes before the first entry would be lost"), std::string::npos)
        << args[0] << ": " << r.out;
    // Refusing is not enough: the file must be the same byte for byte, leading bytes included.
    EXPECT_EQ(ReadFile(Path("d.klp")), bytes) << args[0];
  }
  // Showing the title changes nothing and loses nothing.
  EXPECT_EQ(Tool({"title", Path("d.klp")}).out, "LEAD\n");
}

}  // namespace
}  // namespace kelp
