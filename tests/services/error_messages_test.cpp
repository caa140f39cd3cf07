/*
 * Checks how an error number becomes a text, a category and a caption, first for each lookup alone
 * and then for ClassifyError, which joins them. Numbers from 98 on are classified as they are.
 * Lower ones are replaced by the last failed host call, and the locus of that call decides the
 * category. The recorded failure and the DOS version are shared state, so the fixture clears and
 * restores them. Texts are compared to the byte, blanks and spelling included.
 */
#include "services/error_messages.h"

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/extended_error.h"
#include "services/memory.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

// Trailing blanks are part of the texts and differ between otherwise equal rows: 94 has none,
// while 1008 gives the same words with one. Several numbers may share a text, as 10340 to 10342
// do.
TEST(ErrorDescription, QuotesEveryFamilyWithItsBlanks) {
  struct Case {
    ErrorNumber code;
    const char* text;
  };
  const Case cases[] = {
      {1, "Invalid DOS Function Number"},
      {2, "File not found "},
      {6, "Invalid file handle "},
      {7, "Memory Control Block Destroyed"},
      {14, "Unknown Unit"},
      {20, "Unknown Unit"},
      {36, "Sharing Buffer Exceeded"},
      {50, "Unsupported Network Request"},
      {72, "Print or Disk File Paused"},
      {80, "File Already Exists"},
      {90, "Required Component NOT Installed"},
      {94, "EMS Memory Swap Error"},
      {98, "Disk Full"},
      {100, "Disk read error"},
      {106, "Invalid numeric format"},
      {150, "Disk is write_protected"},
      {163, "Sharing Confilct"},
      {200, "Division by zero "},
      {207, "Invalid floating point operation "},
      {390, "Serial Port TIMEOUT"},
      {399, "Serial Port NOT Responding"},
      {1008, "EMS Memory Swap Error "},
      {9900, "Invalid path name"},
      {9908, "Invalid access code"},
      {10000,
       "Page buffer is smaller than \xAE"
       "MaxHeight\xAF"},
      {10001, "Serious I/O error occurred while in save mode"},
      {10009, "Serious I/O error occurred while in save mode"},
      {10030, "Insufficient memory for Fileblock descriptor"},
      {10040, "Insufficient memory for Fileblock descriptor"},
      {10120,
       "\xAE"
       "PageSize\xAF incompatible with Fileblock"},
      {10121,
       "\xAE"
       "MaxKeyLen\xAF too small"},
      {10322, "Close of fileblock not possible because of a not removeable lock"},
      {10340, "Fileblock unlock attempt failed"},
      {10341, "Fileblock unlock attempt failed"},
      {10342, "Fileblock unlock attempt failed"},
      {10465, ".SAV File already Exists !!"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorDescription(c.code), c.text) << c.code;
}

// The number is right-aligned in three columns and grows wider when it has to: 0 gives two blanks
// before it, 37 one, 107 none. 65535 has to print as a positive number.
TEST(ErrorDescription, NumbersWithoutARowGiveTheUnknownText) {
  struct Case {
    ErrorNumber code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Unknown error #  0 "},       {37, "Unknown error # 37 "},
      {49, "Unknown error # 49 "},      {73, "Unknown error # 73 "},
      {81, "Unknown error # 81 "},      {91, "Unknown error # 91 "},
      {97, "Unknown error # 97 "},      {99, "Unknown error # 99 "},
      {107, "Unknown error #107 "},     {164, "Unknown error #164 "},
      {208, "Unknown error #208 "},     {2000, "Unknown error #2000 "},
      {9907, "Unknown error #9907 "},   {10011, "Unknown error #10011 "},
      {10343, "Unknown error #10343 "}, {10999, "Unknown error #10999 "},
      {65533, "Unknown error #65533 "}, {65535, "Unknown error #65535 "},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorDescription(c.code), c.text) << c.code;
}

// The category is an in-out argument that stays untouched for unlisted numbers. The cases sit on
// the edges of the ranges: 105 is still 1, 106 is already 100, and 107 is left alone.
TEST(ErrorCategory, SetsListedNumbersAndLeavesOthersAlone) {
  struct Case {
    ErrorNumber code;
    ErrorCategoryCode category;  // 77: left as it was
  };
  const Case cases[] = {
      {2, 77},    {93, 77},   {94, 5},    {97, 77},    {98, 1},     {99, 77},    {100, 1},
      {105, 1},   {106, 100}, {107, 77},  {150, 1},    {152, 1},    {153, 100},  {154, 100},
      {155, 1},   {158, 1},   {159, 4},   {160, 1},    {161, 1},    {162, 100},  {163, 10},
      {164, 77},  {199, 77},  {200, 100}, {201, 5},    {207, 5},    {208, 77},   {389, 77},
      {390, 4},   {391, 77},  {399, 4},   {1007, 77},  {1008, 5},   {1009, 15},  {2000, 15},
      {2001, 77}, {9899, 77}, {9900, 50}, {10999, 50}, {11000, 77}, {65535, 77},
  };
  for (const Case& c : cases) {
    // Set again for each case, so a value left by the one before can't hide a missing assignment.
    // 77 is not the category of any number listed here.
    ErrorCategoryCode category = 77;
    ErrorCategory(c.code, category);
    EXPECT_EQ(category, c.category) << c.code;
  }
}

TEST(ErrorCaption, GivesEachCategoryItsCaption) {
  struct Case {
    ErrorCategoryCode category;
    const char* caption;
  };
  // Categories without a caption of their own, such as 6 and 255, fall back to the unrecoverable
  // one. The second blank after Network Error belongs to the text.
  const Case cases[] = {
      {0, " Unrecoverable Error "},
      {1, " Disk Error "},
      {2, " Disk Error "},
      {3, " Network Error  "},
      {4, " Serial Device Error "},
      {5, " Memory Error "},
      {6, " Unrecoverable Error "},
      {10, " Network Problem "},
      {15, " Program Problem "},
      {50, " Filer Problem "},
      {100, " Unrecoverable Error "},
      {255, " Unrecoverable Error "},
  };
  // The cast makes the message show the category as a number even if its type is a character type.
  for (const Case& c : cases) EXPECT_EQ(ErrorCaption(c.category), c.caption) << int(c.category);
}

// Clears the recorded failure on both sides of a test, since a leftover one would change the
// result for each number below 98. The version is put back because one test lowers it.
class ClassifyErrorTest : public ::testing::Test {
 protected:
  ClassifyErrorTest() { ClearExtendedError(); }
  ~ClassifyErrorTest() override {
    ClearExtendedError();
    SetOsMajorVersion(kHostDosMajorVersion);
  }
};

TEST_F(ClassifyErrorTest, NumbersFrom98OnKeepTheirNumberAndTakeTheirCaption) {
  // A recorded host failure must not touch numbers of 98 and above.
  RecordFailedOperation(5, HostOperation::kFile);
  struct Case {
    ErrorNumber code;
    ErrorCategoryCode category;
    const char* description;
    const char* caption;
  };
  // 216 and 65533 have no listed category and come out as 0, which carries the unrecoverable
  // caption. 10999 has no text but does have a category, so it keeps the caption for 50.
  const Case cases[] = {
      {98, 1, "Disk Full", " Disk Error "},
      {152, 1, "Drive not ready", " Disk Error "},
      {159, 4, "Printer out of paper", " Serial Device Error "},
      {163, 10, "Sharing Confilct", " Network Problem "},
      {200, 100, "Division by zero ", " Unrecoverable Error "},
      {201, 5, "Range check error ", " Memory Error "},
      {202, 5, "Stack overflow error ", " Memory Error "},
      {203, 5, "Heap overflow error ", " Memory Error "},
      {204, 5, "Invalid pointer operation ", " Memory Error "},
      {205, 5, "Floating point overflow ", " Memory Error "},
      {206, 5, "Floating point underflow ", " Memory Error "},
      {207, 5, "Invalid floating point operation ", " Memory Error "},
      {216, 0, "Unknown error #216 ", " Unrecoverable Error "},
      {2000, 15, "Unknown error #2000 ", " Program Problem "},
      {10009, 50, "Serious I/O error occurred while in save mode", " Filer Problem "},
      {10999, 50, "Unknown error #10999 ", " Filer Problem "},
      {65533, 0, "Unknown error #65533 ", " Unrecoverable Error "},
  };
  for (const Case& c : cases) {
    const ClassifiedError e = ClassifyError(c.code);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.category, c.category) << c.code;
    EXPECT_EQ(e.description, c.description) << c.code;
    EXPECT_EQ(e.caption, c.caption) << c.code;
  }
}

TEST_F(ClassifyErrorTest, NumbersBelow98BecomeTheLastFailedCallWithItsLocus) {
  struct Case {
    StatusCode last;
    HostOperation kind;
    ErrorNumber asked;
    ErrorNumber shown;
    ErrorCategoryCode category;
    const char* caption;
  };
  // In most rows the number asked for differs from the recorded one, which proves that the result
  // comes from the record. The replacement may itself be 98 or more, as with 200, and is still
  // classified by its locus.
  const Case cases[] = {
      {2, HostOperation::kFile, 2, 2, kLocusBlockDevice, " Disk Error "},
      {5, HostOperation::kFile, 2, 5, kLocusBlockDevice, " Disk Error "},
      {8, HostOperation::kMemory, 97, 8, kLocusMemory, " Memory Error "},
      // A locus wins over the number's own category: 94 alone would be memory.
      {94, HostOperation::kFile, 1, 94, kLocusBlockDevice, " Disk Error "},
      // The unspecified locus is category 1, as the disk's.
      {31, HostOperation::kOther, 0, 31, kLocusUnspecified, " Disk Error "},
      // A locus always decides: 200's own category would be unrecoverable.
      {200, HostOperation::kOther, 3, 200, kLocusUnspecified, " Disk Error "},
  };
  for (const Case& c : cases) {
    // Each call overwrites the record before it, so the cases need no clearing in between.
    RecordFailedOperation(c.last, c.kind);
    const ClassifiedError e = ClassifyError(c.asked);
    EXPECT_EQ(e.code, c.shown) << c.asked;
    EXPECT_EQ(e.category, c.category) << c.asked;
    EXPECT_EQ(e.description, ErrorDescription(c.shown)) << c.asked;
    EXPECT_EQ(e.caption, c.caption) << c.asked;
  }
}

TEST_F(ClassifyErrorTest, NoFailedCallMeansNothingToShow) {
  // 0 and 97 are the two ends of the range that is replaced. Code 0 with empty texts is the answer
  // that makes the error box show nothing.
  for (ErrorNumber code : {0, 2, 97}) {
    const ClassifiedError e = ClassifyError(code);
    EXPECT_EQ(e.code, 0) << code;
    EXPECT_TRUE(e.description.empty()) << code;
    EXPECT_TRUE(e.caption.empty()) << code;
  }
}

TEST_F(ClassifyErrorTest, BeforeDos3EveryNumberBelow98Becomes65533) {
  SetOsMajorVersion(2);
  // A failure is on record, yet with major version 2 it must not be used: the result is 65533 for
  // each number asked.
  RecordFailedOperation(2, HostOperation::kFile);
  for (ErrorNumber code : {0, 2, 97}) {
    const ClassifiedError e = ClassifyError(code);
    EXPECT_EQ(e.code, 65533) << code;
    EXPECT_EQ(e.category, 0) << code;
    EXPECT_EQ(e.description, "Unknown error #65533 ");
    EXPECT_EQ(e.caption, " Unrecoverable Error ");
  }
  // Numbers from 98 on do not depend on the DOS version.
  EXPECT_EQ(ClassifyError(98).code, 98);
}

TEST_F(ClassifyErrorTest, FailedHostOperationsAreTheLastFailedCall) {
  testing::TempDrive drive;
  dos::File f;
  // No call to RecordFailedOperation here: the failing operation has to leave the record itself.
  ASSERT_EQ(f.Open(PathText("C:\\MISSING.TXT"), dos::OpenMode::kRead), kFileNotFound);
  ClassifiedError e = ClassifyError(2);
  EXPECT_EQ(e.code, kFileNotFound);
  EXPECT_EQ(e.category, kLocusBlockDevice);
  EXPECT_EQ(e.caption, " Disk Error ");

  ASSERT_EQ(dos::MakeDirectory(PathText("C:\\NO\\SUCH")), kPathNotFound);
  e = ClassifyError(2);
  // The number asked for is 2 again, but the directory failure has replaced the missing file as
  // the last one.
  EXPECT_EQ(e.code, kPathNotFound);
  EXPECT_EQ(e.description, "Path not found ");

  // A successful operation leaves the last failure as it was.
  drive.WriteFile("there.txt", "x");
  ASSERT_EQ(f.Open(PathText("C:\\THERE.TXT"), dos::OpenMode::kRead), kOk);
  EXPECT_EQ(ClassifyError(2).code, kPathNotFound);

  void* block = nullptr;
  // A limit of 16 makes the request for 64 fail without using up real memory. It is changed back
  // right after the call, so it does not outlast this step.
  SetHeapLimit(16);
  EXPECT_FALSE(AllocBlock(&block, 64));
  SetHeapLimit(0);
  e = ClassifyError(2);
  EXPECT_EQ(e.code, kNotEnoughMemory);
  // The kind of operation sets the locus: the same question that gave the disk caption above now
  // gives the memory one.
  EXPECT_EQ(e.category, kLocusMemory);
  EXPECT_EQ(e.caption, " Memory Error ");
}

}  // namespace
}  // namespace kelp
