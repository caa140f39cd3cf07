/*
 * Keeps the view of one text as a first line, a left column and a find state, and repaints the
 * window from them. Handle turns keys and wheel turns into changes of that state, and ScrollTo
 * holds the first line within range. Searching works on folded copies of the lines, while drawing
 * takes the stored bytes, colours them by Pascal part and expands tabs. Found places are kept as
 * byte offsets into the raw line, so they become screen columns only after the tabs before them
 * are expanded.
 */
#include "reader/text_view.h"

#include <algorithm>

#include "catalogue/search_terms.h"
#include "common/strings.h"
#include "reader/new_mark.h"
#include "ui/drawing.h"
#include "ui/windows.h"

namespace kelp {
namespace {

// Folds byte for byte, so an offset found in the folded copy is also valid in the raw line.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = SearchFold(c);
  return out;
}

}  // namespace

TextView::TextView(const EntryHeader& header, const PathText& archive_name, SnippetRead read)
    : header_(header), archive_name_(archive_name), read_(std::move(read)) {
  // One pass from the top records the state before each line. DrawLine can then colour any line at
  // once, even one that starts inside a comment opened far above.
  states_.reserve(read_.text.LineCount());
  PascalState state = PascalState::kCode;
  std::vector<PascalPart> parts;
  for (std::size_t i = 0; i < read_.text.LineCount(); ++i) {
    states_.push_back(state);
    ClassifyPascalLine(read_.text.Line(i), state, parts);
  }
}

void TextView::Open() {
  const ReaderColours c = Colours();
  OpenWindow(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3, kNoShadow, kEffectNone);
  open_ = true;
  Draw();
}

void TextView::Close() {
  // The flag keeps a second Close from closing a window that is not this one's.
  if (open_) CloseWindowPlain();
  open_ = false;
}

// The last top line that still fills the window: 100 lines on 21 rows give 79, and a text shorter
// than the window gives 0.
std::size_t TextView::MaxTop() const {
  const std::size_t lines = read_.text.LineCount(), rows = static_cast<std::size_t>(TextRows());
  return lines > rows ? lines - rows : 0;
}

void TextView::Draw() {
  const ReaderColours c = Colours();
  const int width = ScreenCols() - 2;
  // The border: the name and subject on top, the place in the text below.
  const Text title = " " + TrimText(header_.Name()) + " - " + TrimText(header_.Subject()) + " ";
  DrawBox(1, 1, ReaderRows() - 1, ScreenCols(), c.body, c.frame, 3);
  WriteCells(1, 3, std::min<int>(static_cast<int>(title.size()), width - 2), c.title, title);
  Text header =
      " Topic: " + TrimText(header_.TopicFile()) + "  From: " + TrimText(header_.Author()) +
      "  Date: " + IsoDateText(header_.FileDate()) + "  Keywords: " + TrimText(header_.Keywords());
  WriteCells(2, 2, width, c.title, header);
  if (!read_.fault.empty()) {
    WriteCells(3, 2, width, c.body, "");
    WriteCells(4, 2, width, c.damaged, " " + read_.fault);
    WriteCells(5, 2, width, c.damaged, " The text of this entry is not shown: it fails its check.");
    for (int r = 6; r < 3 + TextRows(); ++r) WriteCells(r, 2, width, c.body, "");
  } else {
    // Text begins on row 3, below the border and the header line. With 25 reader rows there are 21
    // text rows, 3 to 23, and the lower border is on row 24.
    for (int r = 0; r < TextRows(); ++r) DrawLine(3 + r, top_ + static_cast<std::size_t>(r));
  }
  const std::size_t lines = read_.text.LineCount();
  const Text place =
      " Line " +
      NumberText(static_cast<std::int32_t>(std::min(top_ + 1, std::max<std::size_t>(lines, 1))), 0,
                 false) +
      " of " + NumberText(static_cast<std::int32_t>(lines), 0, false) + " ";
  WriteCells(ReaderRows() - 1, ScreenCols() - 2 - static_cast<int>(place.size()),
             static_cast<int>(place.size()), c.title, place);
  DrawStatusLine(kTextViewKeys);
}

void TextView::DrawLine(int row, std::size_t line) {
  const ReaderColours c = Colours();
  const int width = ScreenCols() - 2;
  if (line >= read_.text.LineCount()) {
    WriteCells(row, 2, width, c.body, "");
    return;
  }
  const std::string_view raw = read_.text.Line(line);
  // A copy, because ClassifyPascalLine moves the state on and states_ must keep the value for the
  // start of the line.
  PascalState state = states_[line];
  std::vector<PascalPart> parts;
  ClassifyPascalLine(raw, state, parts);
  // Columns after tabs are expanded, each with its part and whether it is found text.
  std::string cells;
  std::vector<std::uint8_t> attrs;
  // 0 stands for no found text on this line. A real end is at least 1, since a place is recorded
  // only for a term that is not empty.
  const std::size_t found_end = found_line_ && *found_line_ == line ? found_col_ + find_.size() : 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::uint8_t a = c.body;
    switch (parts[i]) {
      case PascalPart::kReserved:
        a = c.reserved;
        break;
      case PascalPart::kComment:
        a = c.comment;
        break;
      case PascalPart::kString:
        a = c.string;
        break;
      case PascalPart::kText:
        break;
    }
    if (found_end != 0 && i >= found_col_ && i < found_end) a = c.selected;
    // Cells and attributes grow by the same n, so one index serves both. A tab at cell 3 becomes 5
    // blanks, all in the tab's own colour.
    const std::size_t n = raw[i] == '\t' ? 8 - cells.size() % 8 : 1;
    cells.append(n, raw[i] == '\t' ? ' ' : raw[i]);
    attrs.insert(attrs.end(), n, a);
  }
  for (int col = 0; col < width; ++col) {
    const std::size_t i = left_ + static_cast<std::size_t>(col);
    const char ch = i < cells.size() ? cells[i] : ' ';
    KitWrite(std::string_view(&ch, 1), row, 2 + col, i < attrs.size() ? attrs[i] : c.body);
  }
}

void TextView::ScrollTo(std::size_t top) {
  top = std::min(top, MaxTop());
  if (top == top_) return;
  top_ = top;
  Draw();
}

void TextView::ShowAt(std::size_t line, const std::string& term) {
  SetFindTerm(term);
  if (!find_.empty() && line < read_.text.LineCount()) {
    const std::string folded = Folded(read_.text.Line(line));
    const std::size_t at = folded.find(find_);
    if (at != std::string::npos) {
      found_line_ = line;
      found_col_ = at;
    }
  }
  top_ = std::min(line > 2 ? line - 2 : 0, MaxTop());
  if (open_) Draw();
}

void TextView::SetFindTerm(const std::string& term) {
  find_ = Folded(term);
  // The old place belongs to the old term; without the reset, its column would be marked with the
  // new term's length.
  found_line_.reset();
}

bool TextView::FindNext() {
  if (find_.empty()) return false;
  std::size_t line = found_line_ ? *found_line_ : top_;
  // Going on one byte after the last place also finds overlapping ones: "aa" is found in "aaa" at
  // 0 and then at 1. Later lines start from 0 again.
  std::size_t from = found_line_ ? found_col_ + 1 : 0;
  for (; line < read_.text.LineCount(); ++line, from = 0) {
    const std::string folded = Folded(read_.text.Line(line));
    const std::size_t at = from <= folded.size() ? folded.find(find_, from) : std::string::npos;
    if (at == std::string::npos) continue;
    found_line_ = line;
    found_col_ = at;
    const std::size_t rows = static_cast<std::size_t>(TextRows());
    // The view stays still when the line is already shown, so stepping through near places does
    // not make the text jump.
    if (line < top_ || line >= top_ + rows) top_ = std::min(line > 2 ? line - 2 : 0, MaxTop());
    // Keep the found text within the columns shown.
    const std::size_t width = static_cast<std::size_t>(ScreenCols() - 2);
    const std::size_t col = ExpandTabs(read_.text.Line(line).substr(0, at)).size();
    // Scrolls sideways only when part of the term would be cut off, and then puts its start near
    // the middle. With 78 columns, a find at column 100 gives left 61.
    if (col < left_ || col + find_.size() > left_ + width)
      left_ = col > width / 2 ? col - width / 2 : 0;
    if (open_) Draw();
    return true;
  }
  return false;
}

TextView::Outcome TextView::Handle(const ReaderEvent& event) {
  // One row less than the window, so that a line of the old page stays in view.
  const std::size_t page = static_cast<std::size_t>(std::max(1, TextRows() - 1));
  if (event.is_mouse) {
    if (event.mouse.kind == MouseEvent::Kind::kWheelUp) {
      // The positions are unsigned, so upward moves stop at 0 before subtracting; downward moves
      // are limited in ScrollTo.
      ScrollTo(top_ > 3 ? top_ - 3 : 0);
    } else if (event.mouse.kind == MouseEvent::Kind::kWheelDown) {
      ScrollTo(top_ + 3);
    } else {
      return Outcome::kNone;
    }
    return Outcome::kHandled;
  }
  switch (event.key) {
    case kKeyUp:
      ScrollTo(top_ > 0 ? top_ - 1 : 0);
      break;
    case kKeyDown:
      ScrollTo(top_ + 1);
      break;
    case kKeyPgUp:
      ScrollTo(top_ > page ? top_ - page : 0);
      break;
    case kKeyPgDn:
      ScrollTo(top_ + page);
      break;
    case kKeyHome:
      ScrollTo(0);
      break;
    case kKeyEnd:
      ScrollTo(MaxTop());
      break;
    case kKeyLeft:
      if (left_ > 0) {
        left_ = left_ > 8 ? left_ - 8 : 0;
        Draw();
      }
      break;
    case kKeyRight:
      left_ += 8;
      Draw();
      break;
    case '/': {
      // The prompt starts with the last term in its folded form. Cancelling it or entering blanks
      // leaves the term and the found place as they were.
      Text term(find_);
      if (ReaderPrompt(term, " Find ", " Find text : ", 0) == kKeyEnter && !IsBlank(term.view())) {
        SetFindTerm(term.str());
        found_line_.reset();
        if (!FindNext())
          ShowNotice("Find", {"\"" + term.str() + "\" is not in the text below line " +
                              std::to_string(top_ + 1) + "."});
      }
      Draw();
      break;
    }
    case 'n':
    case 'N':
      if (find_.empty()) break;
      // A failed search keeps the last found place, so the mark stays on it.
      if (!FindNext()) ShowNotice("Find", {"No further place holds \"" + find_ + "\"."});
      Draw();
      break;
    case kKeyEscape:
      return Outcome::kBack;
    default:
      return Outcome::kNone;
  }
  return Outcome::kHandled;
}

}  // namespace kelp
