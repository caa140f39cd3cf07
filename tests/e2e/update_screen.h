// The update program's fixed screen as its layout prescribes it, cell by
// cell in code page 437 and BIOS attributes, to hold a captured pane against.
#pragma once

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tmux_session.h"

namespace kelp::testing {

// Colour slots of the set the update program shows.
inline constexpr int kSlot0 = 0x78, kSlot2 = 0x70, kSlot3 = 0x7F, kSlot4 = 0x7E, kSlot6 = 0x3F,
                     kSlot7 = 0x38;
inline constexpr int kBlink = 0x80;
inline constexpr int kShadow = 0x08;

class ScreenModel {
 public:
  struct Cell {
    int code = -1;  // code page 437 character; -1 unknown, -2 any decimal digit
    int attr = -1;
  };

  explicit ScreenModel(int rows) : rows_(rows), cells_(rows, std::vector<Cell>(80)) {}
  int rows() const { return rows_; }
  Cell& at(int row, int col) { return cells_[row - 1][col - 1]; }

  void Fill(int top, int left, int bottom, int right, int code, int attr) {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) at(r, c) = {code, attr};
  }
  void Attr(int top, int left, int bottom, int right, int attr) {
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) at(r, c).attr = attr;
  }
  void Text(int row, int col, int attr, const std::string& cp437) {
    for (unsigned char ch : cp437) at(row, col++) = {ch, attr};
  }
  // '~' switches between the normal and the highlight attribute and takes no cell.
  void Marked(int row, int col, int normal, int highlight, const std::string& text) {
    int attr = normal;
    for (unsigned char ch : text) {
      if (ch == '~') {
        attr = attr == normal ? highlight : normal;
      } else {
        at(row, col++) = {ch, attr};
      }
    }
  }
  // A single-line frame round spaces; bevelled: the frame black on the
  // panel's background, then the raised (7) or sunken (8) bright edges.
  void Bevel(int row, int col, int height, int width, int attr, int edge) {
    const int frame = attr & 0xF0, bright = (attr & 0xF0) | 0x0F;
    const int bottom = row + height - 1, right = col + width - 1;
    Fill(row, col, bottom, right, ' ', attr);
    Fill(row, col + 1, row, right - 1, 0xC4, frame);
    Fill(bottom, col + 1, bottom, right - 1, 0xC4, frame);
    Fill(row + 1, col, bottom - 1, col, 0xB3, frame);
    Fill(row + 1, right, bottom - 1, right, 0xB3, frame);
    at(row, col) = {0xDA, frame};
    at(row, right) = {0xBF, frame};
    at(bottom, col) = {0xC0, frame};
    at(bottom, right) = {0xD9, frame};
    if (edge == 7) {
      Attr(row, col, row, right - 1, bright);
      Attr(row, col, bottom, col, bright);
    } else {
      Attr(bottom, col + 1, bottom, right, bright);
      Attr(row, right, bottom, right, bright);
    }
  }
  // A window title centred on the top border of a box at col of width.
  void Title(int row, int col, int width, int attr, const std::string& text) {
    Text(row, col + 1 + (width - static_cast<int>(text.size()) - 1) / 2, attr, text);
  }

  // Differences from a captured pane, one line each (at most max_lines).
  std::vector<std::string> Differences(const std::vector<std::vector<PaneCell>>& pane,
                                       std::size_t max_lines = 25) const {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<std::string> out;
    for (int r = 1; r <= rows_; ++r) {
      for (int c = 1; c <= 80; ++c) {
        const Cell& want = cells_[r - 1][c - 1];
        if (want.code == -1 && want.attr == -1) continue;
        const bool there = r - 1 < static_cast<int>(pane.size()) &&
                           c - 1 < static_cast<int>(pane[r - 1].size());
        const PaneCell got = there ? pane[r - 1][c - 1] : PaneCell{};
        bool ok = there;
        if (want.code >= 0) ok = ok && got.ch == Cp437Glyph(static_cast<std::uint8_t>(want.code));
        if (want.code == -2) ok = ok && got.ch >= U'0' && got.ch <= U'9';
        if (want.attr >= 0) {
          // A blank shows only its background.
          ok = ok && got.back == kAnsi[(want.attr >> 4) & 7] &&
               got.blink == ((want.attr & 0x80) != 0);
          if (want.code != ' ') ok = ok && got.fore == kAnsi[want.attr & 7] + (want.attr & 8);
        }
        if (ok) continue;
        if (out.size() < max_lines) {
          char line[160];
          std::snprintf(line, sizeof line,
                        "row %d col %d: want code %d attr %02X, got U+%04X fore %d back %d", r, c,
                        want.code, want.attr, static_cast<unsigned>(got.ch), got.fore, got.back);
          out.push_back(line);
        }
      }
    }
    return out;
  }

 private:
  int rows_;
  std::vector<std::vector<Cell>> cells_;
};

// The introduction as the update program shows it.
inline const std::vector<std::string>& IntroText() {
  static const std::vector<std::string> lines = {
      "This program will install the new ~KELP~ snippets for August, 1997. You ",
      "will need to tell the program where to find your current ~KELP~ files.    ",
      "",
      "During this process,  all of the  new ~KELP~ snippets will be unpacked and",
      "added to the proper files in the directory you choose.  For this process",
      "to work properly,  all ~KELP~ files should be  in the SAME  directory  and ",
      "MUST be ~KELP~ verison 3.x  files.  If not,  you will have to  convert the",
      "files FIRST !! using  the conversion program included.   Please read the",
      "~NEWFOR.3xx~ files and all documentation files when finished.",
      ""};
  return lines;
}

// The main window with its title and the introduction.
inline ScreenModel MainScreen(int rows) {
  ScreenModel m(rows);
  m.Bevel(1, 1, rows, 80, kSlot0, 7);      // outer panel over the whole screen
  m.Bevel(2, 3, rows - 2, 76, kSlot0, 8);  // inner panel, rows 2 to rows - 1
  // The title, centred over the inner panel, lies on the outer border (row 1).
  m.Title(1, 3, 76, kSlot3, " KELP Disk Update Program ");
  for (int n = 1; n <= 10; ++n) m.Marked(n + 3, 5, kSlot0, kSlot2, IntroText()[n - 1]);
  return m;
}

// The screen while the path prompt waits, with the proposed path in its field.
inline ScreenModel PromptScreen(int rows, const std::string& proposal) {
  ScreenModel m = MainScreen(rows);
  const int row = rows / 2 + 2, col = 80 / 2 - 80 / 3 - 5;  // 14 and 9 on 25 rows
  m.Fill(row, col, row + 2, col + 64, ' ', kSlot0);
  m.Attr(row + 1, col - 2, row + 2, col - 1, kShadow);   // shadow to the left
  m.Attr(row + 3, col - 2, row + 3, col + 63, kShadow);  // and below
  m.Bevel(row, col, 3, 65, kSlot0, 8);
  m.Title(row, col, 65, kSlot4, " Update KELP ");
  m.Text(row + 1, col + 2, kSlot0, " KELP Files Path : ");
  std::string field = proposal;
  field.resize(43, ' ');
  m.Text(row + 1, col + 21, kSlot6, field);
  return m;
}

// The text centred in width as the path line centres it: an odd spare
// column goes to the right.
inline std::string Centred(const std::string& text, std::size_t width) {
  const std::size_t left = (width - text.size()) - (width - text.size() + 1) / 2;
  std::string s = std::string(left, ' ') + text;
  s.resize(width, ' ');
  return s;
}

// The screen while the merge is at its last entry: the progress window with
// the entry line, the time, the full bar and its scale, and the path line.
inline ScreenModel MergeScreen(int rows, const std::string& path, const std::string& entry_line,
                               const std::string& payload_name) {
  ScreenModel m = MainScreen(rows);
  m.Fill(15, 5, 19, 72, ' ', kSlot0);
  m.Attr(16, 73, 19, 74, kShadow);  // shadow to the right
  m.Attr(20, 7, 20, 74, kShadow);   // and below
  m.Bevel(15, 5, 5, 68, kSlot0, 7);
  m.Title(15, 5, 68, kSlot3, " Update KELP : " + payload_name + " ");
  std::string line = entry_line;
  line.resize(58, ' ');
  m.Marked(16, 7, kSlot2, kSlot0, line);
  m.Text(16, 59, kSlot2, "Time : 00:00");
  for (int c : {66, 67, 69, 70}) m.at(16, c).code = -2;
  m.Fill(17, 7, 17, 70, 0xB1, kSlot2);  // 100 %: all 64 cells filled
  std::string scale = "0%" + std::string(58, '.') + "100%";
  scale.replace(31, 3, "50%");
  m.Text(18, 7, kSlot2, scale);
  m.Marked(22, 4, kSlot0, kSlot4, Centred("KELP Path : ~" + path, 75));
  return m;
}

// A fatal message over the screen: a raised box centred on row rows / 2,
// its text blinking.
inline void FatalMessage(ScreenModel& m, const std::string& text) {
  int col = 40 - static_cast<int>(text.size()) / 2;
  while (static_cast<int>(text.size()) + col > 76 && col > 1) --col;
  const int row = m.rows() / 2;
  m.Bevel(row, col, 3, static_cast<int>(text.size()) + 4, kSlot7, 7);
  m.Text(row + 1, col + 2, kSlot7 | kBlink, text);
}

}  // namespace kelp::testing
