// What kelp-archive add stores and delete removes: exactly the files and
// entries named, the bytes that were packed, and nothing a wildcard the user
// never wrote would reach.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kelp {
namespace {

using tool_testing::EntryNames;
using tool_testing::ReadFile;
using tool_testing::Tool;
using tool_testing::ToolRun;
using tool_testing::ToolWriteTest;
namespace fs = std::filesystem;

// Runs add, delete, print and list on archives in a temporary directory and checks which host file
// or entry a given name reaches. The tests use names that are easily confused, differing in case
// or by a missing extension, and contents that tell which file was taken. Results are read back
// through the program or compared as raw archive bytes, so a refused command must leave the file
// identical.
TEST_F(ToolWriteTest, AddStoresTheHostFileItWasGivenAndKeysItsOwnBytes) {
  // Two host files whose names differ only in case.
  Write("src/a.txt", "123456789");
  // Needs a file system that tells case apart; elsewhere this would overwrite the first file. Both
  // are looked up as A.TXT in the archive, so only the bytes show which one was stored.
  Write("src/A.TXT", "the other file");
  for (const char* given : {"src/a.txt", "src/A.TXT"}) {
    SCOPED_TRACE(given);
    // Starts without an archive, so the A.TXT printed below cannot be the one from the round
    // before.
    fs::remove(dir_ / "k.klp");
    ToolRun add = Tool({"add", Path("k.klp"), Path(given), "--key", "auto"});
    ASSERT_EQ(add.code, 0) << add.out;
    ToolRun print = Tool({"print", Path("k.klp"), "A.TXT"});
    EXPECT_EQ(print.out, ReadFile(dir_ / given));
    ToolRun list = Tool({"list", Path("k.klp"), "--json"});
    if (std::string(given) == "src/a.txt") {
      // CRC-32 of "123456789" without the final inversion.
      EXPECT_NE(list.out.find("\"entry_key_hex\":\"340BC6D9\""), std::string::npos) << list.out;
    } else {
      EXPECT_EQ(list.out.find("\"entry_key_hex\":\"340BC6D9\""), std::string::npos) << list.out;
    }
  }
}

TEST_F(ToolWriteTest, PlainNamesMeanExactlyThatFileOrEntryAndWildcardsOnlyWhereWritten) {
  for (const char* f : {"README", "README.TXT", "README.BAK", "0001.PAS", "0001.PA", "0002.PAS"})
    Write(std::string("src/") + f, std::string("bytes of ") + f);
  ToolRun add = Tool({"add", Path("a.klp"), Path("src/README.TXT"), Path("src/0001.PAS")});
  ASSERT_EQ(add.code, 0) << add.out;
  // The expected names are in name order, not in the order of the arguments. README and 0001.PA
  // lie beside the added files and must not come along.
  EXPECT_EQ(EntryNames(Path("a.klp")), (std::vector<std::string>{"0001.PAS", "README.TXT"}));
  ASSERT_EQ(Tool({"add", Path("a.klp"), Path("src/README"), Path("src/README.BAK"),
                  Path("src/0001.PA"), Path("src/0002.PAS")})
                .code,
            0);
  struct Step {
    const char* name;
    std::vector<std::string> left;
  };
  // The steps work on one archive in turn, so their order matters: each list is what remains after
  // that step and those before it. The final pattern takes 0001.PAS and 0002.PAS together.
  const Step steps[] = {
      {"README", {"0001.PA", "0001.PAS", "0002.PAS", "README.BAK", "README.TXT"}},
      {"0001.PA", {"0001.PAS", "0002.PAS", "README.BAK", "README.TXT"}},
      {"readme.txt", {"0001.PAS", "0002.PAS", "README.BAK"}},
      {"000?.PAS", {"README.BAK"}},
  };
  for (const Step& s : steps) {
    ToolRun del = Tool({"delete", Path("a.klp"), s.name});
    EXPECT_EQ(del.code, 0) << s.name << ": " << del.out;
    std::vector<std::string> names = EntryNames(Path("a.klp"));
    EXPECT_EQ(names, s.left) << "after delete " << s.name;
  }
  ToolRun none = Tool({"delete", Path("a.klp"), "README"});
  EXPECT_EQ(none.code, 1) << "README. is gone and README.BAK is not README";
  EXPECT_EQ(EntryNames(Path("a.klp")), std::vector<std::string>{"README.BAK"});
}

TEST_F(ToolWriteTest, FileTheFormatCannotHoldIsRefusedAndChangesNothing) {
  Write("src/0001.PAS", "one");
  ASSERT_EQ(Tool({"add", Path("a.klp"), Path("src/0001.PAS")}).code, 0);
  std::string before = ReadFile(dir_ / "a.klp");
  // A sparse file of exactly 4 GiB: its size does not fit the entry's 32 bits.
  int fd = open(Path("src/HUGE.PAS").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 0x100000000 is 4294967296, one more than 32 bits can hold; cut to 32 bits it would read as 0,
  // an empty file.
  ASSERT_EQ(ftruncate(fd, 0x100000000LL), 0);
  close(fd);
  ToolRun add = Tool({"add", Path("a.klp"), Path("src/HUGE.PAS")});
  EXPECT_EQ(add.code, 1);
  EXPECT_NE(add.out.find("4 GiB"), std::string::npos) << add.out;
  EXPECT_EQ(ReadFile(dir_ / "a.klp"), before);
  fs::remove(Path("src/HUGE.PAS"));
}

}  // namespace
}  // namespace kelp
