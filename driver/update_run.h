// The update run: the fixed screen, the payload, the path prompt, the
// obsolete-item removal, the merge loop over the payload list and the
// clean-up, with the run's exit codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "archive/archive_format.h"
#include "archive/entry_list.h"
#include "common/text.h"
#include "ui/keyboard.h"

namespace kelp {

// How the collection directory is chosen.
enum class PathAnswer : std::uint8_t {
  kPrompt,    // the user edits the proposal at the prompt
  kGiven,     // a directory given beforehand, taken as typed and Enter
  kProposed,  // the proposal, accepted as with Enter
};

struct RunOptions {
  PathAnswer answer = PathAnswer::kPrompt;
  PathText directory;  // for kGiven
  bool dry_run = false;
  // Threads packing the texts to install ahead of the merge (0: one a core;
  // 1: each text packed by its add). The archives are the same either way.
  unsigned jobs = 0;
  // Without a terminal: how long to wait for another writer of the
  // collection (negative: as long as it takes), and the run as JSON.
  int lock_timeout_ms = -1;
  bool json = false;
  // A root run works in a collection or current directory that another
  // user can change (refused otherwise).
  bool allow_shared = false;
  // Why the directory given is none (empty when it is one).
  std::string directory_problem = {};
};

// The exit code of a run without a terminal that gave up waiting for
// another writer (--lock-timeout).
inline constexpr int kExitLockTimeout = 3;

// Options of the next run (tests and the program's arguments set them).
RunOptions& UpdateRunOptions();

// "Time : " and the merge's elapsed time at row 16, column 59.
void ShowElapsed();
// The ten lines of the introduction (marked words between '~').
const Text& IntroLine(int n);

// One payload entry through the merge loop: the entry line, the time and the
// progress bar, the duplicate check and, when it is new, the extraction and the add.
void MergePayloadEntry(const EntryNode& node);
// Opens the payload file, extracts the entry of node into the text buffer
// (or takes its bytes as decoded before, when given) and closes the payload again.
void ExtractPayloadEntry(const EntryNode& node, const std::vector<std::uint8_t>* text = nullptr);
// Passes over the payload entry of node (its archive target, empty when its
// name leads nowhere) for the reason given: counted and told.
void SkipPayloadEntry(const EntryNode& node, const PathText& target, std::string_view reason);
// Makes the run's private directory for its temporary files, or stops.
void MakeRunWorkDirectory();
// Stops a root run, before it changes anything, that would work in dir
// while another user can change what stands there (the message names the
// host directory and why), unless the run accepts it (allow_shared).
void RefuseSharedDirectory(const PathText& dir);
// The topic archive topic_file names in the collection directory.
PathText TopicPath(std::string_view topic_file);

// The whole run, from the cleared screen to the clean-up; returns the exit
// code of a normal end (0). A fatal stop ends the process with 1 instead.
int RunUpdateSteps();
// The run; ends the program with RunUpdateSteps' exit code.
[[noreturn]] void RunUpdate();

}  // namespace kelp
