// The text buffer: extraction into the block, the end mark, the measuring
// of length and lines, the save, and the fault of a cut text.
#include "driver/text_buffer.h"

#include <gtest/gtest.h>

#include "driver/driver_fixture.h"

namespace kelp::testing {
namespace {

class TextBufferTest : public DriverTest {
 protected:
  // Extracts the one payload entry holding data into the program's buffer.
  void ExtractText(const std::string& data) {
    ClearList(PayloadList());
    LoadPayloadList({{"T.PAS", "CRC.KLP", "text", 1, data}});
    OpenArchive(Update().payload_file, dos::OpenMode::kRead);
    ASSERT_EQ(ArchiveStatus(), kOk);
    ExtractToTextBuffer(*PayloadList().first);
    CloseArchive();
  }
  // The header of a payload entry holding data, as the run sees it before extracting.
  EntryHeader PayloadNodeFor(const std::string& data) {
    ClearList(PayloadList());
    LoadPayloadList({{"T.PAS", "CRC.KLP", "text", 1, data}});
    return PayloadList().first->header;
  }
  std::string BufferText() const {
    const TextBuffer& b = ProgramTextBuffer();
    return std::string(reinterpret_cast<const char*>(b.text), b.length);
  }
  std::string Saved(const std::string& host_name) const { return drive_.ReadFile(host_name); }
};

TEST_F(TextBufferTest, ExtractedTextsGetOneEndMarkAndAreSavedAsTheyStand) {
  struct Case {
    const char* what;
    std::string data;
    std::string saved;
    int lines;
  };
  const Case cases[] = {
      {"empty entry", "", "\x1a", 1},
      {"text with its end mark", "a\r\nb\r\n\x1a", "a\r\nb\r\n\x1a", 3},
      {"text without an end mark", "a\r\nb", "a\r\nb\x1a", 2},
      // A Ctrl-Z inside is the text's own byte: the text is kept whole.
      {"end mark in the middle is kept with the rest",
       std::string("ab\r\ncd\x1a"
                   "ef\r\ngh",
                   13),
       std::string("ab\r\ncd\x1a"
                   "ef\r\ngh\x1a",
                   14),
       3},
      {"end mark first is kept with the rest",
       std::string("\x1a"
                   "abc",
                   4),
       std::string("\x1a"
                   "abc\x1a",
                   5),
       1},
      {"end marks inside and at the end", std::string("a\x1a\x1a\r\nb\x1a", 7),
       std::string("a\x1a\x1a\r\nb\x1a", 7), 2},
      {"lone CR and lone LF start no line", "a\rb\nc\n\rd\r\n", "a\rb\nc\n\rd\r\n\x1a", 2},
  };
  for (const Case& c : cases) {
    ExtractText(c.data);
    EXPECT_EQ(BufferText(), c.saved) << c.what;
    EXPECT_EQ(ProgramTextBuffer().lines, c.lines) << c.what;
    EXPECT_EQ(ProgramTextBuffer().capacity, 64000) << c.what;
    ASSERT_EQ(SaveTextBuffer(ProgramTextBuffer(), "SAVED.PAS", false), kSaveOk) << c.what;
    EXPECT_EQ(Saved("SAVED.PAS"), c.saved) << c.what;
    EXPECT_EQ(ProgramTextBuffer().modified, 0) << c.what;
  }
}

TEST_F(TextBufferTest, SetupMeasuresTheBlockItIsGiven) {
  struct Case {
    std::string block;
    int length;
    int lines;
  };
  const Case cases[] = {
      {std::string(8, '\0'), 1, 1},  // no mark: an empty text
      {"abcdefgh", 1, 1},            // no mark within the capacity
      {"\r\n\r\n\x1a...", 5, 3},
      {"\r\r\n\n\x1a", 5, 2},
      {std::string("x\r\n\x1a\r\n", 6), 4, 2},  // pairs behind the mark do not count
  };
  for (const Case& c : cases) {
    std::string bytes = c.block;
    TextBuffer b;
    SetupTextBuffer(b, TextViewSettings{}, static_cast<std::uint16_t>(bytes.size()),
                    reinterpret_cast<std::uint8_t*>(bytes.data()));
    EXPECT_EQ(b.length, c.length) << c.block;
    EXPECT_EQ(b.lines, c.lines) << c.block;
    EXPECT_EQ(bytes[0] == '\x1a', c.length == 1) << c.block;
    EXPECT_EQ(b.cursor_row, 1);
    EXPECT_EQ(b.top_line, 1);
  }
}

TEST_F(TextBufferTest, TextOfBlockSizeLessOneKeepsEveryByteAndEndsInTheLastByte) {
  StartEnvironment(4096);
  std::string data(4095, 'x');
  for (std::size_t i = 100; i < data.size(); i += 100) data[i - 1] = '\r', data[i] = '\n';
  ExtractText(data);
  EXPECT_FALSE(TextBlockCut());
  ASSERT_EQ(ProgramTextBuffer().length, 4096);
  EXPECT_EQ(BufferText(), data + "\x1a");
  EXPECT_EQ(TextBlock()[4095], 0x1A);
}

// A text that ends with its own end mark and fills the block: the mark
// falls on the block's last byte, so nothing of the text is lost and the
// entry installs byte for byte.
TEST_F(TextBufferTest, TextFillingTheBlockWithItsOwnEndMarkIsKeptWhole) {
  StartEnvironment(4096);
  const std::string data = std::string(4095, 'z') + "\x1a";
  EXPECT_TRUE(FitsTextBlock(PayloadNodeFor(data)));
  ExtractText(data);
  EXPECT_FALSE(TextBlockCut());
  ASSERT_EQ(ProgramTextBuffer().length, 4096);
  EXPECT_EQ(BufferText(), data);
  ASSERT_EQ(SaveTextBuffer(ProgramTextBuffer(), "FULL.PAS", false), kSaveOk);
  EXPECT_EQ(Saved("FULL.PAS"), data);
}

TEST_F(TextBufferTest, AppendDropsWhatGoesBeyondTheBlockAndKeepsTheLastByteFree) {
  StartEnvironment(10);
  ResetTextBlock();
  const std::uint8_t data[] = "0123456789abcdef";
  AppendToTextBlock(data, 4);
  AppendToTextBlock(data + 4, 4);
  EXPECT_FALSE(TextBlockCut());
  AppendToTextBlock(data + 8, 4);
  EXPECT_TRUE(TextBlockCut());
  AppendToTextBlock(data + 12, 4);
  EXPECT_EQ(TextBlockFill(), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TextBlock()), 10),
            std::string("012345678\0", 10));
}

TEST_F(TextBufferTest, SaveReportsWhatFailed) {
  ExtractText("abc");
  EXPECT_EQ(SaveTextBuffer(ProgramTextBuffer(), "NODIR\\X.PAS", false), kSaveCreateFailed);
  EXPECT_EQ(ProgramTextBuffer().save_status, kPathNotFound);
  dos::InjectWriteFailureEvery(1);
  EXPECT_EQ(SaveTextBuffer(ProgramTextBuffer(), "X.PAS", false), kSaveWriteFailed);
  EXPECT_EQ(ProgramTextBuffer().save_status, kDiskWriteError);
  dos::InjectWriteFailureEvery(0);
}

TEST_F(TextBufferTest, SaveWithBackupRenamesTheOldFile) {
  drive_.WriteFile("X.PAS", "old");
  drive_.WriteFile("X.BAK", "older");
  ExtractText("new");
  ASSERT_EQ(SaveTextBuffer(ProgramTextBuffer(), "X.PAS", true), kSaveOk);
  EXPECT_EQ(Saved("X.PAS"), "new\x1a");
  EXPECT_EQ(Saved("X.BAK"), "old");
}

// Fault: a text longer than the block was cut and installed under the key
// of the whole text.
TEST_F(TextBufferTest, TextLongerThanTheBlockStopsNamingTheEntry) {
  StartEnvironment(4096);
  SetFatalStopToStandardError(true);
  EXPECT_EXIT(
      {
        ExtractText(std::string(4096, 'y'));
        std::fprintf(stderr, "extracted %d\n", ProgramTextBuffer().length);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : T\\.PAS of CRC\\.KLP is too long to install\n");
}

// The texts the run decoded ahead go into the buffer, and are packed, as the
// bytes their extraction and save give.
TEST_F(TextBufferTest, TextGivenAsDecodedIsBufferedAndSavedAsItsExtraction) {
  StartEnvironment(4096);
  struct Case {
    const char* what;
    std::string data;
  };
  std::string long_lines(4095, 'x');
  for (std::size_t i = 100; i < long_lines.size(); i += 100)
    long_lines[i - 1] = '\r', long_lines[i] = '\n';
  const Case cases[] = {
      {"empty entry", ""},
      {"text with its end mark", "a\r\nb\r\n\x1a"},
      {"text without an end mark", "a\r\nb"},
      {"Ctrl-Z in the middle", std::string("ab\r\ncd\x1a"
                                           "ef\r\ngh",
                                           13)},
      {"Ctrl-Z first", std::string("\x1a"
                                   "abc",
                                   4)},
      {"block size less one", long_lines},
      {"block size with its own end mark", std::string(4095, 'z') + "\x1a"},
      {"block size with a Ctrl-Z before the end",
       std::string(4000, 'q') + "\x1a" + std::string(94, 'r')},
  };
  for (const Case& c : cases) {
    ExtractText(c.data);
    ASSERT_EQ(SaveTextBuffer(ProgramTextBuffer(), "EXTRACT.PAS", false), kSaveOk) << c.what;
    const int lines = ProgramTextBuffer().lines;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.data.data());
    TextToTextBuffer(*PayloadList().first, {bytes, c.data.size()});
    ASSERT_EQ(SaveTextBuffer(ProgramTextBuffer(), "GIVEN.PAS", false), kSaveOk) << c.what;
    EXPECT_EQ(Saved("GIVEN.PAS"), Saved("EXTRACT.PAS")) << c.what;
    EXPECT_EQ(ProgramTextBuffer().lines, lines) << c.what;
    const std::vector<std::uint8_t> saved = TextAsSaved({bytes, c.data.size()}, TextBlockSize());
    EXPECT_EQ(std::string(saved.begin(), saved.end()), Saved("EXTRACT.PAS")) << c.what;
  }
}

TEST_F(TextBufferTest, TextGivenLongerThanTheBlockStopsNamingTheEntry) {
  StartEnvironment(4096);
  SetFatalStopToStandardError(true);
  const std::string data(4096, 'y');
  EXPECT_EXIT(
      {
        LoadPayloadList({{"T.PAS", "CRC.KLP", "text", 1, data}});
        TextToTextBuffer(*PayloadList().first,
                         {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^ERROR : T\\.PAS of CRC\\.KLP is too long to install\n");
}

}  // namespace
}  // namespace kelp::testing
