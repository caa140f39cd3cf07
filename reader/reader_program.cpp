/*
 * Runs the reader: it parses the arguments, opens the terminal, sets up the run and shows the
 * collection as full-screen views. Session holds what the views share: the topics, the new mark,
 * the history and the search workers. Each view is a method with its own loop: WaitEvent, then the
 * list or text takes the event, then the view's own keys. Views nest as plain calls, so Escape
 * returns to the caller, which redraws itself. Exit routines run in reverse order of installation,
 * so the order in which start-up installs them decides how the run ends.
 */
#include "reader/reader_program.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "archive/extraction.h"
#include "collection/collection_discovery.h"
#include "collection/collection_env.h"
#include "collection/reader_settings.h"
#include "common/command_line.h"
#include "common/strings.h"
#include "common/worker_pool.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/headless_kit.h"
#include "platform/terminal_kit.h"
#include "reader/list_view.h"
#include "reader/reader_screen.h"
#include "reader/reading_history.h"
#include "reader/snippet_save.h"
#include "reader/snippet_search.h"
#include "reader/text_view.h"
#include "reader/topic_catalogue.h"
#include "reader/topic_entries.h"
#include "services/paths.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/keyboard.h"
#include "ui/prompt.h"
#include "ui/windows.h"

namespace kelp {
namespace {

constexpr const char* kProgram = "kelp-reader";

// Feeds both the parser and the help text; an added option also needs its handling in
// ParseReaderArguments.
const cli::OptionSpec kOptions[] = {
    {"--new-since", "YYYY-MM-DD",
     "mark the snippets of this day and later as new;\n"
     "without it those of the 31 days before the newest entry"},
    {"--version", "", "show the program's version"},
};

inline constexpr KeyCode kKeyF2 = 188;
inline constexpr KeyCode kKeyF3 = 189;
inline constexpr KeyCode kKeyF4 = 190;
inline constexpr KeyCode kKeyF5 = 191;

const std::vector<std::string> kHelpLines = {
    "Everywhere",
    "  \x18 \x19 PgUp PgDn Home End   move the bar, scroll the text",
    "  Enter / double click     open what the bar is on",
    "  click                    put the bar on a line",
    "  wheel                    scroll",
    "  Escape                   back (at the topic list: end the reader)",
    "  F1                       this help",
    "  F3                       search the whole collection",
    "  F5                       the snippets opened last",
    "In the entries of a topic",
    "  F4                       sort by NUMBER, FROM, SUBJECT or DATE",
    "  F2                       save the snippet as a file",
    "  *                        in the first column: a new snippet",
    "In a snippet's text",
    "  /                        find a text in it, n the next place",
    "  \x1b \x1a                      scroll sideways",
    "  F2                       save the snippet as a file",
};

// A full-screen list window: frame, title, a heading row, a note on the
// bottom border; the list takes rows 3 to ReaderRows() - 2.
void DrawListFrame(std::string_view title, std::string_view heading, std::string_view note,
                   std::uint8_t note_attr) {
  // The frame ends one row above the bottom of the screen, which leaves the last row outside it.
  const ReaderColours c = Colours();
  const int rows = ReaderRows();
  DrawBox(1, 1, rows - 1, ScreenCols(), c.body, c.frame, 3);
  const std::string t = " " + std::string(title) + " ";
  WriteCells(1, 3, std::min<int>(static_cast<int>(t.size()), ScreenCols() - 4), c.title, t);
  WriteCells(2, 2, ScreenCols() - 2, c.title, heading);
  if (!note.empty()) {
    const std::string n = " " + std::string(note) + " ";
    WriteCells(rows - 1, 3, std::min<int>(static_cast<int>(n.size()), ScreenCols() - 4), note_attr,
               n);
  }
}

// Leaves out the top border, the heading, the bottom border and the row below it: 25 rows give 21,
// on rows 3 to 23.
int ListRows() {
  return ReaderRows() - 4;
}

// The widths go with the heading in TopicsView: 1 + 40 + 7 + 6 + 2 characters come before the file
// name.
Text TopicLine(const TopicInfo& t, int width) {
  Text title = t.title;
  // A topic that cannot be opened, or has no title, shows its fault in the title's place.
  if (!t.Openable() || title.empty()) title = t.fault.empty() ? Text("(no title)") : t.fault;
  // For a foreign or unreadable file a count would say nothing, so a dash stands there instead of
  // 0.
  const bool counted = t.state != TopicState::kForeign && t.state != TopicState::kUnreadable;
  Text line(" ");
  line += PadRight(title.view(), 40).view();
  line += counted
              ? PadLeft(NumberText(static_cast<std::int32_t>(t.entries), 0, false).view(), 7).view()
              : PadLeft("-", 7).view();
  line +=
      counted
          ? PadLeft(NumberText(static_cast<std::int32_t>(t.new_entries), 0, false).view(), 6).view()
          : PadLeft("-", 6).view();
  line += "  ";
  line += PadRight(t.file_name.view(), 12).view();
  line += " ";
  if (t.state != TopicState::kWhole) line += TopicStateName(t.state);
  return PadRight(line.view(), width);
}

// One run's state and views. Views hand each other references into topics_ and into their own
// lists, so topics_ is filled once, in TopicsView, before another view opens, and must not be
// refilled while one is open.
class Session {
 public:
  explicit Session(const ReaderOptions& o) : options_(o) {}

  void Run();

 private:
  bool ChooseCollection();
  void TopicsView();
  void EntriesView(std::size_t topic);
  void SearchView();
  void HistoryView();
  // Opens the text of an entry; line and term, when given, the place to show.
  void OpenText(const PathText& archive, const ArchiveEntry& entry, std::optional<std::size_t> line,
                const std::string& term);
  void Save(const EntryHeader& header, const SnippetRead& read);
  void SaveEntry(const PathText& archive, const ArchiveEntry& entry);
  void Help(std::string_view view);
  bool Common(KeyCode key, std::string_view view);
  void Remember(const PathText& archive, const EntryHeader& h);
  void LoadHistory();

  ReaderOptions options_;
  // The search's workers, made at the first search.
  std::unique_ptr<WorkerPool> pool_;
  PathText dir_;
  std::vector<TopicInfo> topics_;
  NewMark mark_;
  std::vector<HistoryItem> history_;
  PathText history_path_;
  // Views open on top of one another: a search from a text does not open
  // another search within it.
  int depth_ = 0;
};

void Session::LoadHistory() {
  // Beside READER.INI where there is one; else where a new one is written
  // when no reader program is found to put it beside: the current directory.
  const PathText settings = FullPath(SettingsPath().view());
  const PathText dir =
      FileExists(settings.view()) ? DirPartOf(settings.view()) : CurrentDirectory();
  history_path_ = JoinPath(dir.view(), kHistoryFileName);
  history_ = ReadHistory(history_path_);
}

// The file is written at each opened snippet, not at the end of the run, so the history does not
// depend on an orderly exit.
void Session::Remember(const PathText& archive, const EntryHeader& h) {
  HistoryItem item{archive, h.Name(), h.EntryKey(), TrimText(h.Subject())};
  // The qualifier is needed: inside the class the plain name finds the member, which takes other
  // arguments.
  kelp::Remember(history_, item);
  WriteHistory(history_path_, history_);
}

bool Session::ChooseCollection() {
  // DIR of the command line, else KELPDIR (READER.INI or KELP), else the discovery.
  dir_ = options_.directory;
  // A directory from the command line skips the fallbacks, even when it holds no topics; the loop
  // below then asks for another.
  if (dir_.empty()) {
    dir_ = Settings().kelp_dir;
    // A configured directory without topic files gives way only when the discovery finds
    // something; otherwise it stays and is named in the message below.
    if (dir_.empty() || TopicFilesOf(dir_).empty()) {
      PathText found;
      FindCollectionDir(found);
      if (!found.empty()) dir_ = found;
    }
  }
  // Asks again until the directory holds at least one topic file; leaving the prompt by a key
  // other than Enter ends the reader.
  for (;;) {
    StatusCode status = kOk;
    const std::vector<PathText> files =
        IsBlank(dir_.view()) ? std::vector<PathText>() : TopicFilesOf(dir_, &status);
    if (!files.empty()) break;
    const ReaderColours c = Colours();
    FillRect(1, 1, ReaderRows(), ScreenCols(), c.body, ' ');
    DrawListFrame("KELP Reader", "", "", c.title);
    const bool missing = IsBlank(dir_.view()) || !DirExists(dir_.view());
    WriteCells(4, 4, ScreenCols() - 6, c.body,
               missing ? "No such directory: " + std::string(dir_.view())
                       : "No topic archives (*.KLP) in " + std::string(dir_.view()));
    WriteCells(5, 4, ScreenCols() - 6, c.body,
               "Type the directory of the collection, or press Escape to end.");
    DrawStatusLine(" Enter Open the directory  Esc Quit");
    Text typed(dir_.view());
    const KeyCode key = ReaderPrompt(typed, " KELP Reader ", " KELP Files Path : ", 2);
    if (key != kKeyEnter) return false;
    // Blank input is not passed to FullPath; it stays blank, skips the file search and brings the
    // message again.
    dir_ = PathText(TrimText(typed.view()).view());
    if (!IsBlank(dir_.view())) dir_ = FullPath(dir_.view());
  }
  dir_ = PathText(AddBackslash(dir_.view()).view());
  // The choice becomes the setting wherever it came from, also when it was given on the command
  // line.
  Settings().kelp_dir = dir_;
  return true;
}

void Session::Run() {
  LoadHistory();
  // Leaving the prompt is an ordinary end: Run returns without opening a view and the exit status
  // is still 0.
  if (!ChooseCollection()) return;
  TopicsView();
}

void Session::Help(std::string_view view) {
  ShowHelp(std::string("Keys: ") + std::string(view), kHelpLines);
}

// Takes the keys that the topic list, the entries and the text share. True means the screen may
// have been drawn over, so the caller must redraw.
bool Session::Common(KeyCode key, std::string_view view) {
  switch (key) {
    case kKeyF1:
      Help(view);
      return true;
    case kKeyF3:
      // Topic list 0, entries 1, text 2: a search from there still opens, as depth 3, but in a
      // text opened from that search (4) the key does nothing. It counts as taken all the same.
      if (depth_ < 3) SearchView();
      return true;
    case kKeyF5:
      if (depth_ < 3) HistoryView();
      return true;
    default:
      return false;
  }
}

void Session::TopicsView() {
  // Must come before the list is built, as the row drawing, the totals and the status line read
  // topics_; mark_ is filled here too.
  topics_ = ScanTopics(dir_, options_.mark, &mark_);
  const ReaderColours c = Colours();
  const int width = ScreenCols() - 2;
  ListView list(3, ListRows(), [&](std::size_t i, int row, bool selected) {
    const TopicInfo& t = topics_[i];
    // The bar wins over the other colours; a damaged topic is coloured like one that cannot be
    // opened, even if Openable says it can.
    const std::uint8_t attr = selected                                          ? c.selected
                              : t.Openable() && t.state != TopicState::kDamaged ? c.body
                                                                                : c.damaged;
    WriteCells(row, 2, width, attr, TopicLine(t, width));
  });
  list.SetCount(topics_.size());
  const auto status = [&] {
    const TopicInfo& t = topics_[list.cursor()];
    if (t.state != TopicState::kWhole && !t.fault.empty()) {
      DrawStatusLine(std::string(" ") + TopicStateName(t.state) + ": " +
                     std::string(t.fault.view()));
    } else {
      DrawStatusLine(" F1 Help  Enter Open  F3 Search  F5 History  Esc Quit");
    }
  };
  const auto draw = [&] {
    std::uint32_t entries = 0, fresh = 0;
    for (const TopicInfo& t : topics_) {
      entries += t.entries;
      fresh += t.new_entries;
    }
    const std::string note = std::to_string(topics_.size()) + " topics, " +
                             std::to_string(entries) + " entries, " + std::to_string(fresh) +
                             " new since " + std::string(IsoDayText(mark_.first_new_day).view());
    DrawListFrame("KELP Reader - " + std::string(dir_.view()),
                  " Topic                                   Entries   New  Archive", note, c.title);
    list.Draw();
    status();
  };
  OpenWindow(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3, kNoShadow, kEffectNone);
  draw();
  for (;;) {
    const ReaderEvent e = WaitEvent();
    const ListView::Outcome o = list.Handle(e);
    if (o == ListView::Outcome::kOpen) {
      const TopicInfo& t = topics_[list.cursor()];
      if (t.Openable()) {
        EntriesView(list.cursor());
      } else {
        ShowNotice(std::string(t.file_name.view()),
                   {std::string(TopicStateName(t.state)) + ": " + std::string(t.fault.view()),
                    "The file is not opened as a topic."});
      }
      // The view or notice was drawn over this one, so frame, rows and status are painted again.
      draw();
      continue;
    }
    if (o == ListView::Outcome::kMoved) {
      // The status line shows the fault of the topic under the bar, so it follows each move.
      status();
      continue;
    }
    if (e.is_mouse) continue;
    if (e.key == kKeyEscape) break;
    if (Common(e.key, "topics")) draw();
  }
  CloseWindowPlain();
}

void Session::EntriesView(std::size_t topic_index) {
  const TopicInfo& topic = topics_[topic_index];
  // Read from the archive at each opening. List rows go through order, which maps a row to an
  // index in entries; the F4 code below relies on those indexes surviving a sort.
  TopicEntries topic_entries = LoadTopicEntries(topic.path);
  SortTopicEntries(topic_entries, Settings().sort);
  const ReaderColours c = Colours();
  const int width = ScreenCols() - 2;
  ListView list(3, ListRows(), [&](std::size_t i, int row, bool selected) {
    const EntryHeader& h = topic_entries.entries[topic_entries.order[i]].header;
    const Text line = EntryLine(h, mark_, width);
    WriteCells(row, 2, width, selected ? c.selected : c.body, line);
    // The star is written a second time in its own colour, but not on the selected row, where the
    // bar keeps one colour.
    if (line.size() > 0 && line[0] == '*' && !selected) WriteCells(row, 2, 1, c.mark, "*");
  });
  list.SetCount(topic_entries.order.size());
  const auto draw = [&] {
    std::size_t fresh = 0;
    for (const ArchiveEntry& e : topic_entries.entries)
      if (mark_.IsNew(e.header.FileDate())) ++fresh;
    std::string note = "Sort: " + std::string(SortModeName(Settings().sort)) + "  " +
                       std::to_string(topic_entries.entries.size()) + " entries, " +
                       std::to_string(fresh) + " new";
    std::uint8_t note_attr = c.title;
    // A fault takes the place of the sort note; the entries read before it are still listed.
    if (!topic_entries.fault.empty()) {
      note = "damaged: " + std::string(topic_entries.fault.view()) +
             "; the entries before it: " + std::to_string(topic_entries.entries.size());
      note_attr = c.damaged;
    }
    const std::string title = std::string(topic.file_name.view()) +
                              (topic.title.empty() ? "" : " - " + std::string(topic.title.view()));
    // The gap puts From over its column: a width of 78 gives 27 spaces after the 22 characters up
    // to Subject, so From begins at character 50.
    DrawListFrame(title,
                  "  Name         Subject" +
                      std::string(static_cast<std::size_t>(
                                      std::max(1, width - 2 - 12 - 1 - 18 - 1 - 10 - 1 - 7 + 1)),
                                  ' ') +
                      "From               Date",
                  note, note_attr);
    list.Draw();
    DrawStatusLine(" F1 Help  Enter Read  F2 Save  F3 Search  F4 Sort  F5 History  Esc Back");
  };
  OpenWindow(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3, kNoShadow, kEffectNone);
  ++depth_;
  draw();
  for (;;) {
    const ReaderEvent e = WaitEvent();
    const ListView::Outcome o = list.Handle(e);
    if (o == ListView::Outcome::kOpen) {
      OpenText(topic.path, topic_entries.entries[topic_entries.order[list.cursor()]], std::nullopt,
               "");
      draw();
      continue;
    }
    if (o == ListView::Outcome::kMoved || e.is_mouse) continue;
    if (e.key == kKeyEscape) break;
    if (e.key == kKeyF4) {
      // The bar stays on the entry it was on.
      const std::uint32_t on = list.count() ? topic_entries.order[list.cursor()] : 0;
      // The mode lives in the settings, so topics opened later are sorted by it too.
      Settings().sort = NextSortMode(Settings().sort);
      SortTopicEntries(topic_entries, Settings().sort);
      const auto at = std::find(topic_entries.order.begin(), topic_entries.order.end(), on);
      // In an empty topic the search yields position 0, and Select keeps that in range.
      list.Select(static_cast<std::size_t>(at - topic_entries.order.begin()));
      draw();
      continue;
    }
    // With no entries F2 falls through to Common, which does not take it, so order is not indexed.
    if (e.key == kKeyF2 && list.count() > 0) {
      SaveEntry(topic.path, topic_entries.entries[topic_entries.order[list.cursor()]]);
      draw();
      continue;
    }
    if (Common(e.key, "entries of a topic")) draw();
  }
  --depth_;
  CloseWindowPlain();
}

void Session::OpenText(const PathText& archive, const ArchiveEntry& entry,
                       std::optional<std::size_t> line, const std::string& term) {
  // The text is read once, here, and F2 below saves what the view holds instead of reading again.
  // The snippet enters the history even when the read failed.
  TextView view(entry.header, archive, ReadSnippet(archive, entry));
  Remember(archive, entry.header);
  if (line) view.ShowAt(*line, term);
  ++depth_;
  view.Open();
  for (;;) {
    const ReaderEvent e = WaitEvent();
    const TextView::Outcome o = view.Handle(e);
    if (o == TextView::Outcome::kBack) break;
    if (o == TextView::Outcome::kHandled || e.is_mouse) continue;
    if (e.key == kKeyF2) {
      Save(entry.header, view.read());
      view.Draw();
      continue;
    }
    if (Common(e.key, "a snippet's text")) view.Draw();
  }
  --depth_;
  view.Close();
}

void Session::SaveEntry(const PathText& archive, const ArchiveEntry& entry) {
  // From a list no text has been read yet, so it is read here; OpenText passes the one it already
  // has.
  Save(entry.header, ReadSnippet(archive, entry));
}

void Session::Save(const EntryHeader& header, const SnippetRead& read) {
  // Refused before asking for a directory: a text whose read failed never reaches SaveSnippet.
  if (read.status != kOk) {
    ShowNotice("Save",
               {std::string(read.fault.view()), "A text that fails its check is not saved."});
    return;
  }
  // Offers extract_dir, or the current directory while that is empty.
  Text dir(AddBackslash(Settings().extract_dir.empty() ? CurrentDirectory().view()
                                                       : Settings().extract_dir.view())
               .view());
  const PathText name = SaveName(header, Settings().text_ext.view());
  if (ReaderPrompt(dir, " Save " + std::string(name.view()) + " ", " Save in : ", 2) != kKeyEnter)
    return;
  PathText target(TrimText(dir.view()).view());
  if (!IsBlank(target.view())) target = FullPath(target.view());
  // SaveSnippet gets the question as a callback: the user decides on replacing, and the dialogue
  // stays out of the saving code.
  const SaveOutcome out = SaveSnippet(target, name, read.text.bytes(), [](const PathText& path) {
    return AskYesNo("Replace " + std::string(path.view()) + "?");
  });
  // Only a save that worked changes the directory offered next time.
  if (out.saved) Settings().extract_dir = PathText(AddBackslash(target.view()).view());
  ShowNotice("Save", {std::string(out.message.view())});
}

void Session::SearchView() {
  Text line;
  if (ReaderPrompt(line, " Search the collection ", " Search for : ", 0) != kKeyEnter) return;
  const std::vector<std::string> terms = SearchWords(line.view());
  if (terms.empty()) return;
  const ReaderColours c = Colours();
  bool stopped = false;
  // hardware_concurrency may return 0 when the number is not known, hence the lower limit of 1.
  // The pool is kept, so a later search makes no new one.
  if (!pool_)
    pool_ = std::make_unique<WorkerPool>(options_.threads != 0
                                             ? options_.threads
                                             : std::max(1u, std::thread::hardware_concurrency()));
  // The callback gets a topic's index and returns false to stop. The event loop is not running
  // meanwhile, so it presents the screen and looks for Escape itself. After a stop the hits that
  // came back are still listed.
  const std::vector<SearchHit> hits = SearchCollection(*pool_, topics_, terms, [&](std::size_t i) {
    DrawStatusLine(" Searching " + std::string(topics_[i].file_name.view()) + " ...  Esc Stop");
    Kit().Present();
    if (KeyWaiting(kKeyEscape)) stopped = true;
    return !stopped;
  });
  const int width = ScreenCols() - 2;
  ListView list(3, ListRows(), [&](std::size_t i, int row, bool selected) {
    const SearchHit& h = hits[i];
    std::string text = " " + std::string(PadRight(topics_[h.topic].file_name.view(), 12).view()) +
                       " " + std::string(PadRight(h.entry.header.Name().view(), 12).view()) + " " +
                       std::string(PadRight(TrimText(h.entry.header.Subject()).view(), 24).view()) +
                       " ";
    if (h.damaged != kOk) {
      text += "damaged: the text fails its check";
    } else if (h.in_text) {
      text += std::to_string(h.line + 1) + ": " + std::string(TrimLeading(h.line_text).view());
    } else {
      text += "(in the catalogue fields)";
    }
    WriteCells(row, 2, width, selected ? c.selected : h.damaged != kOk ? c.damaged : c.body, text);
  });
  list.SetCount(hits.size());
  std::string joined;
  for (const std::string& t : terms) joined += (joined.empty() ? "" : " ") + t;
  const auto draw = [&] {
    const std::string note = std::to_string(hits.size()) + (hits.size() == 1 ? " hit" : " hits") +
                             (stopped ? " (stopped)" : "");
    DrawListFrame("Search: " + joined, " Topic        Name         Subject                  Line",
                  note, c.title);
    list.Draw();
    if (hits.empty())
      WriteCells(4, 4, width - 4, c.body, "Nothing in the collection holds every term.");
    DrawStatusLine(" F1 Help  Enter Read at the match  F2 Save  Esc Back");
  };
  OpenWindow(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3, kNoShadow, kEffectNone);
  ++depth_;
  draw();
  for (;;) {
    const ReaderEvent e = WaitEvent();
    const ListView::Outcome o = list.Handle(e);
    if (o == ListView::Outcome::kOpen) {
      // hits cannot be empty here: ListView answers kOpen only for an item that exists.
      const SearchHit& h = hits[list.cursor()];
      OpenText(topics_[h.topic].path, h.entry,
               h.in_text ? std::optional<std::size_t>(h.line) : std::nullopt, h.term);
      draw();
      continue;
    }
    if (o == ListView::Outcome::kMoved || e.is_mouse) continue;
    if (e.key == kKeyEscape) break;
    // F2 does not pass through the list's own check, so an empty result must be caught here.
    if (e.key == kKeyF2 && !hits.empty()) {
      const SearchHit& h = hits[list.cursor()];
      SaveEntry(topics_[h.topic].path, h.entry);
      draw();
      continue;
    }
    // Of the shared keys only F1 is taken: Common is not called, so F3 and F5 open nothing from
    // the hits.
    if (e.key == kKeyF1) {
      Help("search hits");
      draw();
    }
  }
  --depth_;
  CloseWindowPlain();
}

void Session::HistoryView() {
  const ReaderColours c = Colours();
  const int width = ScreenCols() - 2;
  // A copy, because OpenText puts the opened snippet into history_ while this list is open; the
  // rows and the indexes into items must stay as drawn.
  std::vector<HistoryItem> items = history_;
  ListView list(3, ListRows(), [&](std::size_t i, int row, bool selected) {
    const HistoryItem& h = items[i];
    const std::string text =
        " " + std::string(PadRight(NameExtOf(h.archive.view()).view(), 12).view()) + " " +
        std::string(PadRight(h.name.view(), 12).view()) + " " + std::string(h.subject.view());
    WriteCells(row, 2, width, selected ? c.selected : c.body, text);
  });
  list.SetCount(items.size());
  const auto draw = [&] {
    DrawListFrame("History: the snippets opened last", " Topic        Name         Subject",
                  std::to_string(items.size()) + (items.size() == 1 ? " snippet" : " snippets"),
                  c.title);
    list.Draw();
    if (items.empty()) WriteCells(4, 4, width - 4, c.body, "No snippet has been opened yet.");
    DrawStatusLine(" F1 Help  Enter Read  Esc Back");
  };
  OpenWindow(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3, kNoShadow, kEffectNone);
  ++depth_;
  draw();
  for (;;) {
    const ReaderEvent e = WaitEvent();
    const ListView::Outcome o = list.Handle(e);
    if (o == ListView::Outcome::kOpen) {
      const HistoryItem h = items[list.cursor()];
      // The history keeps no position in the archive, so the file is read anew and the entry is
      // found by key and name. The first match is taken.
      const TopicEntries t = LoadTopicEntries(h.archive);
      const auto it = std::find_if(t.entries.begin(), t.entries.end(), [&](const ArchiveEntry& a) {
        return a.header.EntryKey() == h.key && a.header.Name() == h.name;
      });
      if (it == t.entries.end()) {
        ShowNotice("History", {std::string(h.archive.view()) + " no longer holds " +
                               std::string(h.name.view()) + "."});
      } else {
        OpenText(h.archive, *it, std::nullopt, "");
      }
      draw();
      continue;
    }
    if (o == ListView::Outcome::kMoved || e.is_mouse) continue;
    if (e.key == kKeyEscape) break;
    if (e.key == kKeyF1) {
      Help("history");
      draw();
    }
  }
  --depth_;
  CloseWindowPlain();
}

// The program path start-up was given.
std::string& ReaderProgramFile() {
  // A static in a function, because the exit routine in StartReader captures nothing and must
  // still reach it.
  static std::string path;
  return path;
}

// The terminal of the run, given back by GiveTerminalBack.
std::unique_ptr<TerminalKit>& Terminal() {
  static std::unique_ptr<TerminalKit> terminal;
  return terminal;
}

// The last end-of-run routine: once READER.INI is written and the screen
// cleared, the terminal is given back.
void GiveTerminalBack() {
  // Screen calls may still follow, so the headless kit takes over before the terminal is
  // destroyed; static keeps it alive after this function returns.
  static HeadlessKit after(25);
  SetScreenKit(&after);
  Terminal().reset();
}

}  // namespace

ReaderArguments ParseReaderArguments(const std::vector<std::string>& args) {
  ReaderArguments a;
  const cli::Parsed p = cli::ParseArguments(args, kOptions, 0, 1);
  a.error = p.error;
  a.help = p.help;
  a.version = p.Has("--version");
  if (!a.error.empty() || a.help || a.version) return a;
  if (!p.operands.empty()) {
    a.directory = p.operands[0];
    // An empty operand must be an error here, since an empty directory means further on that none
    // was given.
    if (a.directory.empty()) a.error = "the directory is empty";
  }
  if (p.Has("--new-since")) {
    const std::string value = p.Value("--new-since");
    a.new_since = ParseIsoDate(value);
    // A day that does not exist, such as 2023-02-30, is refused like a malformed one.
    if (!a.new_since) a.error = "--new-since needs a day as YYYY-MM-DD, not '" + value + "'";
  }
  return a;
}

std::string ReaderHelp() {
  return std::string("Usage: ") + kProgram +
         " [OPTIONS] [DIR]\n"
         "Browses, reads, searches and saves the snippets of a KELP collection in the\n"
         "terminal. DIR is the directory of the topic archives (*.KLP); without it the\n"
         "reader opens KELPDIR of READER.INI, the directory KELP names, or the one it finds.\n"
         "\nOptions:\n" +
         cli::OptionsHelp(kOptions) +
         "\nKeys: F1 help, Enter open, Escape back, F2 save, F3 search, F4 sort, F5 history,\n"
         "/ and n find in a text; the mouse selects, opens (double click) and scrolls.\n"
         "Exit status: 0 after Escape at the topic list; 1 without a terminal or one\n"
         "smaller than 80x24; 2 for a usage error.\n"
         "Files: READER.INI (settings, written at the end) and READER.HST (the history)\n"
         "beside it.\n"
         "Environment: KELP names the collection directory; KELP_DRIVE_C to KELP_DRIVE_Z\n"
         "map drive letters to host directories (C: is / by default).\n";
}

PathText ReaderDirectoryArgument(const std::string& given) {
  const bool dos_form =
      given.starts_with("\\") ||
      (given.size() >= 2 && given[1] == ':' && std::isalpha(static_cast<unsigned char>(given[0])));
  if (dos_form) return given.size() <= kMaxPath ? FullPath(given) : PathText();
  if (given.starts_with("/")) {
    // Trailing slashes go, but the root stays: /data// becomes /data, and / remains /.
    std::string host = given;
    while (host.size() > 1 && host.ends_with('/')) host.pop_back();
    std::optional<PathText> dos = dos::DosPathOf(host);
    return dos ? *dos : PathText();
  }
  const std::optional<std::string> cp437 = Utf8ToCp437(given);
  // Measured after the conversion, since a UTF-8 name can take more bytes than its CP437 form.
  if (!cp437 || cp437->size() > kMaxPath) return PathText();
  return FullPath(*cp437);
}

void StartReader(std::string_view program_file) {
  ReaderProgramFile() = std::string(program_file);
  // As the update program starts: the window stack, the keyboard, the line
  // editor's mask, the archive hooks, the mouse, and last the collection
  // environment.
  InitWindows();
  InitKeyboard();
  InitLineEditor();
  ClearArchiveHooks();
  // The mouse, reset when the program ends (after the collection environment).
  Kit().EnableMouse(true);
  InstallExitRoutine([] {
    // The end may come when no screen kit is set, so this is asked first.
    if (HasScreenKit()) Kit().EnableMouse(false);
  });
  InitCollectionEnvironment(program_file);
  // Runs before the environment's end, which writes READER.INI: a reader
  // that found no settings file keeps them in the current directory, where
  // the next start reads them first (there is no READER.EXE on this host to
  // put them beside).
  InstallExitRoutine([] {
    // Leaves things alone for a program that does not use the reader's settings file and for one
    // whose file exists.
    if (!UsesReaderSettingsFile(ReaderProgramFile()) || FileExists(SettingsPath().view())) return;
    // Changing the path and creating the file here lets the routine that runs after this one write
    // the settings to it.
    SettingsPath() = FullPath("READER.INI");
    dos::File f;
    f.CreateNew(SettingsPath());
  });
  CursorOff();
}

void RunReader(const ReaderOptions& options) {
  Session session(options);
  session.Run();
}

int ReaderProgramMain(int argc, char** argv) {
  const ReaderArguments a = ParseReaderArguments(std::vector<std::string>(argv + 1, argv + argc));
  // Errors, help and version are answered before the terminal is opened, so they are ordinary
  // output; so is the message about an unusable directory below.
  if (!a.error.empty()) return cli::UsageError(kProgram, kProgram, a.error);
  if (a.help) {
    std::fputs(ReaderHelp().c_str(), stdout);
    return 0;
  }
  if (a.version) {
    std::printf("%s\n", cli::VersionLine(kProgram).c_str());
    return 0;
  }
  ReaderOptions options;
  if (!a.directory.empty()) {
    options.directory = ReaderDirectoryArgument(a.directory);
    if (options.directory.empty()) {
      std::fprintf(stderr,
                   "%s: %s: the directory lies on no drive or its DOS path would be longer than "
                   "79 characters\n",
                   kProgram, a.directory.c_str());
      return 1;
    }
  }
  if (a.new_since) options.mark = NewMark{*a.new_since};
  // Installed first, so that it runs last.
  InstallExitRoutine(GiveTerminalBack);
  Terminal() = OpenTerminalKitOrExit(kProgram);
  // StartReader calls Kit(), so the kit must be set before it.
  SetScreenKit(Terminal().get());
  // The reader is the program whose path holds READ: on this host its name
  // is kelp-reader, in whatever case the file system keeps it.
  // A program that lies on no drive is still the reader, looking for its
  // settings in the current directory.
  PathText program = dos::ProgramPath();
  if (program.empty()) program = "KELP-READER";
  StartReader(UpperText(program.view()).view());
  RunReader(options);
  // Ends through the exit routines: a READER.INI is created where needed, the environment writes
  // it, the mouse is switched off, and the terminal is given back last.
  ExitProgram(0);
}

}  // namespace kelp
