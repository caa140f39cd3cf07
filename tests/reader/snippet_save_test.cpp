/*
 * Saves snippets into an OUT directory on the test drive and then looks at what the disk holds.
 * The tests follow the decisions of a save in turn: which name to use, whether to ask before
 * replacing a file, and when to refuse outright. Each refusal is checked by its outcome and by the
 * files left untouched.
 */
#include "reader/snippet_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "reader_fixture.h"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

class SnippetSaveTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    fs::create_directories(drive_.Host("OUT"));
  }
  // Saves under the fixed name 0007.PAS and gives the same answer to every question. The count
  // behind asked is added to, not reset, so it runs on over several calls.
  SaveOutcome Save(const std::string& bytes, bool answer, int* asked = nullptr) {
    const std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
    return SaveSnippet(PathText("C:\\OUT"), PathText("0007.PAS"), b, [=](const PathText&) {
      if (asked != nullptr) ++*asked;
      return answer;
    });
  }
};

TEST_F(SnippetSaveTest, TheNameIsTheEntrysWithTheTextExtension) {
  EntryHeader h;
  const struct {
    const char* name;
    const char* ext;
    const char* saved;
  } cases[] = {{"0007.PAS", "PAS", "0007.PAS"},
               {"0007.PAS", "TXT", "0007.TXT"},
               {"README", "PAS", "README.PAS"},
               {"0007.PAS", "", "0007.PAS"},
               {"A.B.C", "PAS", "A.B.PAS"}};
  // Only the last extension is exchanged, so A.B.C becomes A.B.PAS; an empty extension leaves the
  // name as it is.
  for (const auto& c : cases) {
    h.SetName(c.name);
    EXPECT_EQ(SaveName(h, c.ext).str(), c.saved) << c.name << " " << c.ext;
  }
}

TEST_F(SnippetSaveTest, WritesTheStoredBytesAsTheyAre) {
  // Control codes, a high byte and the end mark must all reach the disk. The blank after \xb0 also
  // ends the hex escape, which would otherwise take in the e of "end".
  const std::string bytes = "program X;\r\n\x01\x1b\xb0 end.\r\n\x1a";
  int asked = 0;
  const SaveOutcome out = Save(bytes, true, &asked);
  EXPECT_TRUE(out.saved) << out.message.str();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(drive_.ReadFile("OUT/0007.PAS"), bytes);
  EXPECT_EQ(out.path.str(), "C:\\OUT\\0007.PAS");
}

TEST_F(SnippetSaveTest, AFileThereIsReplacedOnlyWhenTheUserSaysSo) {
  drive_.WriteFile("OUT/0007.PAS", "old text");
  int asked = 0;
  SaveOutcome out = Save("new text", false, &asked);
  EXPECT_FALSE(out.saved);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(drive_.ReadFile("OUT/0007.PAS"), "old text");

  out = Save("new text", true, &asked);
  EXPECT_TRUE(out.saved) << out.message.str();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(drive_.ReadFile("OUT/0007.PAS"), "new text");
  // Nothing of the replacement is left behind.
  std::size_t files = 0;
  // Counting every entry of the directory shows up a leftover temporary file, whatever its name.
  for (const auto& e : fs::directory_iterator(drive_.Host("OUT"))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(SnippetSaveTest, ALinkUnderTheNameIsRefusedAndWhatItPointsAtIsUntouched) {
  drive_.WriteFile("ELSEWHERE/TARGET", "precious");
  for (bool answer : {true, false}) {
    // Removing a link removes the link itself and not its target; in the first pass there is
    // nothing to remove, which is no error.
    fs::remove(drive_.Host("OUT/0007.PAS"));
    fs::create_symlink(drive_.Host("ELSEWHERE/TARGET"), drive_.Host("OUT/0007.PAS"));
    int asked = 0;
    const SaveOutcome out = Save("overwritten?", answer, &asked);
    EXPECT_FALSE(out.saved);
    // The refusal comes before the question, so not even a yes can write through the link.
    EXPECT_EQ(asked, 0);
    EXPECT_NE(out.message.find("link"), Text::npos) << out.message.str();
    EXPECT_EQ(drive_.ReadFile("ELSEWHERE/TARGET"), "precious");
    EXPECT_TRUE(fs::is_symlink(drive_.Host("OUT/0007.PAS")));
  }
  // A link to nowhere is refused as well, and makes no file where it points.
  fs::remove(drive_.Host("OUT/0007.PAS"));
  fs::create_symlink(drive_.Host("ELSEWHERE/NEW"), drive_.Host("OUT/0007.PAS"));
  EXPECT_FALSE(Save("x", true).saved);
  EXPECT_FALSE(fs::exists(drive_.Host("ELSEWHERE/NEW")));
}

TEST_F(SnippetSaveTest, AMissingDirectoryOrADirectoryUnderTheNameWritesNothing) {
  const std::vector<std::uint8_t> b = {'x'};
  // No question is passed, as the save must end at the missing directory before it needs one.
  SaveOutcome out = SaveSnippet(PathText("C:\\NOWHERE"), PathText("0007.PAS"), b, nullptr);
  EXPECT_FALSE(out.saved);
  EXPECT_NE(out.message.find("No such directory"), Text::npos);
  fs::create_directories(drive_.Host("OUT/0007.PAS"));
  // The answer yes does not help: a directory under the name is not replaced.
  out = Save("x", true);
  EXPECT_FALSE(out.saved);
  EXPECT_TRUE(fs::is_directory(drive_.Host("OUT/0007.PAS")));
}

}  // namespace
}  // namespace kelp::testing
