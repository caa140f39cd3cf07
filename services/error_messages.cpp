/*
 * Turns an error number into what the error box shows: a final number, a description, a category
 * and a caption. ClassifyError leads: it first settles which number counts, asking the operating
 * system about low ones, and then looks up the texts in three constant tables. The category links
 * the last two tables, as a number leads to a category and the category to a caption. A number or
 * category without a row gets a fallback text, so a lookup does not fail. The only state that
 * changes is the major version, which decides whether the system is asked.
 */
#include "services/error_messages.h"

#include <algorithm>
#include <iterator>

#include "common/strings.h"
#include "platform/extended_error.h"

namespace kelp {
namespace {

// Both ends belong to the range, and a single number has first equal to last. The row 10001 to
// 10009 gives nine numbers the same text.
struct DescriptionRow {
  ErrorNumber first;
  ErrorNumber last;
  const char* text;
};

// Every described number, ascending; a row may cover a closed range. The
// blanks at the ends of texts belong to them. \256 and \257 (0xAE, 0xAF)
// are the code page 437 angle quotes.
constexpr DescriptionRow kDescriptions[] = {
    {1, 1, "Invalid DOS Function Number"},
    {2, 2, "File not found "},
    {3, 3, "Path not found "},
    {4, 4, "Too many open files "},
    {5, 5, "File access denied "},
    {6, 6, "Invalid file handle "},
    {7, 7, "Memory Control Block Destroyed"},
    {8, 8, "Not Enough Memory"},
    {9, 9, "Invalid Memory Block Address"},
    {10, 10, "Environment Scrambled"},
    {11, 11, "Bad Program EXE File"},
    {12, 12, "Invalid file access mode"},
    {13, 13, "Invalid Data"},
    {14, 14, "Unknown Unit"},
    {15, 15, "Invalid drive number "},
    {16, 16, "Cannot remove current directory"},
    {17, 17, "Cannot rename across drives"},
    {18, 18, "Disk Read/Write Error"},
    {19, 19, "Disk Write-Protected"},
    {20, 20, "Unknown Unit"},
    {21, 21, "Drive Not Ready"},
    {22, 22, "Unknown Command"},
    {23, 23, "Data CRC Error"},
    {24, 24, "Bad Request Structure Length"},
    {25, 25, "Seek Error"},
    {26, 26, "Unknown Media Type"},
    {27, 27, "Sector Not Found"},
    {28, 28, "Printer Out Of Paper"},
    {29, 29, "Disk Write Error"},
    {30, 30, "Disk Read Error"},
    {31, 31, "General Failure"},
    {32, 32, "Sharing Violation"},
    {33, 33, "Lock Violation"},
    {34, 34, "Invalid Disk Change"},
    {35, 35, "File Control Block Gone"},
    {36, 36, "Sharing Buffer Exceeded"},
    {50, 50, "Unsupported Network Request"},
    {51, 51, "Remote Machine Not Listening"},
    {52, 52, "Duplicate Network Name"},
    {53, 53, "Network Name NOT Found"},
    {54, 54, "Network BUSY"},
    {55, 55, "Device No Longer Exists On NETWORK"},
    {56, 56, "NetBIOS Command Limit Exceeded"},
    {57, 57, "Adapter Hardware ERROR"},
    {58, 58, "Incorrect Response From NETWORK"},
    {59, 59, "Unexpected NETWORK Error"},
    {60, 60, "Remote Adapter Incompatible"},
    {61, 61, "Print QUEUE FULL"},
    {62, 62, "No space For Print File"},
    {63, 63, "Print File Cancelled"},
    {64, 64, "Network Name Deleted"},
    {65, 65, "Network Access Denied"},
    {66, 66, "Incorrect Network Device Type"},
    {67, 67, "Network Name Not Found"},
    {68, 68, "Network Name Limit Exceeded"},
    {69, 69, "NetBIOS session limit exceeded"},
    {70, 70, "Filer Sharing temporarily paused"},
    {71, 71, "Network Request Not Accepted"},
    {72, 72, "Print or Disk File Paused"},
    {80, 80, "File Already Exists"},
    {82, 82, "Cannot Make Directory"},
    {83, 83, "Fail On Critical Error"},
    {84, 84, "Too Many Redirections"},
    {85, 85, "Duplicate Redirection"},
    {86, 86, "Invalid Password"},
    {87, 87, "Invalid Parameter"},
    {88, 88, "Network Device Fault"},
    {89, 89, "Function Not Supported By NETWORK"},
    {90, 90, "Required Component NOT Installed"},
    {94, 94, "EMS Memory Swap Error"},
    {98, 98, "Disk Full"},
    {100, 100, "Disk read error"},
    {101, 101, "Disk write error"},
    {102, 102, "File not assigned"},
    {103, 103, "File not open"},
    {104, 104, "File not open for input"},
    {105, 105, "File not open for output"},
    {106, 106, "Invalid numeric format"},
    {150, 150, "Disk is write_protected"},
    {151, 151, "Unknown unit"},
    {152, 152, "Drive not ready"},
    {153, 153, "Unknown command"},
    {154, 154, "CRC error in data"},
    {155, 155, "Bad drive request structure length"},
    {156, 156, "Disk seek error"},
    {157, 157, "Unknown media type"},
    {158, 158, "Sector not found"},
    {159, 159, "Printer out of paper"},
    {160, 160, "Device write fault"},
    {161, 161, "Device read fault"},
    {162, 162, "Hardware Failure"},
    {163, 163, "Sharing Confilct"},
    {200, 200, "Division by zero "},
    {201, 201, "Range check error "},
    {202, 202, "Stack overflow error "},
    {203, 203, "Heap overflow error "},
    {204, 204, "Invalid pointer operation "},
    {205, 205, "Floating point overflow "},
    {206, 206, "Floating point underflow "},
    {207, 207, "Invalid floating point operation "},
    {390, 390, "Serial Port TIMEOUT"},
    {399, 399, "Serial Port NOT Responding"},
    {1008, 1008, "EMS Memory Swap Error "},
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9905, 9905, "Read request exceeds 64K bytes"},
    {9906, 9906, "Write request exceeds 64K bytes"},
    {9908, 9908, "Invalid access code"},
    {10000, 10000, "Page buffer is smaller than \256MaxHeight\257"},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by rebuild"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory for Fileblock descriptor"},
    {10040, 10040, "Insufficient memory for Fileblock descriptor"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key length too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "\256PageSize\257 incompatible with Fileblock"},
    {10121, 10121, "\256MaxKeyLen\257 too small"},
    {10125, 10125, "Passed key is too long"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record 0 must not be accessed"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Too less handles for flush in net"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Free record list corrupt"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10250, 10250, "No larger key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10260, 10260, "No smaller key found"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10303, 10303, "Out of workstation numbers"},
    {10305, 10305, "No access to log file"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10322, "Close of fileblock not possible because of a not removeable lock"},
    {10323, 10323, "Close of fileblock not possible because of a not removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Insufficient memory for lock list"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10397, 10397, "A lock prevents the doing"},
    {10398, 10398, "Insufficient memory for linked lock list"},
    {10399, 10399, "A lock prevents the operation"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid fileblock"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
    {10465, 10465, ".SAV File already Exists !!"},
};

// Maps a closed range of numbers to one category, with both ends included.
struct CategoryRow {
  ErrorNumber first;
  ErrorNumber last;
  ErrorCategoryCode category;
};

// The ranges do not overlap, so their order does not affect the result. A listed number need not
// have a description: 1500 falls in 1009 to 2000 and gets category 15, yet its text is "Unknown
// error #1500 ". Category 100 has no caption row on purpose of the lookup, so 106 or 200 ends up
// with the unrecoverable caption.
constexpr CategoryRow kCategories[] = {
    {94, 94, 5},     {98, 98, 1},      {100, 105, 1},     {106, 106, 100}, {150, 152, 1},
    {153, 154, 100}, {155, 158, 1},    {159, 159, 4},     {160, 161, 1},   {162, 162, 100},
    {163, 163, 10},  {200, 200, 100},  {201, 207, 5},     {390, 390, 4},   {399, 399, 4},
    {1008, 1008, 5}, {1009, 2000, 15}, {9900, 10999, 50},
};

struct CaptionRow {
  ErrorCategoryCode category;
  const char* caption;
};

// Categories 2 and 3 are not produced by kCategories; in ClassifyError they can come only from the
// locus the system reports. A new category needs a row here, or it shows the unrecoverable
// caption.
constexpr CaptionRow kCaptions[] = {
    {1, " Disk Error "},          {2, " Disk Error "},     {3, " Network Error  "},
    {4, " Serial Device Error "}, {5, " Memory Error "},   {10, " Network Problem "},
    {15, " Program Problem "},    {50, " Filer Problem "},
};

// Used for each category that kCaptions lacks, among them 0 (still open) and 100.
constexpr const char* kUnrecoverable = " Unrecoverable Error ";

// Below this number a code is an operating-system error and is replaced.
constexpr ErrorNumber kFirstKeptNumber = 98;
// Shown for operating-system errors before DOS 3, which cannot tell its last error.
constexpr ErrorNumber kNoExtendedError = 65533;

// Starts with the host's version and can be changed at run time through SetOsMajorVersion.
int g_os_major = kHostDosMajorVersion;

}  // namespace

Text ErrorDescription(ErrorNumber code) {
  // Finds the first row that ends at or after code. As the rows ascend without overlapping, no
  // other row can hold the code. A row added out of order could stop the search too early and hide
  // the description of a number further down.
  const auto* row = std::find_if(std::begin(kDescriptions), std::end(kDescriptions),
                                 [code](const DescriptionRow& r) { return code <= r.last; });
  // The row found may still start above the code: 40 stops at the row for 50, fails the test on
  // first and counts as unknown. The end test must come first, because a code above 10465 finds no
  // row and there is nothing to read.
  if (row != std::end(kDescriptions) && code >= row->first) return Text(row->text);
  // Right-aligned in 3 columns; wider numbers take the room they need.
  const Text digits = NumberText(code, 0, false);
  Text text("Unknown error #");
  // Code 40 gives "Unknown error # 40 " and 10500 gives "Unknown error #10500 ". The size test
  // keeps the subtraction from going below zero for numbers of more than three digits.
  if (digits.size() < 3) text += StringOfChar(' ', static_cast<int>(3 - digits.size()));
  text += digits;
  text += ' ';
  return text;
}

// The category is both input and output: a number without a row, such as 99 or 120, leaves the
// caller's value untouched. The caller must therefore set it beforehand; ClassifyError passes it
// as 0.
void ErrorCategory(ErrorNumber code, ErrorCategoryCode& category) {
  for (const CategoryRow& r : kCategories) {
    if (code >= r.first && code <= r.last) {
      category = r.category;
      return;
    }
  }
}

// Searches for an exact match. Categories 1 and 2 have rows of their own with the same caption.
Text ErrorCaption(ErrorCategoryCode category) {
  for (const CaptionRow& r : kCaptions) {
    if (r.category == category) return Text(r.caption);
  }
  return Text(kUnrecoverable);
}

// The number must be final before the lookups, since both the description and the category depend
// on it. For example, if 5 comes in and the system reports code 32 with locus 1, the result is 32,
// "Sharing Violation" and " Disk Error ". Code 200 skips the system and gets its description,
// category 100 and the unrecoverable caption.
ClassifiedError ClassifyError(ErrorNumber code) {
  ClassifiedError e;
  e.code = code;
  // Code 0 is below the limit as well, so it also asks the system and can come back as a real
  // error number. Numbers from 98 up are kept as they are.
  if (code < kFirstKeptNumber) {
    if (g_os_major < 3) {
      // 65533 has no row in the description or category table, so the box gets "Unknown error
      // #65533 " and the unrecoverable caption.
      e.code = kNoExtendedError;
    } else {
      const ExtendedError info = ExtendedErrorInfo();
      e.code = info.code;
      // The locus serves directly as the category, so its values share one numbering with
      // kCaptions. Renumbering the captions would change what system errors show.
      e.category = info.locus;
    }
  }
  // Happens when the system has no error to report. The texts stay empty, although category may
  // already hold a locus, so callers must test code; ShowErrorBox then returns false without
  // drawing.
  if (e.code == 0) return e;
  e.description = ErrorDescription(e.code);
  // A locus from the system takes precedence, and the table is used only while the category is
  // open. System code 94 with locus 1 stays a disk error, but with locus 0 the table makes it
  // category 5. If neither source knows the number, the category remains 0.
  if (e.category == 0) ErrorCategory(e.code, e.category);
  e.caption = ErrorCaption(e.category);
  return e;
}

int OsMajorVersion() {
  return g_os_major;
}

// Takes effect from the next ClassifyError call. The value is not checked: anything below 3,
// including 0 or a negative number, selects the path that does not ask the system.
void SetOsMajorVersion(int major) {
  g_os_major = major;
}

}  // namespace kelp
