// The terminal kit on a pseudo-terminal: keys written to the master side
// arrive as key words, and only changed cells are sent back.
#include "platform/terminal_kit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cp437.h"

namespace kelp {
namespace {

// A pseudo-terminal whose slave end the kit opens as its screen and keyboard. A background thread
// drains the master end into output_, so bytes sent by the kit don't pile up in the terminal's
// buffer while a test is busy elsewhere.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the test process from acquiring the pseudo-terminal as its controlling
    // terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // An early return leaves slave_ at -1 and reader_ not started. ok() then answers false, and
    // the destructor copes through its joinable and descriptor checks.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        // The 20 ms timeout bounds how long the thread can sleep before it looks at stop_ again,
        // so the join in the destructor is short.
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  // The thread is joined before the descriptors are closed, because its loop still polls and reads
  // master_ until then.
  ~PseudoTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  // A failed ASSERT leaves only this function: the calling test goes on, but is marked as failed.
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the terminal received so far, and forgets it.
  std::string TakeOutput() {
    // The pause gives the reader thread time to collect what the kit has just sent. Without it a
    // test could look before the bytes have crossed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(output_, {});
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

// Gives each test its own pseudo-terminal and kit. pty_ is declared before kit_ and TearDown
// destroys the kit first, so the kit closes while its descriptors are still open.
class TerminalKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    TerminalOptions options;
    options.in_fd = options.out_fd = pty_.slave();
    options.term = "xterm-256color";
    options.install_signals = false;
    // Stale input goes in before Open, so KeysTypedBeforeTheStartAreDiscarded has something to
    // find if the kit fails to drop it. The other tests would then read these characters as their
    // first keys.
    pty_.Type("typed before the start");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string error;
    kit_ = TerminalKit::Open(options, &error);
    ASSERT_NE(kit_, nullptr) << error;
    // Drops what the kit sent while starting, so that later calls return only the output a test
    // caused.
    pty_.TakeOutput();
  }
  void TearDown() override { kit_.reset(); }

  // Waits (bounded) for the next key word.
  std::uint16_t NextKey() {
    // PollKey with true takes the key out of the queue, with false it only looks. Idle runs
    // between tries, and 0xFFFF stands for no key after 200 rounds.
    std::uint16_t word = 0;
    for (int i = 0; i < 200; ++i) {
      if (kit_->PollKey(&word, true)) return word;
      kit_->Idle();
    }
    return 0xFFFF;
  }

  PseudoTerminal pty_;
  std::unique_ptr<TerminalKit> kit_;
};

TEST_F(TerminalKitTest, ReportsAColourVgaScreenOfTheTerminalSize) {
  EXPECT_EQ(kit_->Rows(), 25);
  EXPECT_EQ(kit_->Cols(), 80);
  EXPECT_EQ(kit_->DisplayClass(), kDisplayVgaColour);
  EXPECT_EQ(kit_->Colours(), 16);
}

TEST_F(TerminalKitTest, KeysTypedBeforeTheStartAreDiscarded) {
  std::uint16_t word = 0;
  kit_->Idle();
  EXPECT_FALSE(kit_->PollKey(&word, false));
}

TEST_F(TerminalKitTest, TerminalSequencesAndCharactersBecomeKeyWords) {
  // The low byte of a word is the character and the high byte tells the key: q is 0x1071, with
  // 0x71 for the letter. Keys without a character have a zero low byte, as Alt-x with 0x2D00. The
  // two UTF-8 bytes of an accented e become the single code page 437 code 0x82.
  const struct {
    const char* bytes;
    std::uint16_t word;
  } cases[] = {
      {"\033[B", 0x5000},  {"\033OB", 0x5000},  {"\033OP", 0x3B00},   {"\033[1~", 0x4700},
      {"\033[4~", 0x4F00}, {"\033[3~", 0x5300}, {"\033[24~", 0x8600}, {"\033x", 0x2D00},
      {"\177", 0x0E08},    {"\010", 0x0E08},    {"\r", 0x1C0D},       {"\303\251", 0x0082},
      {"\022", 0x1312},    {"q", 0x1071},
  };
  for (const auto& c : cases) {
    pty_.Type(c.bytes);
    // Adding 1 skips the first byte, so the message doesn't send a raw Escape to the log.
    EXPECT_EQ(NextKey(), c.word) << c.bytes + 1;
  }
  // A lone Escape is told from a sequence by the pause after it.
  pty_.Type("\033");
  EXPECT_EQ(NextKey(), 0x011B);
  // A character code page 437 lacks is dropped.
  pty_.Type("\342\202\254z");
  // The three bytes of the euro sign give no word at all, so the very next key is z, 0x7A in the
  // low byte.
  EXPECT_EQ(NextKey(), 0x2C7A);
}

TEST_F(TerminalKitTest, KeysReadAheadWaitInOrderAndPeekSeesOnlyTheFirst) {
  pty_.Type("x\033");
  // Both bytes have arrived before the first poll, so the Escape is already waiting behind the x.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  std::uint16_t word = 0;
  ASSERT_TRUE(kit_->PollKey(&word, false));
  EXPECT_EQ(word, 0x2D78);
  ASSERT_TRUE(kit_->PollKey(&word, false));
  EXPECT_EQ(word, 0x2D78);
  // The two peeks above left x in place. This call takes it, and only then does the Escape come to
  // the front.
  EXPECT_TRUE(kit_->PollKey(&word, true));
  EXPECT_EQ(NextKey(), 0x011B);
}

TEST_F(TerminalKitTest, OnlyChangedCellsAreSentAndGlyphsGoOutAsUnicode) {
  // Six code page bytes must come out as six adjacent glyphs. 0x01 and 0x7F are among them because
  // a terminal would treat them as control codes if they were sent raw.
  kit_->Write("\xC9\xCD\xBB\xB1\x01\x7F", 3, 5, 0x1E);
  kit_->Present();
  const std::string first = pty_.TakeOutput();
  EXPECT_NE(first.find("\u2554\u2550\u2557\u2592\u263A\u2302"), std::string::npos);
  // Nothing was written since the last Present, so not even a cursor move or a colour reset may go
  // out.
  kit_->Present();
  EXPECT_EQ(pty_.TakeOutput(), "");
  kit_->Write("Z", 20, 40, 0x1E);
  kit_->Present();
  const std::string one = pty_.TakeOutput();
  EXPECT_NE(one.find('Z'), std::string::npos);
  // One cursor move, the colours, the character and the reset: no other cell.
  EXPECT_LT(one.size(), 64u) << ::testing::PrintToString(one);
  EXPECT_EQ(one.find("\u2554"), std::string::npos);
}

TEST_F(TerminalKitTest, EveryCodePageCodeGoesOutAsItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    const char ch = static_cast<char>(code);
    // Lays the codes out 64 to a row: code 64 lands in row 1, column 64, code 65 in row 2, column
    // 1, and code 255 in row 4, column 63. Each has its own cell, so none overwrites another
    // before Present.
    kit_->Write(std::string_view(&ch, 1), 1 + (code - 1) / 64, 1 + (code - 1) % 64, 0x07);
  }
  kit_->Present();
  const std::string out = pty_.TakeOutput();
  for (int code = 1; code < 256; ++code) {
    if (code == ' ') continue;
    const std::string glyph = Cp437ToUtf8(std::string(1, static_cast<char>(code)));
    EXPECT_NE(out.find(glyph), std::string::npos) << "code " << code;
  }
}

TEST_F(TerminalKitTest, DelayShowsPendingChangesBeforeItWaits) {
  kit_->Write("DELAYED", 5, 5, 0x07);
  // There is no Present here, so the text can reach the terminal only through Delay itself.
  kit_->Delay(1);
  EXPECT_NE(pty_.TakeOutput().find("DELAYED"), std::string::npos);
}

TEST_F(TerminalKitTest, AnIdleKitRunsNoUpdateThatWouldSwallowTheSuspendKey) {
  kit_->Write("SHOWN", 5, 5, 0x07);
  kit_->Present();
  struct sigaction before {};
  // A null new action only reads the current one. If the signal is already ignored, the watcher
  // couldn't tell the kit's doing from the inherited state, so the test is skipped.
  sigaction(SIGTSTP, nullptr, &before);
  if (before.sa_handler == SIG_IGN) GTEST_SKIP() << "the suspend key is ignored here";
  // ncurses ignores SIGTSTP while an update runs; a kit waiting for keys
  // must run none, or Ctrl-Z is lost whenever it strikes one.
  std::atomic<bool> stop{false};
  std::atomic<int> ignored{0};
  // Signal dispositions belong to the whole process, so a second thread can sample what the kit's
  // thread sets during its Idle calls.
  std::thread watcher([&] {
    while (!stop) {
      struct sigaction now {};
      sigaction(SIGTSTP, nullptr, &now);
      if (now.sa_handler == SIG_IGN) ++ignored;
    }
  });
  for (int i = 0; i < 100; ++i) kit_->Idle();
  stop = true;
  // Joining first makes the count final before it is compared.
  watcher.join();
  EXPECT_EQ(ignored, 0);
  // A change is still shown.
  kit_->Write("LATER", 6, 5, 0x07);
  kit_->Idle();
  EXPECT_NE(pty_.TakeOutput().find("LATER"), std::string::npos);
}

TEST_F(TerminalKitTest, PollingTheKeyboardShowsPendingChanges) {
  kit_->Write("POLLED", 6, 5, 0x07);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::uint16_t word = 0;
  // No key is waiting and the result is ignored: the call matters only for sending the pending
  // text.
  kit_->PollKey(&word, false);
  EXPECT_NE(pty_.TakeOutput().find("POLLED"), std::string::npos);
}

TEST(TerminalKitOpenTest, NoTerminalIsRefusedWithAReason) {
  TerminalOptions options;
  // The null device opens for reading and writing but is no terminal, so Open must refuse it for
  // that reason and not for a bad descriptor.
  options.in_fd = options.out_fd = open("/dev/null", O_RDWR);
  std::string error;
  EXPECT_EQ(TerminalKit::Open(options, &error), nullptr);
  EXPECT_NE(error.find("needs a terminal"), std::string::npos);
  close(options.in_fd);
}

TEST(TerminalKitOpenTest, SmallTerminalIsRefusedWithItsSize) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  winsize ws{};
  // Replaces the 25 by 80 set by the constructor. The width is ample, so the 23 rows alone cause
  // the refusal, and the message gives columns before rows.
  ws.ws_row = 23;
  ws.ws_col = 100;
  ioctl(pty.slave(), TIOCSWINSZ, &ws);
  TerminalOptions options;
  options.in_fd = options.out_fd = pty.slave();
  options.term = "xterm";
  options.install_signals = false;
  std::string error;
  EXPECT_EQ(TerminalKit::Open(options, &error), nullptr);
  EXPECT_NE(error.find("100x23"), std::string::npos) << error;
  // The refusal has to come before anything is sent, so the user's screen stays as it was.
  EXPECT_EQ(pty.TakeOutput(), "");
}

}  // namespace
}  // namespace kelp
