#include "driver/update_run.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>
#include <string>

#include "archive/archive_access.h"
#include "archive/decoder.h"
#include "collection/collection_discovery.h"
#include "collection/collection_env.h"
#include "collection/colour_sets.h"
#include "collection/fatal_stop.h"
#include "collection/reader_settings.h"
#include "common/strings.h"
#include "driver/obsolete_items.h"
#include "driver/payload.h"
#include "driver/payload_packing.h"
#include "driver/run_report.h"
#include "driver/snippet_merge.h"
#include "driver/update_decision.h"
#include "driver/update_executor.h"
#include "driver/text_buffer.h"
#include "driver/update_manifest.h"
#include "driver/update_state.h"
#include "driver/work_directory.h"
#include "platform/break_key.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/screen_kit.h"
#include "services/date_time.h"
#include "services/paths.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/progress_bar.h"
#include "ui/prompt.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace kelp {
namespace {

const std::array<Text, 10>& IntroLines() {
  static const std::array<Text, 10> lines = {
      "This program will install the new ~KELP~ snippets for August, 1997. You ",
      "will need to tell the program where to find your current ~KELP~ files.    ",
      "",
      "During this process,  all of the  new ~KELP~ snippets will be unpacked and",
      "added to the proper files in the directory you choose.  For this process",
      "to work properly,  all ~KELP~ files should be  in the SAME  directory  and ",
      "MUST be ~KELP~ verison 3.x  files.  If not,  you will have to  convert the",
      "files FIRST !! using  the conversion program included.   Please read the",
      "~NEWFOR.3xx~ files and all documentation files when finished.",
      "",
  };
  return lines;
}

std::uint8_t Slot(int n) {
  return ColourSlot(n);
}

// The proposed collection directory, with the message shown while it is searched for.
// The search may walk the drive; the current directory is made current again
// after it, since the payload file and the temporary files are named relative to it.
void ProposeCollectionDir() {
  UpdateState& run = Update();
  ShowCentredMessage(Slot(0), Slot(1), Slot(4), ".. Finding KELP path ");
  PathText here;
  const bool known = dos::GetCurrentDirectory(0, &here) == kOk;
  run.origin = DirectoryOrigin::kSearch;
  FindCollectionDir(run.collection_dir, &run.origin);
  if (known) dos::ChangeDirectory(here);
  CloseWindowPlain();
}

// The path prompt, or the answer given beforehand.
void AskCollectionDir() {
  UpdateState& run = Update();
  const RunOptions& options = UpdateRunOptions();
  switch (options.answer) {
    case PathAnswer::kGiven:
      run.collection_dir = options.directory;
      run.origin = DirectoryOrigin::kNamed;
      run.prompt_key = kKeyEnter;
      return;
    case PathAnswer::kProposed:
      run.prompt_key = kKeyEnter;
      return;
    case PathAnswer::kPrompt:
      break;
  }
  Text value = run.collection_dir;
  run.prompt_key =
      PromptLine(value, " Update KELP ", " KELP Files Path : ", Slot(0), Slot(6), Slot(4), 2, -1);
  if (PathText(value) != run.collection_dir) run.origin = DirectoryOrigin::kTyped;
  run.collection_dir = PathText(value);
}

// True when dir holds a file named like a topic archive (*.KLP).
bool HoldsTopicArchive(const PathText& dir) {
  dos::SearchRec rec;
  return dos::FindFirst(JoinPath(dir.view(), "*.KLP"),
                        dos::kAttrAnyFile & ~dos::kAttrVolumeLabel & ~dos::kAttrDirectory,
                        &rec) == kOk;
}

// A run without a terminal names its collection before it changes
// anything, and takes no directory nobody chose: a missing one, or anything
// that is not a directory, is a failure; a proposal without topic archives
// is refused, and so is one the search found: the user names the collection
// with --collection, the KELP variable or KELPDIR of READER.INI.
void CheckUnattendedDirectory() {
  UpdateState& run = Update();
  run.subject = run.collection_dir;
  if (run.on_collection) run.on_collection();
  const std::string& problem = UpdateRunOptions().directory_problem;
  if (!DirExists(run.collection_dir.view()) || !problem.empty())
    StopWithMessage(
        Text("ERROR : " + (problem.empty() ? "no such directory; nothing is installed" : problem)));
  if (UpdateRunOptions().answer != PathAnswer::kProposed) return;
  if (!HoldsTopicArchive(run.collection_dir))
    StopWithMessage(
        "ERROR : the proposed directory holds no topic archive (*.KLP); name it with "
        "--collection to install there");
  if (run.origin == DirectoryOrigin::kSearch || run.origin == DirectoryOrigin::kCurrentDirectory) {
    // How to accept it, in full: the message itself holds at most 255 characters.
    const std::string host = HostText(run.collection_dir);
    std::fprintf(stderr, "kelp-update: to install into %s, run again with --collection %s\n",
                 host.c_str(), host.c_str());
    StopWithMessage(
        "ERROR : the search for topic archives found this directory, but nobody named it: --yes "
        "installs only into a directory named with --collection, by the KELP variable or by "
        "KELPDIR of READER.INI");
  }
}

// A text as long as the block fits only when its last byte is its own end
// mark: read and decoded here without stopping the run (a text that cannot
// be read or decoded is left to its extraction, which stops the run).
bool EndsWithinBlock(const EntryNode& node) {
  const EntryHeader& h = node.header;
  if (h.UnpackedSize() != TextBlockSize()) return true;
  dos::File payload;
  std::vector<std::uint8_t> packed(h.PackedSize());
  if (payload.Open(Update().payload_file, dos::OpenMode::kRead) != kOk ||
      payload.Seek(static_cast<std::uint32_t>(node.data_position), dos::SeekOrigin::kStart) !=
          kOk ||
      payload.ReadExact(packed.data(), h.PackedSize()) != kOk)
    return true;
  std::vector<std::uint8_t> text;
  std::uint16_t crc = 0;
  if (h.MethodChar() == '0') {
    text = std::move(packed);
  } else if (h.MethodChar() != '1' || DecodeBuffer(packed, h.UnpackedSize(), &text, &crc) != kOk) {
    return true;
  }
  return !text.empty() && text.back() == kEndOfText;
}

}  // namespace

void ExtractPayloadEntry(const EntryNode& node, const std::vector<std::uint8_t>* text) {
  Update().subject = Update().payload_file;
  OpenPayload();
  StopOnStatus(ArchiveStatus());
  if (text != nullptr) {
    TextToTextBuffer(node, *text);
  } else {
    ExtractToTextBuffer(node);
  }
  CloseArchive();
}

void MergePayloadEntry(const EntryNode& node) {
  UpdateState& run = Update();
  const EntryHeader& h = node.header;
  ++run.entry_number;
  const Text line = PadRight(NumberText(run.entry_number, 0, false).view(), 4) +
                    PadRight((h.TopicFile() + " " + h.Subject()).view(), 58);
  WriteMarked(16, 7, Slot(0), Slot(2), line.view());
  ShowElapsed();
  run.percent = DrawProgressBar(17, 7, 64, Slot(2), run.entry_number, PayloadList().count);
  run.current_entry = &node;
  // A topic file name that would lead out of the collection directory, or
  // name no archive of its own, is passed over like a foreign file.
  if (const TopicNameFault fault = CheckTopicName(h.TopicFile().view());
      fault != TopicNameFault::kNone) {
    SkipPayloadEntry(node, PathText(),
                     "the topic file '" + h.TopicFile().str() + "' " + TopicNameFaultText(fault));
    return;
  }
  const PathText target = TopicPath(h.TopicFile().view());
  run.subject = target;
  const bool fits = !run.unfit.contains(&node);
  UpdateExecutor& executor = RunExecutor();
  // An entry the archive holds, as read before and unchanged since or as
  // read now, is there: no other writer needs to be kept out for that
  // answer. Archives this run has changed are looked at under the lock.
  if (const ArchiveLook* seen = executor.Peek(target);
      seen != nullptr && seen->standing == Standing::kArchive) {
    if (Decision d = DecideInstall(target, *seen, h, fits); d.kind == DecisionKind::kPresent) {
      d.archive = run.model.Where(target);
      CarryOut(executor, *seen, d, &node);
      return;
    }
  }
  // From the look to the add's commit no other writer may change the
  // archive: the decision and the new entry's number rest on what it holds.
  dos::WriterLock lock;
  LockTopicDirectory(target, lock);
  const ArchiveLook& look = executor.Look(target);
  Decision decision = DecideInstall(target, look, h, fits);
  decision.archive = run.model.Where(target);
  CarryOut(executor, look, decision, &node);
}

void SkipPayloadEntry(const EntryNode& node, const PathText& target, std::string_view reason) {
  Decision d;
  d.kind = DecisionKind::kSkip;
  d.archive = target;
  d.key = node.header.EntryKey();
  d.reason = Text(reason);
  CarryOut(RunExecutor(), ArchiveLook{}, d, &node);
}

void MakeRunWorkDirectory() {
  UpdateState& run = Update();
  run.subject = CurrentDirectory();
  constexpr const char* kNoWorkDirectory =
      "ERROR : no directory for temporary files can be made here";
  if (UpdateRunOptions().dry_run) {
    // A dry run makes none, and needs the one check: that it could.
    if (!dos::MayWrite(run.subject)) StopWithMessage(kNoWorkDirectory);
    run.work_dir_wanted = false;
    return;
  }
  if (!MakeWorkDirectory(&run.work_dir)) StopWithMessage(kNoWorkDirectory);
}

void RefuseSharedDirectory(const PathText& dir) {
  if (UpdateRunOptions().allow_shared) return;
  std::string host, why;
  if (dos::OpenToOtherUsers(dir, &host, &why))
    StopWithMessage(Text("ERROR : " + host + " : " + why + "; run as its owner, or give --allow-shared"));
}

PathText TopicPath(std::string_view topic_file) {
  UpdateState& run = Update();
  if (run.topic_dir.empty()) return JoinPath(run.collection_dir.view(), topic_file);
  return JoinToDirectory(run.topic_dir.view(), topic_file);
}

namespace {

// The installation, entered after Enter on an existing directory.
void Install() {
  UpdateState& run = Update();
  run.subject = run.payload_file;
  // Every name the run gives a topic archive, or its rewrite, must fit a
  // path whole: the directory leaves room for a topic file name.
  constexpr std::size_t kRoom = kMaxPath - 1 - kTopicFileCapacity;
  if (StripTrailingBackslash(FullPath(run.collection_dir.view()).view()).size() > kRoom)
    StopWithMessage(Text("ERROR : KELP path over " + std::to_string(kRoom) +
                         " characters; map it to a drive (KELP_DRIVE_x)"));
  RefuseSharedDirectory(run.collection_dir);
  // No entry is installed when one cannot be installed whole.
  if (TextBlock() == nullptr) StopOnStatus(kNotEnoughMemory);
  // A text too long for the block is skipped with its reason, the others
  // are installed.
  run.unfit.clear();
  for (const EntryNode* n = PayloadList().first; n != nullptr; n = n->next) {
    if (!IsPlainTopicName(n->header.TopicFile().view())) continue;
    if (!FitsTextBlock(n->header) || !EndsWithinBlock(*n)) run.unfit.insert(n);
  }
  // Names join the directory as it was when Enter took it, also should it
  // vanish or change meanwhile.
  run.topic_dir = DirectoryOf(run.collection_dir.view());
  run.model.Clear();
  // The work directory, made for the payload file, is made now at the
  // latest when the first entry is saved (a run on the fallback archive that
  // installs nothing makes none); leftovers of stopped runs go now.
  if (!UpdateRunOptions().dry_run) RemoveStaleWorkDirectories();
  run.work_dir_wanted = true;
  const Text path_line = "KELP Path : ~" + FullPath(run.collection_dir.view());
  WriteMarked(22, 4, Slot(4), Slot(0), CentreText(path_line.view(), 75).view());
  run.entry_number = 0;
  NewTimer(run.run_timer, 2147483647);
  OpenBevelWindow(15, 5, 5, 68, Slot(0), Slot(0), 3, kShadowRightBelow, kEffectExplode,
                  kEdgeRaised);
  // A dry run reads the payload inside the program file; the title names the
  // payload file all the same, as the real run's does.
  const bool in_program = UpdateRunOptions().dry_run && run.payload_file == run.program_file;
  const PathText shown = in_program ? PayloadFileName() : run.payload_file;
  WindowTitle(4, 10, Slot(3), (" Update KELP : " + NameOf(shown.view()) + " ").view());
  RemoveObsoleteItems();
  // The break key ends the run between two entries, after the add of one
  // has committed its archive.
  EndOnBreak();
  BeginPayloadPacking(UpdateRunOptions().jobs);
  run.entry_total = PayloadList().count;
  for (const EntryNode* node = PayloadList().first; node != nullptr; node = node->next) {
    EndOnBreak();
    if (KeyWaiting(kKeyEscape)) {
      run.escaped = true;
      break;
    }
    MergePayloadEntry(*node);
  }
  EndPayloadPacking();
}

}  // namespace

RunOptions& UpdateRunOptions() {
  static RunOptions options;
  return options;
}

const Text& IntroLine(int n) {
  // An update of another month names it in the first line.
  if (n == 1 && !ProgramManifest().month.empty()) {
    static Text own;
    own = IntroFirstLine(UpdateMonth());
    return own;
  }
  return IntroLines()[static_cast<std::size_t>(n - 1)];
}

void ShowElapsed() {
  WriteMarked(16, 59, Slot(0), Slot(2), ("Time : " + ElapsedTimeText(Update().run_timer)).view());
}

int RunUpdateSteps() {
  UpdateState& run = Update();
  // A dry run changes nothing, READER.INI included.
  SetReaderSettingsKept(UpdateRunOptions().dry_run);
  // The cleared background.
  CursorOff();
  Kit().SetCurrentAttr(7);
  Kit().ClearWindow();
  FillRect(1, 1, ScreenRows(), ScreenCols(), 7, 0xB1);
  // The run names its files in the current directory through its DOS path,
  // which must be whole.
  PathText here;
  bool cut = false;
  if (dos::GetCurrentDirectory(0, &here, &cut) == kOk && cut)
    StopWithMessage("ERROR : current directory over 79 characters; map a drive (KELP_DRIVE_x)");
  RefuseSharedDirectory(here);
  // The payload, from a program whose description of its update reads back whole.
  if (ProgramManifestDamaged())
    StopWithMessage("ERROR : the update's record in the program file is damaged; nothing is changed");
  WritePayloadOut();
  EndOnBreak();
  ClearObsoleteTable();
  run.target_list = NewEntryList();
  LoadPayload();
  EndOnBreak();
  // The main window, its title and the introduction.
  OpenDialogWindow(1, 1, ScreenRows(), ScreenCols(), ScreenRows(), Slot(0), kNoShadow,
                   kEffectExplode);
  WindowTitleShifted(4, 10, 1, Slot(3), " KELP Disk Update Program ");
  for (int n = 1; n <= 10; ++n) WriteMarked(n + 3, 5, Slot(2), Slot(0), IntroLine(n).view());
  // The collection directory. A directory given beforehand needs no proposal,
  // whose search may walk the whole drive.
  if (UpdateRunOptions().answer != PathAnswer::kGiven) ProposeCollectionDir();
  AskCollectionDir();
  if (UpdateRunOptions().answer != PathAnswer::kPrompt) CheckUnattendedDirectory();
  run.installing = run.prompt_key == kKeyEnter && DirExists(run.collection_dir.view());
  if (run.installing) Install();
  // The clean-up.
  DestroyList(run.target_list);
  ClearList(PayloadList());
  // The payload file this run wrote (a dry run writes none).
  EraseWrittenPayload();
  RemoveWorkDirectory();
  run.work_dir.clear();
  run.work_dir_wanted = false;
  CursorOn();
  CloseAllWindowsPlain();
  Kit().SetCurrentAttr(7);
  Kit().ClearWindow();
  return 0;
}

void RunUpdate() {
  ExitProgram(RunUpdateSteps());
}

}  // namespace kelp
