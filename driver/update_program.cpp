#include "driver/update_program.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "archive/extraction.h"
#include "collection/collection_env.h"
#include "collection/fatal_stop.h"
#include "common/command_line.h"
#include "common/strings.h"
#include "driver/update_state.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/extended_error.h"
#include "platform/headless_kit.h"
#include "platform/terminal_kit.h"
#include "platform/terminal_restore.h"
#include "services/error_box.h"
#include "services/error_messages.h"
#include "services/fault_takeover.h"
#include "services/paths.h"
#include "ui/keyboard.h"
#include "ui/prompt.h"
#include "ui/screen_kit.h"
#include "ui/windows.h"

namespace kelp {
namespace {

constexpr const char* kProgram = "kelp-update";

// Every option of the program; the help lists them from here.
const cli::OptionSpec kOptions[] = {
    {"--collection", "DIR",
     "run without a terminal on the collection in DIR (a host path,\n"
     "or a DOS path such as C:\\KELP)"},
    {"-y,--yes", "", "run without a terminal on the collection directory it proposes"},
    {"-n,--dry-run", "",
     "with --collection or --yes: show what would be removed and installed,\n"
     "change nothing"},
    {"--version", "", "show the program's version"},
};

std::string Plain(std::string_view cp437) {
  return std::string(cp437);
}

void PrintSummary() {
  std::printf("%s\n", SummaryLine(Update().counts, UpdateRunOptions().dry_run).c_str());
  std::fflush(stdout);
}

void PrintChange(const UpdateChange& change) {
  const PathText& shown = Update().display_dir;
  std::printf("%s\n", ChangeLine(change, shown).c_str());
}

void PrintSkip(const UpdateSkip& skip) {
  std::fprintf(stderr, "kelp-update: %s: not installed: %s\n", Plain(skip.entry->Name().view()).c_str(),
               Plain(skip.reason).c_str());
}

// A directory argument in DOS form (a drive or a leading backslash), not a host path.
bool IsDosForm(const std::string& given) {
  return given.starts_with("\\") ||
         (given.size() >= 2 && given[1] == ':' && std::isalpha(static_cast<unsigned char>(given[0])));
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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
  a.collection = p.Value("--collection");
  if (collection && a.collection.empty()) {
    a.error = "--collection needs a directory";
  } else if (yes && collection) {
    a.error = "--yes and --collection exclude each other";
  } else if (a.run.dry_run && !yes && !collection) {
    a.error = "--dry-run needs --collection DIR or --yes";
  }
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
         "Without a terminal, failures are reported on standard error and a summary line ends\n"
         "the run. Exit status: 0 after a normal end, after Escape and after a reported\n"
         "run-time error (as after the error box), 1 after a fatal message, 2 for a usage\n"
         "error, 255 after the break key.\n"
         "Environment: KELP proposes the collection directory; KELP_DRIVE_C to KELP_DRIVE_Z\n"
         "map drive letters to host directories (C: is / by default).\n";
}

PathText CollectionArgument(const std::string& given) {
  if (IsDosForm(given)) return given.size() <= kMaxPath ? PathText(given) : PathText();
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(given, ec).lexically_normal();
  if (ec) return PathText();
  std::string host = full.string();
  while (host.size() > 1 && host.ends_with('/')) host.pop_back();
  std::optional<PathText> dos = dos::DosPathOf(host);
  return dos ? *dos : PathText();
}

std::string CollectionArgumentProblem(const std::string& given, const PathText& dos) {
  if (!dos.empty() && DirExists(dos.view())) return std::string();
  std::error_code ec;
  const bool unnamed = dos.empty() && (IsDosForm(given) ? given.size() > kMaxPath
                                                        : std::filesystem::is_directory(given, ec));
  if (unnamed)
    return "its DOS path would be longer than 79 characters or lie on no drive; map the directory "
           "to a drive (KELP_DRIVE_K=DIR, then --collection K:\\); nothing is installed";
  return "no such directory; nothing is installed";
}

std::string SummaryLine(const UpdateCounts& c, bool dry_run) {
  if (dry_run) {
    return "dry run, nothing changed: " + Counted(c.removed, "obsolete entry", "obsolete entries") +
           " to remove, " + Counted(c.installed, "entry", "entries") + " to install, " +
           Counted(c.created, "archive", "archives") + " to create, " +
           Counted(c.present, "entry", "entries") + " already present, " +
           Counted(c.skipped, "entry", "entries") + " skipped";
  }
  return Counted(c.removed, "obsolete entry", "obsolete entries") + " removed, " +
         Counted(c.installed, "entry", "entries") + " installed, " +
         Counted(c.created, "archive", "archives") + " created, " +
         Counted(c.present, "entry", "entries") + " already present, " +
         Counted(c.skipped, "entry", "entries") + " skipped";
}

std::string ChangeLine(const UpdateChange& change, const PathText& collection_dir) {
  const PathText archive =
      collection_dir.empty()
          ? change.archive
          : JoinPath(collection_dir.view(), NameExtOf(change.archive.view()).view());
  const std::string key = Plain(HexText(change.key, 8).view());
  if (change.removal) {
    std::string line = "would remove " + Plain(change.entry_name.view()) + " (key " + key +
                       ") from " + Plain(archive.view());
    if (change.archive_erased) line += ", erasing the archive (no entry left)";
    return line;
  }
  std::string line = "would install " + Plain(change.entry_name.view()) + " (key " + key +
                     ") into " + Plain(archive.view()) + " as " + Plain(change.new_name.view());
  if (change.archive_created) line += " (new archive)";
  return line;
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
  ExitProgram(0);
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
    std::printf("%s\nKELP snippets for August, 1997\n", cli::VersionLine(kProgram).c_str());
    return 0;
  }
  UpdateRunOptions() = a.run;
  if (a.run.answer == PathAnswer::kPrompt) {
    static std::unique_ptr<TerminalKit> terminal = OpenTerminalKitOrExit("kelp-update");
    SetScreenKit(terminal.get());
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
    const std::string problem =
        CollectionArgumentProblem(a.collection, UpdateRunOptions().directory);
    if (!problem.empty())
      std::fprintf(stderr, "kelp-update: %s: %s\n", a.collection.c_str(), problem.c_str());
  }
  InstallExitRoutine(PrintSummary);
  if (a.run.dry_run) Update().on_change = PrintChange;
  Update().on_skip = PrintSkip;
  StartUpdateProgram();
  // The error box would wait for a key on a screen nobody sees.
  SetRunErrorInterception(true, ReportRunErrorOnStandardError);
  RunUpdate();
}

}  // namespace kelp
