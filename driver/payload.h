// The payload behind the program's own image: measuring the image, the
// free-space rule, and copying the appended archive out into the payload
// data file that the rest of the run reads as an ordinary archive.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "common/text.h"

namespace kelp {

// The payload data file of an update without a name of its own (the name
// comes from UpdateName), made in the run's work directory and erased at the end of the run.
inline constexpr std::string_view kPayloadFileName = "KELP9708.DDD";
// The archive used when nothing is appended to the program; never erased.
inline constexpr std::string_view kFallbackPayload = "\\KELP\\FILES\\REDEDOZI.KLP";
// The copy's largest buffer.
inline constexpr std::uint32_t kTailCopyBuffer = 65521;

// File size and image size of the program file at path (both 0 when it
// cannot be opened); true when they differ.
bool MeasureProgramFile(const PathText& path, std::int32_t* file_size, std::int32_t* image_size);

// What a tail copy met: the remembered error (0 none, 98 for a short write)
// and the number of read passes.
struct TailCopyOutcome {
  StatusCode error = kOk;
  int passes = 0;
};
// Copies every byte of source from offset start to its end into destination
// (created or emptied first); true when all were written.
bool CopyFileTail(const PathText& source, const PathText& destination, std::int32_t start,
                  TailCopyOutcome* outcome = nullptr);

// Free bytes the run needs: twice the payload (program size by directory
// search − image size), in 32-bit signed arithmetic.
std::int32_t NeededDiskSpace(std::uint32_t program_size, std::int32_t image_size);
// "We Need AT LEAST " + needed + " bytes of FREE disk space".
Text DiskSpaceMessage(std::int32_t needed);

// The run's payload steps before its screen. WritePayloadOut measures the
// program (the running program unless the run names another), checks the
// free space of the file system of the current directory and copies the
// payload out (or takes the fallback archive; a dry run reads the payload
// inside the program and only checks that the copy could be made);
// LoadPayload finds the payload file and loads its directory into the
// payload list. Every failure ends the run through the fatal stop.
void WritePayloadOut();
// Copies the payload behind the program's image into the payload file, made
// new in the run's work directory; a failed copy erases the partial file and
// ends the run with its status. The written file is erased at the end of the
// run, also when a failure ends it.
void CopyPayloadOut();
// Erases the payload file this run wrote, if it wrote one; also the
// end-of-run routine, so that it does not outlive a run that ends early.
void EraseWrittenPayload();
void LoadPayload();
// Opens the payload archive for reading where it starts in the payload
// file; the outcome in ArchiveStatus.
void OpenPayload();

}  // namespace kelp
