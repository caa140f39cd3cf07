// A rewrite that has to wait for another writer works on the archive as that
// writer left it, not as it was when this one looked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_rewrite.h"
#include "archive/archive_delete.h"
#include "archive/rewrite_fixture.h"
#include "platform/dos_writer_lock.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

using testing::ArchiveBytes;
using testing::NumberedEntries;
using testing::ReadArchive;

TEST(RewriteLockTest, DeleteThatWaitedForAnotherWriterKeepsThatWritersEntries) {
  testing::TempDrive drive;
  ResetArchiveUnit();
  ClearArchiveOptions();
  SetArchiveOption(kStripDirectories);
  drive.WriteFile("test.klp", ArchiveBytes(NumberedEntries(3)));
  drive.WriteFile("0004.PAS", "program four; begin end.");
  int held[2], waiting[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(waiting), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other writer: holds the lock until this one waits, then adds an entry.
    dos::WriterLock lock;
    char byte = 1;
    if (lock.Acquire("C:\\TEST.KLP") != kOk || write(held[1], &byte, 1) != 1) _exit(2);
    if (read(waiting[0], &byte, 1) != 1) _exit(3);
    OpenArchive("TEST.KLP");
    AddFiles("0004.PAS");
    _exit(ArchiveStatus() == kOk ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  bool told = false;
  SetWriterWaitNotice([&] {
    told = true;
    char go = 1;
    EXPECT_EQ(write(waiting[1], &go, 1), 1);
  });
  FileMaskList masks;
  ASSERT_TRUE(AddFileMask("0002.PAS", masks));
  OpenArchive("TEST.KLP");
  ASSERT_EQ(ArchiveStatus(), kOk);
  DeleteEntries(masks);
  SetWriterWaitNotice(nullptr);
  EXPECT_EQ(ArchiveStatus(), kOk);
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other writer failed";
  EXPECT_TRUE(told) << "the delete did not wait";
  testing::ArchiveContents c = ReadArchive("TEST.KLP");
  EXPECT_TRUE(c.Sound());
  EXPECT_EQ(c.Names(), (std::vector<std::string>{"0001.PAS", "0003.PAS", "0004.PAS"}));
  for (int fd : {held[0], held[1], waiting[0], waiting[1]}) close(fd);
  ClearArchiveOptions();
  ResetArchiveUnit();
}

}  // namespace
}  // namespace kelp
