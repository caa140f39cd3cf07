// The program kelp-update: its arguments, the screen kit it runs on, the
// start-up steps in their order, and the run.
//
// Without arguments the run is the interactive one in the terminal. With
// --collection DIR or --yes it runs without a terminal on the headless kit,
// fatal messages go to standard error, and a summary line ends the run;
// --dry-run with either reports what would change and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "driver/run_report.h"
#include "driver/update_run.h"
#include "driver/update_state.h"

namespace kelp {

// What the arguments ask for.
struct UpdateArguments {
  bool help = false;
  bool version = false;
  RunOptions run;
  std::string collection;  // --collection as given
  std::string error;       // a usage error, empty when the arguments are sound
};
UpdateArguments ParseUpdateArguments(const std::vector<std::string>& args);
// The text of --help: the usage, every option, the exit codes and the environment.
std::string UpdateHelp();

// The DOS path of a directory given on the command line: a DOS path ("C:\X",
// "\X") as it stands, a host path made absolute and put in DOS form; empty
// when it lies on no drive.
PathText CollectionArgument(const std::string& given);
// Why a run given the directory given (DOS path dos, as CollectionArgument
// made it) installs nothing: no such directory, something that is not a
// directory, a name code page 437 cannot hold, or one that no DOS path of at
// most 79 characters on a drive names; empty when it is a directory.
std::string CollectionArgumentProblem(const std::string& given, const PathText& dos);

// The host path of a directory given as a host path, absolute; empty for a
// DOS path.
std::string CollectionHostPath(const std::string& given);

// The seconds of --lock-timeout: a whole number from 0 to 86400; -1 for anything else.
int LockTimeoutSeconds(const std::string& value);

// The handler of reported run-time errors in a run without a terminal: the
// error box's number, description and place as one line on standard error,
// then the end with exit code 1, as a failure. False, as for the box, when the error
// has nothing to show.
bool ReportRunErrorOnStandardError();

// The start-up steps, in order, on the installed screen kit.
void StartUpdateProgram();

// The program: returns only for --help, --version and usage errors.
int UpdateProgramMain(int argc, char** argv);

}  // namespace kelp
