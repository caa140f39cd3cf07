/*
 * Translates a status code into a short English text. StatusText reduces the code modulo 10000 and
 * searches a constant table for it, falling back to a message that shows the number. It keeps no
 * state.
 */
#include "collection/status_text.h"

#include <cstdio>

namespace kelp {

namespace {

// Rows are matched against a reduced code, so a row with a code of 10000 or more would never be
// found.
struct StatusRow {
  StatusCode code;
  const char* text;
};

constexpr StatusRow kStatusTexts[] = {
    {0, "Ok"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {18, "No more files"},
    {100, "Attempt to read beyond end of file"},
    {101, "Disk is full"},
    {102, "File not Assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid format for packed window"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive is not ready"},
    {153, "Unknown command"},
    {154, "Data error"},
    {155, "Bad request structure length"},
    {156, "Seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer is out of paper"},
    {160, "Device write error"},
    {161, "Device read error"},
    {162, "General failure"},
    {9902, "Cancel requested"},
    {9905, "Directory not found"},
    {9906, "No files in KELP file"},
    {9908, "End of file found"},
    {9910, "File was renamed"},
    {9911, "file already exists"},
    {9912, "KELP Header has bad file size"},
    {9913, "KELP Header has bad date/time"},
    {9915, "Incorrect CRC or checksum detected"},
    {9916, "No search mask specified"},
    {9917, "No filename specified"},
    {9960, "Unknown compression method"},
    {9961, "Cannot extract, file is encrypted"},
    {9962, "Bad CRC, file is probably corrupted"},
    {9963, "Unable to create output file"},
    {9964, "Bad archive file format"},
    {9965, "Not an LZH file"},
    {9966, "Not a ZIP file"},
};

}  // namespace

Text StatusText(StatusCode code) {
  // Codes that differ by a multiple of 10000 share one text: 19906 becomes 9906 and gives "No
  // files in KELP file".
  StatusCode reduced = code % 10000;
  for (const StatusRow& row : kStatusTexts) {
    if (row.code == reduced) return Text(row.text);
  }
  char digits[8];
  // The fallback prints the code unreduced, padded to at least four digits: 7 shows as 0007 and
  // 10007 as 10007. The buffer has room for seven digits and the terminator, and snprintf cuts off
  // whatever exceeds that.
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(code));
  return Text("Unknown error code ") + digits;
}

}  // namespace kelp
