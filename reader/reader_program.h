// The program kelp-reader: its arguments, the start-up steps on the screen
// kit, and the reader's views over a collection directory: the topics, the
// entries of a topic, a snippet's text, the search hits and the history,
// with the help window, saving, and the sort of the entry list.
//
// The program needs a terminal; without one it says so and ends with exit
// code 1. Escape at the topic list ends it with exit code 0, READER.INI
// written and the terminal given back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "reader/new_mark.h"

namespace kelp {

struct ReaderArguments {
  bool help = false;
  bool version = false;
  std::string directory;                  // DIR as given; empty: the one proposed
  std::optional<std::int32_t> new_since;  // --new-since as a day number
  std::string error;                      // a usage error, empty when the arguments are sound
};
ReaderArguments ParseReaderArguments(const std::vector<std::string>& args);
// The text of --help.
std::string ReaderHelp();

// The DOS path of a directory given on the command line (a DOS path as it
// stands, a host path in DOS form); empty when it lies on no drive.
PathText ReaderDirectoryArgument(const std::string& given);

// What a reader session starts from.
struct ReaderOptions {
  PathText directory;           // empty: KELPDIR or the proposal of the discovery
  std::optional<NewMark> mark;  // empty: 31 days before the newest entry
  unsigned threads = 0;         // search workers; 0: the cores there are
};

// The start-up steps on the installed screen kit (windows, keyboard, line
// editor, archive hooks, and last the collection environment, which reads
// READER.INI when program_file holds "READ").
void StartReader(std::string_view program_file);
// The reader's views until Escape at the topic list (or at the prompt for
// a collection); the caller ends the program.
void RunReader(const ReaderOptions& options);

// The program: returns only for --help, --version and usage errors.
int ReaderProgramMain(int argc, char** argv);

}  // namespace kelp
