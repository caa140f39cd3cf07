#include "driver/update_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/extraction.h"
#include "collection/collection_env.h"
#include "collection/fatal_stop.h"
#include "common/command_line.h"
#include "common/strings.h"
#include "driver/run_report.h"
#include "driver/update_manifest.h"
#include "driver/update_state.h"
#include "platform/cp437.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/extended_error.h"
#include "platform/headless_kit.h"
#include "platform/host_paths.h"
#include "platform/screen_kit.h"
#include "platform/terminal_kit.h"
#include "platform/terminal_restore.h"
#include "services/error_messages.h"
#include "services/fault_takeover.h"
#include "services/paths.h"
#include "ui/error_box.h"
#include "ui/keyboard.h"
#include "ui/prompt.h"
#include "ui/windows.h"

namespace kelp {
namespace {

constexpr const char* kProgram = "kelp-update";

// Every option of the program; the help lists them from here.
const cli::OptionSpec kOptions[] = {
    {"--collection", "DIR",
     "run without a terminal on the collection in DIR (a host path,\n"
     "or a DOS path such as C:\\KELP); anything but a directory is refused"},
    {"-y,--yes", "",
     "run without a terminal on the directory named with --collection,\n"
     "by the KELP variable or by KELPDIR of READER.INI; what the search\n"
     "for topic archives found, or a directory without one, is refused"},
    {"-n,--dry-run", "",
     "with --collection or --yes: show what would be removed and installed,\n"
     "change nothing"},
    {"--json", "",
     "with --collection or --yes: the run as one JSON document on standard\n"
     "output, the summary line on standard error"},
    {"--lock-timeout", "SECONDS",
     "with --collection or --yes: wait at most SECONDS for another program\n"
     "writing to the collection (0: do not wait); exit status 3 then"},
    {"--allow-shared", "",
     "as root: work in a collection or current directory that another user\n"
     "can change (refused otherwise; running as its owner is safer)"},
    {"--version", "", "show the program's version"},
};

// What --version says of the update: its month, and its name when it has one of its own.
std::string VersionDescription() {
  std::string text = "KELP snippets for " + Cp437ToUtf8(UpdateMonth(), false) + "\n";
  if (!ProgramManifest().name.empty()) text += "update " + UpdateName() + "\n";
  if (ProgramManifestDamaged()) text += "the update's record in the program file is damaged\n";
  return text;
}

// The summary of an update of its own month begins with the month.
std::string OwnMonthPrefix() {
  if (ProgramManifest().month.empty()) return "";
  return "KELP snippets for " + Cp437ToUtf8(UpdateMonth(), false) + ": ";
}

// The changes of a --json run, for its document at the end.
std::vector<UpdateChange>& JsonChanges() {
  static std::vector<UpdateChange> changes;
  return changes;
}

// A line on standard output, or with --json on standard error, where the
// JSON document keeps standard output to itself.
void SayFact(const std::string& line) {
  std::FILE* to = UpdateRunOptions().json ? stderr : stdout;
  std::fprintf(to, "%s\n", line.c_str());
  std::fflush(to);
}

// End-of-run routine of a run without a terminal: the JSON document, the summary.
// A script must not take lost output for a success: a failed write to
// standard output (a full device, a closed one) ends the run with 1.
void CheckStandardOutput(const char* what) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  const int error = errno;
  std::fprintf(stderr, "kelp-update: standard output: %s could not be written (%s)\n", what,
               std::strerror(error != 0 ? error : EIO));
  std::fflush(stderr);
  ExitProgram(1);
}

void PrintSummary() {
  const bool dry = UpdateRunOptions().dry_run;
  if (UpdateRunOptions().json) {
    errno = 0;
    std::printf("%s\n", JsonDocument(Update(), dry, JsonChanges()).c_str());
    CheckStandardOutput("the JSON document");
  }
  errno = 0;
  SayFact(OwnMonthPrefix() + EndSummary(Update(), dry));
  if (!UpdateRunOptions().json) CheckStandardOutput("the summary");
}

void AnnounceCollection() {
  SayFact(CollectionLine(Update().collection_dir, Update().origin));
}

void ReportChange(const UpdateChange& change) {
  if (UpdateRunOptions().json) {
    JsonChanges().push_back(change);
    return;
  }
  // Every run names what it passes over, on standard error; a dry run also
  // lists every change.
  if (change.kind == ChangeKind::kSkipped) {
    std::fprintf(stderr, "%s\n", ChangeLine(change, UpdateRunOptions().dry_run).c_str());
  } else if (UpdateRunOptions().dry_run && change.kind != ChangeKind::kPresent) {
    SayFact(ChangeLine(change, true));
  }
}

// The terminal of the interactive run, given back by GiveTerminalBack.
std::unique_ptr<TerminalKit>& Terminal() {
  static std::unique_ptr<TerminalKit> terminal;
  return terminal;
}

// The interactive run's last end-of-run routine: once every other routine
// has run, the terminal is given back, and what the run did is said there.
void GiveTerminalBack() {
  static HeadlessKit after(25);
  SetScreenKit(&after);
  Terminal().reset();
  const UpdateState& run = Update();
  if (run.stop.stopped)
    std::fprintf(stderr, "kelp-update: %s%s\n",
                 run.stop.file.empty() ? "" : (run.stop.file + ": ").c_str(),
                 run.stop.cause.c_str());
  if (run.installing) {
    std::printf("%s%s in %s\n", OwnMonthPrefix().c_str(), EndSummary(run, false).c_str(),
                CollectionText(run.collection_dir, run.origin).c_str());
  } else {
    std::printf("nothing changed: %s\n",
                run.prompt_key == kKeyEnter ? "no such directory" : "left at the prompt");
  }
  std::fflush(stdout);
}

// A directory argument in DOS form (a drive or a leading backslash), not a host path.
bool IsDosForm(const std::string& given) {
  return given.starts_with("\\") || (given.size() >= 2 && given[1] == ':' &&
                                     std::isalpha(static_cast<unsigned char>(given[0])));
}

}  // namespace

int LockTimeoutSeconds(const std::string& value) {
  if (value.empty() || value.size() > 5) return -1;
  for (char c : value)
    if (c < '0' || c > '9') return -1;
  const int seconds = std::stoi(value);
  return seconds <= 86400 ? seconds : -1;
}

UpdateArguments ParseUpdateArguments(const std::vector<std::string>& args) {
  UpdateArguments a;
  const cli::Parsed p = cli::ParseArguments(args, kOptions, 0, 0);
  a.error = p.error;
  a.help = p.help;
  a.version = p.Has("--version");
  if (!a.error.empty() || a.help || a.version) return a;
  const bool yes = p.Has("--yes");
  const bool collection = p.Has("--collection");
  a.run.dry_run = p.Has("--dry-run");
  a.run.json = p.Has("--json");
  a.run.allow_shared = p.Has("--allow-shared");
  a.collection = p.Value("--collection");
  if (p.Has("--lock-timeout")) {
    const std::string value = p.Value("--lock-timeout");
    const int seconds = LockTimeoutSeconds(value);
    if (seconds < 0) {
      a.error = "--lock-timeout needs a number of seconds from 0 to 86400, not '" + value + "'";
      return a;
    }
    a.run.lock_timeout_ms = seconds * 1000;
  }
  if (collection && a.collection.empty()) {
    a.error = "--collection needs a directory";
  } else if (!yes && !collection) {
    if (a.run.dry_run) a.error = "--dry-run needs --collection DIR or --yes";
    if (a.run.json) a.error = "--json needs --collection DIR or --yes";
    if (a.run.lock_timeout_ms >= 0) a.error = "--lock-timeout needs --collection DIR or --yes";
  }
  // --yes beside --collection takes the directory named.
  if (yes) a.run.answer = PathAnswer::kProposed;
  if (collection) a.run.answer = PathAnswer::kGiven;
  return a;
}

std::string UpdateHelp() {
  return std::string("Usage: ") + kProgram +
         " [OPTIONS]\n"
         "Installs this month's KELP snippets into the topic archives (*.KLP) of a collection.\n"
         "Without options the update runs in the terminal and asks for the collection directory.\n"
         "\nOptions:\n" +
         cli::OptionsHelp(kOptions) +
         "\nOptions may be written as --opt VALUE or --opt=VALUE; -- ends them.\n"
         "Without a terminal, the run first names the collection directory and where it came\n"
         "from, failures are reported on standard error with the file and the cause, and a\n"
         "summary line ends the run. Exit status: 0 after a normal end and after Escape; 1\n"
         "after a fatal message or a run-time error, and without a terminal for a missing\n"
         "directory, a refused proposal or output that could not be written; 2 for a usage\n"
         "error; 3 when --lock-timeout ran out; 255 after the break key.\n"
         "Environment: KELP proposes the collection directory; KELP_DRIVE_C to KELP_DRIVE_Z\n"
         "map drive letters to host directories (C: is / by default).\n";
}

PathText CollectionArgument(const std::string& given) {
  if (IsDosForm(given)) return given.size() <= kMaxPath ? PathText(given) : PathText();
  std::optional<PathText> dos = host::DosPathOnDrives(given);
  return dos ? *dos : PathText();
}

std::string CollectionArgumentProblem(const std::string& given, const PathText& dos) {
  if (!dos.empty()) {
    switch (dos::KindOfName(dos)) {
      case dos::NameKind::kDirectory:
        return std::string();
      case dos::NameKind::kMissing:
      case dos::NameKind::kNoDirectory:
        return "no such directory; nothing is installed";
      default:
        return "not a directory; name the directory of the collection; nothing is installed";
    }
  }
  constexpr const char* kUnnamed =
      "its DOS path would be longer than 79 characters or lie on no drive; map the directory "
      "to a drive (KELP_DRIVE_K=DIR, then --collection K:\\); nothing is installed";
  if (IsDosForm(given))
    return given.size() > kMaxPath ? kUnnamed : "no such directory; nothing is installed";
  switch (host::KindOf(given)) {
    case host::Kind::kMissing:
      return "no such directory; nothing is installed";
    case host::Kind::kDirectory:
      break;
    default:
      return "not a directory; name the directory of the collection; nothing is installed";
  }
  if (!Utf8ToCp437(host::AbsolutePath(given)))
    return "its name holds characters that code page 437, the character set of DOS names, "
           "cannot hold; rename it or map it to a drive (KELP_DRIVE_K=DIR, then --collection "
           "K:\\); nothing is installed";
  return kUnnamed;
}

std::string CollectionHostPath(const std::string& given) {
  if (IsDosForm(given)) return std::string();
  std::string host = host::AbsolutePath(given);
  while (host.size() > 1 && host.ends_with('/')) host.pop_back();
  return host.empty() ? given : host;
}

bool ReportRunErrorOnStandardError() {
  // The number as the error box takes it: the pending input/output result,
  // else the run-time error itself.
  ErrorNumber code = TakeIoResult();
  if (code == 0) code = ExitCode();
  const ClassifiedError e = ClassifyError(code);
  if (e.code == 0) return false;
  std::fprintf(stderr, "%s: error %u: %s at %s\n", TrimText(e.caption.view()).c_str(),
               static_cast<unsigned>(e.code), TrimText(e.description.view()).c_str(),
               ErrorAddressText(ErrorAddr()).c_str());
  // A script must not take a run that broke off for a success.
  ExitProgram(1);
}

void StartUpdateProgram() {
  // The screen kit is installed by the caller; then, in order: the window
  // stack, the keyboard, the system's version, the run-time fault take-over
  // and the error report, the line editor's mask, the archive hooks, and
  // last the collection environment. The other start-up steps of the
  // original (speaker, editor view, printer, case table, timer, reader
  // views, mouse) have nothing to set up on this host.
  InitWindows();
  InitKeyboard();
  SetOsMajorVersion(kHostDosMajorVersion);
  InitFaultTakeover();
  InitErrorReport();
  InitLineEditor();
  ClearArchiveHooks();
  InitCollectionEnvironment();
}

int UpdateProgramMain(int argc, char** argv) {
  const UpdateArguments a = ParseUpdateArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!a.error.empty()) return cli::UsageError(kProgram, kProgram, a.error);
  if (a.help) {
    std::fputs(UpdateHelp().c_str(), stdout);
    return 0;
  }
  if (a.version) {
    std::printf("%s\n%s", cli::VersionLine(kProgram).c_str(), VersionDescription().c_str());
    return 0;
  }
  UpdateRunOptions() = a.run;
  SetStopNote(NoteStop);
  if (a.run.answer == PathAnswer::kPrompt) {
    // Installed first, so that it runs last: after the screen is cleared
    // and the directory restored, the terminal is given back.
    InstallExitRoutine(GiveTerminalBack);
    Terminal() = OpenTerminalKitOrExit("kelp-update");
    SetScreenKit(Terminal().get());
    StartUpdateProgram();
    RunUpdate();
  }
  static HeadlessKit headless(25);
  SetScreenKit(&headless);
  // The break key ends the run with exit code 255, as in the terminal.
  InstallTerminalSignals();
  SetFatalStopToStandardError(true);
  if (a.run.answer == PathAnswer::kGiven) {
    UpdateRunOptions().directory = CollectionArgument(a.collection);
    UpdateRunOptions().directory_problem =
        CollectionArgumentProblem(a.collection, UpdateRunOptions().directory);
    Update().named_host = CollectionHostPath(a.collection);
  }
  InstallExitRoutine(PrintSummary);
  Update().on_change = ReportChange;
  Update().on_collection = AnnounceCollection;
  StartUpdateProgram();
  // The error box would wait for a key on a screen nobody sees.
  SetRunErrorInterception(true, ReportRunErrorOnStandardError);
  RunUpdate();
}

}  // namespace kelp
