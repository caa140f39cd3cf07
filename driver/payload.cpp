/*
 * Gets the archive of new entries that follows the image in the program file and reads its
 * directory into the payload list. WritePayloadOut comes first and settles where the payload is: a
 * copy in the run's work directory, the tail of the program file read in place, or a separate
 * fallback file. It leaves that choice in the update state as payload_file and payload_start,
 * which OpenPayload and LoadPayload go by. The payload_written flag marks a file the run made
 * itself, the one kind the exit routine erases.
 */
#include "driver/payload.h"

#include <algorithm>

#include "archive/archive_access.h"
#include "archive/entry_list.h"
#include "collection/collection_discovery.h"
#include "collection/collection_env.h"
#include "collection/fatal_stop.h"
#include "common/strings.h"
#include "common/work_meter.h"
#include "driver/program_image.h"
#include "driver/update_manifest.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "services/memory.h"
#include "services/paths.h"

namespace kelp {

// True when the sizes differ, so that something follows the image. A file that cannot be opened
// leaves both sizes 0 and gives false, the same answer as a program without a payload.
bool MeasureProgramFile(const PathText& path, std::int32_t* file_size, std::int32_t* image_size) {
  *file_size = 0;
  *image_size = 0;
  dos::File file;
  if (file.Open(path, dos::OpenMode::kRead) == kOk) {
    std::uint32_t size = 0;
    file.Size(&size);
    file.Close();
    *file_size = static_cast<std::int32_t>(size);
    *image_size = static_cast<std::int32_t>(ImageSize(path));
  }
  return *file_size != *image_size;
}

// Copies from start to the end of source. After a failure the destination may be left part
// written; erasing it is the caller's part.
bool CopyFileTail(const PathText& source, const PathText& destination, std::int32_t start,
                  TailCopyOutcome* outcome) {
  TailCopyOutcome local;
  TailCopyOutcome& out = outcome != nullptr ? *outcome : local;
  out = TailCopyOutcome{};
  const std::uint32_t size =
      static_cast<std::uint32_t>(std::min<std::size_t>(kTailCopyBuffer, MaxAvail()));
  void* buffer = nullptr;
  if (size == 0 || !AllocBlock(&buffer, size)) {
    out.error = kNotEnoughMemory;
    return false;
  }
  dos::File in;
  dos::File to;
  StatusCode error = in.Open(source, dos::OpenMode::kRead);
  if (error == kOk) error = to.Create(destination);
  if (error == kOk) error = in.Seek(start, dos::SeekOrigin::kStart);
  while (error == kOk) {
    std::uint32_t n = 0;
    std::uint32_t w = 0;
    ++out.passes;
    error = in.Read(buffer, size, &n);
    if (error == kOk && n > 0) error = to.Write(buffer, n, &w);
    // A write can report success and still take fewer bytes than given.
    if (error == kOk && w < n) error = kDiskFull;
    // A short read is the end of the file. With a buffer of 4096, a tail of 10000 bytes takes
    // passes of 4096, 4096 and 1808; one of 8192 takes a third pass that reads 0 and writes
    // nothing.
    if (n != size) break;
  }
  FreeBlock(&buffer, size);
  if (in.IsOpen()) in.Close();
  if (to.IsOpen()) {
    StatusCode c = to.Close();
    // A failed close fails the copy too, but does not hide an earlier error.
    if (error == kOk) error = c;
  }
  out.error = error;
  return error == kOk;
}

// Twice the payload: a program of 500000 bytes with an image of 200000 needs 600000.
std::int32_t NeededDiskSpace(std::uint32_t program_size, std::int32_t image_size) {
  const std::uint32_t payload = program_size - static_cast<std::uint32_t>(image_size);
  return static_cast<std::int32_t>(payload * 2u);
}

Text DiskSpaceMessage(std::int32_t needed) {
  return "We Need AT LEAST " + NumberText(needed, 0, false) + " bytes of FREE disk space";
}

void EraseWrittenPayload() {
  UpdateState& run = Update();
  if (run.payload_written) EraseFile(run.payload_file.view());
  run.payload_written = false;
}

void WritePayloadOut() {
  UpdateState& run = Update();
  run.payload_file = PayloadFileName();
  if (run.program_file.empty()) run.program_file = ProgramFile();
  MeasureProgramFile(run.program_file, &run.file_size, &run.image_size);
  const std::int32_t needed = NeededDiskSpace(FileSizeOf(run.program_file.view()), run.image_size);
  if (dos::DiskFree(0) < needed) StopWithMessage(DiskSpaceMessage(needed));
  if (run.file_size == run.image_size) {
    run.payload_file = PathText(kFallbackPayload);
  } else if (UpdateRunOptions().dry_run) {
    // The checks of the copy: the run's own directory, where it goes, can be made.
    MakeRunWorkDirectory();
    run.payload_file = run.program_file;
    // A start above 0 makes OpenPayload read inside the program file. Since payload_written stays
    // false, the program is not erased at exit.
    run.payload_start = static_cast<std::uint32_t>(run.image_size);
  } else {
    CopyPayloadOut();
  }
}

void CopyPayloadOut() {
  UpdateState& run = Update();
  // The payload file goes into the run's own directory, made new there: a
  // file under its name in the current directory is the user's (or another
  // run's) and is neither written through nor erased.
  if (run.work_dir.empty()) MakeRunWorkDirectory();
  run.payload_file = PathText(run.work_dir + "\\" + PayloadFileName().view());
  dos::File made;
  if (StatusCode e = made.CreateNew(run.payload_file, 0600)) StopOnStatus(e);
  made.Close();
  run.subject = run.payload_file;
  TailCopyOutcome outcome;
  if (CopyFileTail(run.program_file, run.payload_file, run.image_size, &outcome)) {
    // Set only after a whole copy; a failed one is erased directly below, with no exit routine
    // installed.
    run.payload_written = true;
    InstallExitRoutine(EraseWrittenPayload);
    return;
  }
  EraseFile(run.payload_file.view());
  // A short write is a full disk.
  StopOnStatus(outcome.error == kDiskFull ? kDiskWriteError : outcome.error);
}

void OpenPayload() {
  UpdateState& run = Update();
  if (run.payload_start == 0) {
    OpenArchive(run.payload_file, dos::OpenMode::kRead);
  } else {
    OpenArchiveAt(run.payload_file, run.payload_start);
  }
}

void LoadPayload() {
  UpdateState& run = Update();
  run.subject = run.payload_file;
  if (!FileExists(run.payload_file.view())) {
    PathText found;
    if (LocateFile(run.payload_file.view(), &found)) {
      run.payload_file = found;
    } else {
      StopWithMessage("ERROR : " + run.payload_file + " file not found !!");
    }
  }
  run.subject = run.payload_file;
  ++Meter().reloads;
  OpenPayload();
  if (ArchiveStatus() == kOk) ScanOpenArchive(PayloadList());
  // One check serves both the open and the scan, which is skipped when the open failed.
  StopOnStatus(ArchiveStatus());
  CloseArchive();
}

}  // namespace kelp
