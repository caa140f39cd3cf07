// The text window: a snippet in a framed window of the whole screen, a
// header line with the catalogue fields, Pascal coloured, scrolled by line
// and page (and sideways), with '/' to find a text and 'n' for the next place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "reader/pascal_highlight.h"
#include "reader/reader_screen.h"
#include "reader/snippet_text.h"

namespace kelp {

class TextView {
 public:
  // The text of the entry with this header; fault, when not empty, is shown
  // instead of a text (a snippet that failed its check).
  TextView(const EntryHeader& header, const PathText& archive_name, SnippetRead read);

  // Rows of text on the screen and the first line shown.
  int TextRows() const { return ReaderRows() - 4; }
  std::size_t top() const { return top_; }
  std::size_t left() const { return left_; }
  const SnippetRead& read() const { return read_; }

  // Opens the window and draws it; Close gives the screen back.
  void Open();
  void Close();
  void Draw();
  // Shows line first (as near the top as the text allows), with term marked there.
  void ShowAt(std::size_t line, const std::string& term);

  // Looks for the find term from after the place found last (or the top
  // line); true when found (the view moves there), false at the end.
  bool FindNext();
  void SetFindTerm(const std::string& term);
  const std::string& find_term() const { return find_; }
  std::optional<std::size_t> found_line() const { return found_line_; }

  enum class Outcome { kHandled, kBack, kNone };
  // Scroll keys, the wheel, '/', 'n' and Escape; kNone for other keys.
  Outcome Handle(const ReaderEvent& event);

 private:
  void DrawLine(int row, std::size_t line);
  void ScrollTo(std::size_t top);
  std::size_t MaxTop() const;

  EntryHeader header_;
  PathText archive_name_;
  SnippetRead read_;
  std::vector<PascalState> states_;  // the state at the start of each line
  std::size_t top_ = 0;
  std::size_t left_ = 0;
  std::string find_;  // folded
  std::optional<std::size_t> found_line_;
  std::size_t found_col_ = 0;
  bool open_ = false;
};

// The status line keys of the text window.
inline constexpr const char* kTextViewKeys =
    " F1 Help  F2 Save  F3 Search  /  Find  n Next  \x18\x19 PgUp PgDn Home End  Esc Back";

}  // namespace kelp
