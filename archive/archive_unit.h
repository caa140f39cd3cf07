// The archive unit: everything the archive work of one thread keeps between
// calls, in one object per thread. The archive open and its status, the
// extraction sink, the add's state, filler, options and entry record, and the
// rewrite's state all belong to the thread that set them, so a worker that
// adopts an archive walks and extracts it beside the caller's own work.
//
// For the archive folder's own files; the rest of the system reaches the
// unit through archive_access.h, archive_add.h, archive_rewrite.h and
// extraction.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_format.h"
#include "archive/encoder.h"
#include "archive/extraction.h"
#include "archive/pack_ahead.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/dos_files.h"
#include "platform/dos_writer_lock.h"

namespace kelp {

// The entry being compressed.
struct AddState {
  PathText source_name;  // the file being compressed
  std::uint32_t size = 0;
  std::uint32_t codesize = 0;
  std::uint16_t crc = 0;
  std::uint32_t key = 0;
  std::optional<PackedBytes> offer;  // bytes packed before the add
};

// A rewrite under way (BeginRewrite to CommitRewrite or AbortRewrite).
struct RewriteState {
  bool active = false;
  bool linked = false;       // the old copy name was made by this rewrite
  bool made_output = false;  // the new archive was created by this rewrite
  bool placing_new = false;  // no archive stands under the name: the commit puts the new one there
  dos::WriterLock lock;
  PathText archive_name;
  PathText old_copy;
  PathText rewrite_name;
  dos::File output;
  EncoderBuffers buffers;
  void* pending = nullptr;  // bytes not yet written to output
  std::uint32_t pending_size = 0;
  // Old entries that follow one another in the old copy, not yet copied:
  // bytes run_start to run_end, written behind the pending bytes.
  std::uint32_t run_start = 0;
  std::uint32_t run_end = 0;
  std::uint32_t entries_written = 0;
  std::optional<ArchiveHeader> trailer;
  std::function<void()> wait_notice;  // while another writer holds the lock
};

struct ArchiveUnit {
  ArchiveContext context;
  StatusCode status = kOk;
  ExtractSink sink;
  AddState add;
  HeaderFiller filler;
  std::uint16_t options = 0;
  unsigned packing_jobs = 1;
  // The record filled for every new entry; the bytes behind its texts carry
  // over from one entry to the next, as stored headers show.
  EntryHeader record;
  RewriteState rewrite;
};

// This thread's unit.
ArchiveUnit& Unit();

}  // namespace kelp
