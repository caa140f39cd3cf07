// What a run tells a script or a user once the terminal is given back: the
// collection directory and where it came from, each change, skipped entry
// and stop, the summary line, and the run as one JSON document. Texts are
// code page 437 inside the run and UTF-8 in these lines, control characters
// written out; files are named by their host paths.
#pragma once

#include <string>

#include "driver/update_state.h"

namespace kelp {

// The host path of a DOS path, printable; the DOS path itself when it lies
// on no drive.
std::string HostText(const PathText& dos_path);
// "named with --collection", "from the KELP variable", ...
std::string OriginText(DirectoryOrigin origin);
// "HOST (DOS), ORIGIN".
std::string CollectionText(const PathText& dir, DirectoryOrigin origin);
// "collection HOST (DOS), ORIGIN".
std::string CollectionLine(const PathText& dir, DirectoryOrigin origin);
// "N obsolete entries removed, N entries installed, N archives created,
// N entries already present, N entries skipped" (the dry run's wording when dry).
std::string SummaryLine(const UpdateCounts& counts, bool dry_run);
// How the run ended early, for its summary ("stopped by Escape after N of M
// entries", "stopped by the break key after N of M entries"); empty after a
// normal end or a fatal stop, which tells its own story.
std::string EarlyEnd(const UpdateState& run);
// The summary line the run ends with: the early end, if any, then the counts.
std::string EndSummary(const UpdateState& run, bool dry_run);
// A line for one change or entry passed over ("would install ..." when dry;
// "kelp-update: NAME: not installed: REASON" for a skipped entry).
std::string ChangeLine(const UpdateChange& change, bool dry_run);
// Why a step on file ended the run with code (0: a stop with message of its
// own), in plain words, from what stands under the name and around it.
std::string StopCause(const PathText& file, StatusCode code, const Text& message);
// The stop note of the run (see SetStopNote): keeps the stop in the run's
// record and gives "kelp-update: FILE: CAUSE".
std::string NoteStop(const Text& message, StatusCode code);
// The run as one JSON object: the collection, every change, the counts and
// the stop (null when the run was not stopped).
std::string JsonDocument(const UpdateState& run, bool dry_run,
                         const std::vector<UpdateChange>& changes);

}  // namespace kelp
