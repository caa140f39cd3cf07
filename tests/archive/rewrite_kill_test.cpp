// A process that adds and deletes entries is killed at random moments; the
// archive under its name must always be the complete archive of before or
// after the interrupted operation, and the next add must clean up and lose nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "archive/archive_delete.h"
#include "archive/rewrite_fixture.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

constexpr int kKills = 300;
constexpr int kMaxOps = 4096;
constexpr const char* kTitle = "KILL TEST";

// What the child did: op i is recorded before it starts, done counts the
// ops finished.
struct Op {
  bool add;
  int number;
};
struct SharedLog {
  std::atomic<int> started;
  std::atomic<int> done;
  Op ops[kMaxOps];
};

std::string EntryName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d.PAS", number);
  return name;
}

// Distinct contents of a few hundred bytes to some kilobytes, some of them
// incompressible so that stored entries take part.
std::string Content(int number) {
  std::mt19937 rng(number);
  std::size_t size = 200 + rng() % 6000;
  std::string s;
  if (number % 5 == 0) {
    while (s.size() < size) s.push_back(static_cast<char>(rng()));
  } else {
    const char* words[] = {"begin ", "end;\r\n", "writeln(i);\r\n", "for i := 1 to n do ",
                           "{ snippet } "};
    while (s.size() < size) s += words[rng() % 5];
  }
  s.resize(size);
  return s + "number " + std::to_string(number);
}

// One operation on the archive with the archive header kept; the status.
StatusCode Apply(testing::TempDrive& drive, const Op& op) {
  OpenArchive("C:\\TEST.KLP");
  if (ArchiveStatus() != kOk) return ArchiveStatus();
  ArchiveHeader header;
  ReadArchiveHeader(header);
  if (ArchiveStatus() != kOk) return ArchiveStatus();
  SetRewriteTrailer(header);
  if (op.add) {
    drive.WriteFile("src/" + EntryName(op.number), Content(op.number));
    AddFiles(PathText("C:\\SRC\\" + EntryName(op.number)));
  } else {
    FileMaskList masks;
    AddFileMask(EntryName(op.number), masks);
    DeleteEntries(masks);
  }
  return ArchiveStatus();
}

using Model = std::map<int, std::string>;  // number -> name, the entries held

// What a worker starts from.
struct WorkOrder {
  unsigned seed;
  int next_number;
  int count;
  int numbers[64];
};

Model After(Model m, const Op& op) {
  if (op.add) {
    m[op.number] = EntryName(op.number);
  } else {
    m.erase(op.number);
  }
  return m;
}

class RewriteKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetArchiveUnit();
    ClearArchiveOptions();
    SetArchiveOption(kStripDirectories);
    log_ = static_cast<SharedLog*>(mmap(nullptr, sizeof(SharedLog), PROT_READ | PROT_WRITE,
                                        MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(log_, MAP_FAILED);
    StartServer();
  }
  void TearDown() override {
    if (server_ > 0) {
      int quit = 0;
      ssize_t ignored = write(to_server_, &quit, sizeof quit);
      (void)ignored;
      waitpid(server_, nullptr, 0);
      close(to_server_);
      close(from_server_);
    }
    munmap(log_, sizeof(SharedLog));
    ResetArchiveUnit();
    ClearArchiveOptions();
  }

  // Workers are forked by a small server process made before the test does
  // any work: forking the test process itself, whose heap grows with every
  // operation, costs far more than the operations do.
  void StartServer() {
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      close(down[1]);
      close(up[0]);
      Serve(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    to_server_ = down[1];
    from_server_ = up[0];
  }

  // Server loop: 1 + order starts a worker and answers its pid; 2 + pid
  // reaps it and answers its wait status; 0 ends.
  [[noreturn]] void Serve(int in, int out) {
    for (;;) {
      int command = 0;
      if (read(in, &command, sizeof command) != sizeof command || command == 0) _exit(0);
      if (command == 1) {
        WorkOrder order{};
        if (read(in, &order, sizeof order) != sizeof order) _exit(1);
        pid_t pid = fork();
        if (pid == 0) {
          Model model;
          for (int i = 0; i < order.count; ++i)
            model[order.numbers[i]] = EntryName(order.numbers[i]);
          RunChild(model, order.next_number, order.seed);
        }
        if (write(out, &pid, sizeof pid) != sizeof pid) _exit(1);
      } else {
        pid_t pid = 0;
        if (read(in, &pid, sizeof pid) != sizeof pid) _exit(1);
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (write(out, &wstatus, sizeof wstatus) != sizeof wstatus) _exit(1);
      }
    }
  }

  pid_t StartWorker(const Model& model, int next_number, unsigned seed) {
    WorkOrder order{seed, next_number, 0, {}};
    for (auto& [number, name] : model) order.numbers[order.count++] = number;
    int command = 1;
    pid_t pid = -1;
    if (write(to_server_, &command, sizeof command) != sizeof command ||
        write(to_server_, &order, sizeof order) != sizeof order ||
        read(from_server_, &pid, sizeof pid) != sizeof pid)
      return -1;
    return pid;
  }

  int ReapWorker(pid_t pid) {
    int command = 2;
    int wstatus = 0;
    if (write(to_server_, &command, sizeof command) != sizeof command ||
        write(to_server_, &pid, sizeof pid) != sizeof pid ||
        read(from_server_, &wstatus, sizeof wstatus) != sizeof wstatus)
      return -1;
    return wstatus;
  }

  // The child: adds and deletes until it is killed.
  [[noreturn]] void RunChild(Model model, int next_number, unsigned seed) {
    std::mt19937 rng(seed);
    for (;;) {
      int n = log_->started.load();
      if (n >= kMaxOps) _exit(4);
      Op op{};
      if (model.size() < 4 || (model.size() < 24 && rng() % 2 == 0)) {
        op = {true, next_number++};
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        op = {false, it->first};
      }
      log_->ops[n] = op;
      log_->started.store(n + 1);
      if (Apply(drive_, op) != kOk) _exit(3);
      log_->done.store(n + 1);
      model = After(model, op);
    }
  }

  // Checks the archive against the model; true when it matches.
  bool Holds(const testing::ArchiveContents& c, const Model& m) {
    if (c.entries.size() != m.size()) return false;
    auto it = m.begin();
    for (const testing::ReadEntry& e : c.entries) {
      if (e.header.Name() != it->second) return false;
      if (e.data != Content(it->first)) return false;
      ++it;
    }
    return true;
  }

  // Verifies the archive after a kill; returns the state it holds.
  Model Verify(const Model& before, const Model* after) {
    testing::ArchiveContents c = testing::ReadArchive("C:\\TEST.KLP");
    EXPECT_TRUE(c.Sound()) << "open " << c.open_status << " walk " << c.walk_status;
    bool is_before = Holds(c, before);
    bool is_after = after != nullptr && Holds(c, *after);
    EXPECT_TRUE(is_before || is_after) << "the archive holds " << c.entries.size()
                                       << " entries, neither the state before nor after";
    OpenArchive("C:\\TEST.KLP", dos::OpenMode::kRead);
    ArchiveHeader header;
    ReadArchiveHeader(header);
    EXPECT_EQ(ArchiveStatus(), kOk);
    EXPECT_EQ(header.Title(), std::string_view(kTitle));
    EXPECT_EQ(header.EntryCount(), c.entries.size());
    CloseArchive();
    return is_after ? *after : before;
  }

  void ToolTest() {
    std::string tool = std::string(KELP_BINARY_DIR) + "/tools/kelp_archive/kelp-archive";
    if (!std::filesystem::exists(tool)) return;
    std::string command = tool + " test " + drive_.Host("TEST.KLP").string() + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  testing::TempDrive drive_;
  SharedLog* log_ = nullptr;
  pid_t server_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
};

TEST_F(RewriteKillTest, KilledRewritesLeaveTheOldOrTheNewArchiveAndTheNextAddLosesNothing) {
  // The starting archive: five entries and a title.
  CreateArchive("C:\\TEST.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  ArchiveHeader header;
  header.SetTitle(kTitle);
  SetRewriteTrailer(header);
  for (int n = 1; n <= 5; ++n) drive_.WriteFile("src/" + EntryName(n), Content(n));
  AddFiles("C:\\SRC\\*.PAS");
  ASSERT_EQ(ArchiveStatus(), kOk);
  Model model;
  for (int n = 1; n <= 5; ++n) model[n] = EntryName(n);
  int next_number = 6;

  // How long an operation takes here, to spread the kills over a few of them.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    Op op{true, next_number++};
    ASSERT_EQ(Apply(drive_, op), kOk);
    model = After(model, op);
  }
  auto per_op = (std::chrono::steady_clock::now() - t0) / 4;
  auto window = std::chrono::duration_cast<std::chrono::microseconds>(per_op * 4).count() + 200;

  std::mt19937 rng(20260801);
  int interrupted = 0;
  for (int kill_no = 0; kill_no < kKills && !HasFailure(); ++kill_no) {
    log_->started.store(0);
    log_->done.store(0);
    unsigned seed = rng();
    pid_t pid = StartWorker(model, next_number, seed);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % window));
    kill(pid, SIGKILL);
    int wstatus = ReapWorker(pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL)
        << "the child ended by itself with " << WEXITSTATUS(wstatus);

    int done = log_->done.load();
    int started = log_->started.load();
    for (int i = 0; i < done; ++i) {
      model = After(model, log_->ops[i]);
      if (log_->ops[i].add) next_number = std::max(next_number, log_->ops[i].number + 1);
    }
    std::optional<Model> after;
    if (started > done) {
      const Op& op = log_->ops[done];
      after = After(model, op);
      if (op.add) next_number = std::max(next_number, op.number + 1);
      ++interrupted;
    }
    model = Verify(model, after ? &*after : nullptr);
    if (kill_no % 10 == 0) ToolTest();  // the same checks as ReadArchive, by the program

    // The next add clears what the killed run left and keeps every entry.
    Op op{true, next_number++};
    ASSERT_EQ(Apply(drive_, op), kOk) << "after kill " << kill_no;
    model = After(model, op);
    ASSERT_TRUE(Holds(testing::ReadArchive("C:\\TEST.KLP"), model)) << "after kill " << kill_no;
    for (const char* leftover : {"TEST.)1(", "TEST.)2("})
      ASSERT_FALSE(std::filesystem::exists(drive_.Host(leftover))) << leftover;
    // Keep the archive small.
    while (model.size() > 24) {
      Op del{false, model.begin()->first};
      ASSERT_EQ(Apply(drive_, del), kOk);
      model = After(model, del);
    }
  }
  ToolTest();
  // Most kills should land inside an operation, not between two.
  EXPECT_GT(interrupted, kKills / 2);
}

}  // namespace
}  // namespace kelp
