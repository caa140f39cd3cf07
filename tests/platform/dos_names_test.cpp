// Name resolution in directories this layer changes itself and that others
// change behind its back: the case-insensitive match stays exact while the
// listings it works from are kept across calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/dos_files.h"
#include "support/temp_drive.h"

namespace kelp::dos {
namespace {

namespace fs = std::filesystem;
using kelp::testing::TempDrive;

class DosNamesTest : public ::testing::Test {
 protected:
  // The host name (below the drive root) a DOS path resolves to, or "-" for none.
  std::string Resolved(const char* dos) {
    std::optional<std::string> host = HostPath(PathText(dos));
    if (!host) return "-";
    return fs::path(*host).lexically_relative(drive_.root()).string();
  }
  // Sets the directory's modification time to seconds_ago before now.
  void AgeDirectory(const std::string& relative, double seconds_ago) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const auto shift = static_cast<long long>(seconds_ago * 1e9);
    long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - shift;
    struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000LL, ns % 1000000000LL}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive_.Host(relative).c_str(), times, 0), 0);
  }
  static void Touch(const PathText& dos) {
    File f;
    ASSERT_EQ(f.Create(dos), kOk) << dos.view();
  }

  TempDrive drive_;
};

TEST_F(DosNamesTest, OwnChangesKeepTheCaseInsensitiveMatchExact) {
  drive_.WriteFile("d/abc", "lower");
  drive_.WriteFile("d/ABC", "upper");
  for (int i = 0; i < 50; ++i) drive_.WriteFile("d/other" + std::to_string(i), "");
  AgeDirectory("d", 10);                       // a listing read now is settled
  EXPECT_EQ(Resolved("C:\\D\\Abc"), "d/ABC");  // the first spelling in byte order
  ASSERT_EQ(DeleteFile("C:\\D\\ABC"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\Abc"), "d/abc");  // the other spelling takes its place
  Touch("C:\\D\\New.Pas");
  EXPECT_EQ(Resolved("C:\\D\\NEW.PAS"), "d/New.Pas");
  ASSERT_EQ(RenameFile("C:\\D\\NEW.PAS", "C:\\D\\MOVED.PAS"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\new.pas"), "-");
  EXPECT_EQ(Resolved("C:\\D\\moved.pas"), "d/MOVED.PAS");
  Touch("C:\\D\\PART.TMP");
  ASSERT_EQ(ReplaceFile("C:\\D\\part.tmp", "C:\\D\\abc"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\PART.TMP"), "-");
  EXPECT_EQ(Resolved("C:\\D\\ABC"), "d/abc");
  ASSERT_EQ(LinkFile("C:\\D\\abc", "C:\\D\\Second"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\SECOND"), "d/Second");
  ASSERT_EQ(MakeDirectory("C:\\D\\Sub"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\SUB"), "d/Sub");
  ASSERT_EQ(RemoveDirectory("C:\\D\\sub"), kOk);
  EXPECT_EQ(Resolved("C:\\D\\SUB"), "-");
}

TEST_F(DosNamesTest, ChangesOfOthersAreSeen) {
  drive_.WriteFile("d/one", "");
  AgeDirectory("d", 10);
  EXPECT_EQ(Resolved("C:\\D\\TWO"), "-");
  drive_.WriteFile("d/two", "");  // another process: the directory's stamp moves
  EXPECT_EQ(Resolved("C:\\D\\TWO"), "d/two");
  fs::remove(drive_.Host("d/one"));
  EXPECT_EQ(Resolved("C:\\D\\ONE"), "-");
}

TEST_F(DosNamesTest, AChangeHiddenInTheClockTickOfTheListingIsSeenOnceTheStampSettles) {
  drive_.WriteFile("d/one", "");
  AgeDirectory("d", 1);  // read while its stamp has not settled
  struct stat before;
  ASSERT_EQ(stat(drive_.Host("d").c_str(), &before), 0);
  EXPECT_EQ(Resolved("C:\\D\\TWO"), "-");
  // Another process adds a name within the same tick: the stamp stays as it was.
  drive_.WriteFile("d/two", "");
  struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, drive_.Host("d").c_str(), times, 0), 0);
  // Two seconds after the stamp, nothing can hide behind it: the name is seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(Resolved("C:\\D\\TWO"), "d/two");
}

}  // namespace
}  // namespace kelp::dos
