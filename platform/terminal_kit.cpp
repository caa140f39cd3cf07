/*
 * Shows a grid of character cells on a terminal through ncurses and turns terminal input into PC
 * key words and mouse events. Open checks the terminal, starts ncurses, sets the input modes and
 * arms the emergency restore; the destructor undoes this in turn. Drawing changes only screen
 * memory until Present compares it with shown_ and hands the differences to ncurses, which Delay,
 * Idle and PollKey trigger. ReadInput drains the terminal into queue_ and mouse_, from which
 * PollKey and PollMouse serve. One kit at a time may own the terminal, tracked by g_live_kit.
 */
#include "platform/terminal_kit.h"

// Has to stand before curses.h, which declares the wide-character calls used below (wget_wch,
// setcchar, mvwadd_wch) only when this is set.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/break_key.h"
#include "platform/cp437.h"
#include "platform/kit_busy.h"
#include "platform/terminal_colours.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_restore.h"

namespace kelp {
namespace {

// Not an owner: Open sets it once nothing can fail any more, and the destructor or RestoreAtExit
// clears it.
TerminalKit* g_live_kit = nullptr;
// Stays true for the life of the process, so that opening a second kit after the first is gone
// does not register RestoreAtExit again.
bool g_exit_hook = false;

// A terminfo string capability, without its padding marks; empty when absent.
std::string Capability(const char* name) {
  // Needs a terminal description already loaded, so newterm must have succeeded. The call gives
  // null for an absent capability and -1 for a name that is not a string capability.
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    // A mark such as $<5> is a delay meant for tputs, but these bytes are written raw. p lands on
    // the closing bracket and the loop steps past it; a mark that is never closed is copied as it
    // stands.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// Makes the character type UTF-8, so that glyphs go out and typed
// characters come in as Unicode.
void UseUtf8() {
  // The user's own locale is kept when it is UTF-8 already. Otherwise C.UTF-8 is tried, then
  // en_US.UTF-8; a failed setlocale changes nothing, so without either the user's locale remains.
  // This has to run before newterm, because ncurses looks at the locale when it starts.
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  if (set != nullptr && std::strcmp(set, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

// Sequences terminals send for the keys the program reads, added where the
// terminal description does not already name them.
void DefineExtraKeys() {
  static const struct {
    const char* seq;
    int key;
  } kKeys[] = {
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},    {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
      {"\033[H", KEY_HOME},    {"\033[F", KEY_END},     {"\033[2~", KEY_IC},
      {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
      {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
  };
  for (const auto& k : kKeys) {
    // key_defined gives 0 only for a free sequence. A positive result is a key already bound and
    // -1 a clash with a longer bound sequence; both are left alone.
    if (key_defined(k.seq) == 0) define_key(k.seq, k.key);
  }
}

// Goes straight to the descriptor, past the buffers of stdio and ncurses. A short write is
// continued from where it stopped; an error ends the attempt silently.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Covers std::exit with a kit still open. endwin does the orderly shutdown, so the raw restore is
// disarmed and the last call then finds nothing to do.
void RestoreAtExit() {
  if (g_live_kit != nullptr) {
    endwin();
    DisarmTerminalRestore();
    g_live_kit = nullptr;
  }
  RestoreTerminalNow();
}

}  // namespace

// Leaves screen_ null until Open fills it in; the destructor does nothing for a kit in that state.
TerminalKit::TerminalKit(int rows, int colours) : CellScreenKit(rows), colours_(colours) {}

std::unique_ptr<TerminalKit> TerminalKit::Open(const TerminalOptions& options, std::string* error) {
  KitBusyScope busy;
  auto fail = [error](std::string why) -> std::unique_ptr<TerminalKit> {
    if (error != nullptr) *error = std::move(why);
    return nullptr;
  };
  if (g_live_kit != nullptr) return fail("the terminal is already in use");
  if (options.require_tty && (!isatty(options.in_fd) || !isatty(options.out_fd))) {
    return fail("this program needs a terminal");
  }
  std::string term = options.term;
  if (term.empty()) {
    const char* env = std::getenv("TERM");
    if (env != nullptr) term = env;
  }
  if (term.empty() || term == "dumb")
    return fail("this program needs a terminal (TERM is not set or is dumb)");
  // The size the terminal reports wins over the options. With require_tty off and no reported
  // size, the options count, 25 x 80 by default, and the minimum below applies to them as well.
  int rows = options.rows, cols = options.cols;
  winsize ws{};
  if (ioctl(options.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else if (options.require_tty) {
    return fail("the size of the terminal is unknown");
  }
  if (rows < 24 || cols < 80) {
    return fail("the terminal has " + std::to_string(cols) + "x" + std::to_string(rows) +
                " cells; at least 80x24 are needed");
  }
  UseUtf8();
  // The streams get duplicates, so closing them later leaves the caller's descriptors open.
  FILE* in = fdopen(dup(options.in_fd), "r");
  FILE* out = fdopen(dup(options.out_fd), "w");
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    return fail("the terminal cannot be opened");
  }
  // The modes as the shell left them: what every way out puts back.
  termios shell_modes{};
  // Read before newterm and raw() can alter the modes. If it fails, the emergency restore sends
  // its bytes but sets no modes.
  const bool have_modes = tcgetattr(options.in_fd, &shell_modes) == 0;
  SCREEN* screen = newterm(term.c_str(), out, in);
  if (screen == nullptr) {
    fclose(in);
    fclose(out);
    return fail("the terminal type " + term + " is unknown");
  }
  set_term(screen);
  // Without a terminal to ask, ncurses picks a size of its own, so the checked one is imposed.
  if (!isatty(options.out_fd)) resize_term(rows, cols);

  int colours = 0;
  if (has_colors() && start_color() == OK) {
    // The limits follow the numbering in ColourPairOf: with 16 colours the highest pair is 1 + 15
    // * 16 + 15 = 256, with 8 colours it is 7 * 8 + 7 = 63.
    if (COLORS >= 16 && COLOR_PAIRS > 256) {
      colours = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours = 8;
      // ColourPairOf counts on pair 0 being white on black; without this call it would be the
      // terminal's default colours.
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
  }
  // A taller terminal is used only in its first 50 rows: 60 rows give 50, 24 stay 24.
  std::unique_ptr<TerminalKit> kit(new TerminalKit(std::min(rows, 50), colours));
  kit->screen_ = screen;
  kit->in_ = in;
  kit->out_ = out;
  kit->in_fd_ = options.in_fd;
  kit->out_fd_ = options.out_fd;
  kit->mode_ = colours > 0 ? kModeColour : kModeMono;
  // Indexed directly by pair number, 1 to 256; entry 0 is unused.
  kit->pair_ready_.assign(257, false);

  // nodelay makes wget_wch return ERR when no input waits, which is what ends the loops in
  // ReadInput and FlushKeys. keypad turns key sequences into KEY_ codes, nonl lets Enter arrive as
  // CR, and the escape delay of 25 ms is how long ncurses waits to tell a lone Escape from the
  // start of a sequence.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);
  // Ctrl-C stays the break key (SIGINT) and Ctrl-Z suspends; flow control
  // is off so that Ctrl-S and Ctrl-Q reach the program.
  termios modes{};
  if (tcgetattr(options.in_fd, &modes) == 0) {
    modes.c_lflag |= ISIG;
    modes.c_iflag &= ~(IXON | IXOFF);
    // With ISIG back on, the quit character would raise SIGQUIT; disabled, it arrives as an
    // ordinary key.
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    tcsetattr(options.in_fd, TCSANOW, &modes);
    // Makes these modes the ones ncurses returns to after a suspend, instead of those raw() left.
    def_prog_mode();
  }
  DefineExtraKeys();
  kit->cursor_style_ = Capability("Ss");
  kit->cursor_reset_ = Capability("Se");

  // Built now because a signal handler can only write ready bytes, not query terminfo. Leaving the
  // alternate screen comes after the resets of attributes, cursor and keypad.
  std::string restore = Capability("sgr0") + Capability("cnorm") + kit->cursor_reset_ +
                        Capability("rmkx") + Capability("rmcup");
  // A program that asked for the mouse leaves the terminal's mouse reports off.
  if (!Capability("kmous").empty()) restore += "\033[?1000l\033[?1002l\033[?1006l";
  // Armed before the handlers go in, so that a signal finds a complete record.
  ArmTerminalRestore(options.out_fd, restore, options.in_fd, have_modes ? &shell_modes : nullptr);
  if (options.install_signals) {
    InstallTerminalSignals();
    kit->signals_ = true;
  }
  if (!g_exit_hook) {
    std::atexit(RestoreAtExit);
    g_exit_hook = true;
  }
  g_live_kit = kit.get();
  kit->FlushKeys();
  return kit;
}

// The restore stays armed until endwin has finished, so a signal in between still gives the
// terminal back. The screen is deleted before the streams it uses are closed.
TerminalKit::~TerminalKit() {
  if (screen_ == nullptr) return;
  KitBusyScope busy;
  set_term(screen_);
  if (!cursor_reset_.empty()) WriteAll(out_fd_, cursor_reset_);
  curs_set(1);
  endwin();
  DisarmTerminalRestore();
  if (signals_) RemoveTerminalSignals();
  delscreen(screen_);
  fclose(in_);
  fclose(out_);
  if (g_live_kit == this) g_live_kit = nullptr;
}

int TerminalKit::DisplayClass() const {
  return colours_ > 0 ? kDisplayVgaColour : kDisplayVgaMono;
}

// Defines a pair on its first use and remembers that in pair_ready_. Pair 0 is never defined here;
// it serves for white on black with 8 colours and for everything without colours.
int TerminalKit::PairFor(int pair_number, int fore, int back) {
  if (pair_number <= 0 || pair_number >= static_cast<int>(pair_ready_.size())) return 0;
  if (!pair_ready_[pair_number]) {
    if (colours_ >= 16) {
      init_extended_pair(pair_number, fore, back);
    } else {
      init_pair(static_cast<short>(pair_number), static_cast<short>(fore),
                static_cast<short>(back));
    }
    pair_ready_[pair_number] = true;
  }
  return pair_number;
}

void TerminalKit::Present() {
  KitBusyScope busy;
  const std::vector<Cell>& now = cells();
  // On the first call, or after the cell count changes, nothing in shown_ can be relied on, so
  // every visible cell is sent.
  if (shown_.size() != now.size()) {
    shown_.assign(now.size(), Cell{});
    shown_valid_ = false;
  }
  // If the terminal has shrunk below the kit's size, its top left part is shown. The index below
  // still steps by kCols, the width of screen memory.
  const int lines = std::min(Rows(), LINES);
  const int width = std::min(kCols, COLS);
  bool changed = !shown_valid_;
  for (int r = 0; r < lines; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kCols + c;
      if (shown_valid_ && now[i] == shown_[i]) continue;
      changed = true;
      shown_[i] = now[i];
      const TerminalLook look = LookOf(now[i].attr, colours_, BlinkMode());
      attr_t a = A_NORMAL;
      if (look.bold) a |= A_BOLD;
      if (look.blink) a |= A_BLINK;
      if (look.reverse) a |= A_REVERSE;
      if (look.underline) a |= A_UNDERLINE;
      int pair = PairFor(ColourPairOf(look, colours_), look.fore, look.back);
      // Character 0 becomes a space, since a zero here would end the glyph string before it began.
      wchar_t glyph[2] = {static_cast<wchar_t>(now[i].ch == 0 ? U' ' : Cp437Glyph(now[i].ch)),
                          L'\0'};
      cchar_t cc;
      setcchar(&cc, glyph, a, 0, &pair);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  }
  shown_valid_ = true;
  last_present_ = std::chrono::steady_clock::now();
  // Comes after the cell loop because each mvwadd_wch moves the ncurses cursor.
  if (ApplyCursor()) changed = true;
  // ncurses ignores the suspend key for as long as an update runs; a program
  // polling for keys would lose Ctrl-Z at random to updates with nothing to
  // send. One that ncurses cut short for typed keys leaves newscr touched.
  if (!changed && pending_.empty() && !is_wintouched(newscr)) return;
  wnoutrefresh(stdscr);
  doupdate();
  // The cursor style goes out after ncurses has flushed its own output.
  if (!pending_.empty()) {
    WriteAll(out_fd_, pending_);
    pending_.clear();
  }
}

bool TerminalKit::ApplyCursor() {
  const std::uint16_t shape = CursorShape();
  // Examples: 0x0607 has start 6 and end 7, an underline; 0x0007 starts at 0, a block; 0x2000 has
  // start 0x20, so bit 5 hides it.
  const int start = shape >> 8, end = shape & 0xFF;
  // Start bit 5 (or a start below the end line of nothing) hides the cursor.
  const bool hidden = (start & 0x20) != 0 || (start > end && end == 0);
  const int style = hidden ? 0 : (start >= 4 ? 1 : 2);  // 1 underline, 2 block
  const int row = CursorRowAbs() - 1, col = CursorColAbs() - 1;
  wmove(stdscr, row, col);
  // The remembered values begin at -1, so the first call reports a change.
  const bool moved = row != shown_row_ || col != shown_col_ || style != shown_cursor_;
  shown_row_ = row;
  shown_col_ = col;
  if (style != shown_cursor_) {
    if (style != 0 && !cursor_style_.empty()) {
      // Parameter 4 asks for a steady underline and 2 for a steady block. The bytes wait in
      // pending_ until Present has let ncurses send its own output.
      pending_ += tiparm(cursor_style_.c_str(), style == 1 ? 4 : 2);
    }
    curs_set(style);
    shown_cursor_ = style;
  }
  return moved;
}

void TerminalKit::Delay(int ms) {
  EndOnBreak();
  KitBusyScope busy;
  Present();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits at most 10 ms and wakes early when input arrives, but does not read it; the next PollKey
// does. A key already queued skips the wait.
void TerminalKit::Idle() {
  EndOnBreak();
  KitBusyScope busy;
  Present();
  if (!queue_.empty()) return;
  pollfd p{in_fd_, POLLIN, 0};
  poll(&p, 1, 10);
}

void TerminalKit::Bell() {
  KitBusyScope busy;
  beep();
}

void TerminalKit::ReadInput() {
  wint_t ch = 0;
  int r;
  auto take = [this](int status, wint_t c) {
    if (status == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        // The terminal changed size: the screen keeps its size, all of it is sent again.
        shown_valid_ = false;
        // Makes the next doupdate clear the terminal and repaint it, whatever ncurses believes is
        // there.
        clearok(curscr, TRUE);
        return;
      }
      if (c == KEY_MOUSE) {
        TakeMouseEvent();
        return;
      }
      if (auto w = KeyWordOfCursesKey(static_cast<int>(c))) PushWord(*w);
      return;
    }
    if (auto w = KeyWordOfChar(static_cast<char32_t>(c))) PushWord(*w);
  };
  while ((r = wget_wch(stdscr, &ch)) != ERR) {
    // ESC then a letter gives one Alt word. ESC then a character without an Alt word gives Escape
    // followed by that character, in typed order. ESC with nothing behind it gives Escape alone,
    // 0x011B: scan code 1, character 27.
    if (r == OK && ch == 27) {
      // Escape directly followed by a character is Alt with that character.
      wint_t next = 0;
      const int r2 = wget_wch(stdscr, &next);
      if (r2 == OK) {
        if (auto w = AltKeyWord(static_cast<char32_t>(next))) {
          PushWord(*w);
          continue;
        }
        PushWord(0x011B);
        take(r2, next);
        continue;
      }
      PushWord(0x011B);
      if (r2 != ERR) take(r2, next);
      continue;
    }
    take(r, ch);
  }
}

void TerminalKit::EnableMouse(bool on) {
  KitBusyScope busy;
  set_term(screen_);
  // ncurses reports clicks by joining a press and release that fall within the interval, here 300
  // ms; 0 turns that off. An empty mask stops mouse events.
  const mmask_t wanted = on ? (BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED |
                               BUTTON4_PRESSED | BUTTON5_PRESSED)
                            : 0;
  mousemask(wanted, nullptr);
  mouseinterval(on ? 300 : 0);
}

void TerminalKit::TakeMouseEvent() {
  MEVENT e{};
  if (getmouse(&e) != OK) return;
  MouseEvent m;
  // ncurses counts cells from 0, the kit from 1: x 0 becomes column 1.
  m.row = e.y + 1;
  m.col = e.x + 1;
  if (e.bstate & BUTTON1_DOUBLE_CLICKED) {
    m.kind = MouseEvent::Kind::kDoubleClick;
  } else if (e.bstate & BUTTON1_CLICKED) {
    m.kind = MouseEvent::Kind::kClick;
  } else if (e.bstate & BUTTON4_PRESSED) {
    m.kind = MouseEvent::Kind::kWheelUp;
  } else if (e.bstate & BUTTON5_PRESSED) {
    m.kind = MouseEvent::Kind::kWheelDown;
  } else {
    return;
  }
  mouse_.push_back(m);
}

bool TerminalKit::PollMouse(MouseEvent* event) {
  // Mouse reports come in on the same stream as keys, so a PollKey that removes nothing fetches
  // them. Keys read on the way stay in queue_ and the word is ignored.
  if (mouse_.empty()) {
    std::uint16_t word = 0;
    PollKey(&word, false);
  }
  if (mouse_.empty()) return false;
  *event = mouse_.front();
  mouse_.pop_front();
  return true;
}

bool TerminalKit::PollKey(std::uint16_t* word, bool remove) {
  // Every wait for a key polls: the break key ends the run there.
  EndOnBreak();
  KitBusyScope busy;
  set_term(screen_);
  // Code that polls the keyboard between pieces of work shows its progress
  // this way; the interval keeps frequent polls cheap.
  const auto now = std::chrono::steady_clock::now();
  // last_present_ moves on with every Present, even one that sent nothing, so fast polling
  // compares the screen at most every 20 ms.
  if (now - last_present_ >= std::chrono::milliseconds(20)) Present();
  ReadInput();
  if (queue_.empty()) return false;
  *word = queue_.front();
  // Without remove the key stays in front and the next call returns it again.
  if (remove) queue_.pop_front();
  return true;
}

void TerminalKit::FlushKeys() {
  KitBusyScope busy;
  set_term(screen_);
  // Typed keys can wait in the terminal, in ncurses or in queue_, and all three are emptied.
  // Events already in mouse_ stay.
  flushinp();
  wint_t ch = 0;
  while (wget_wch(stdscr, &ch) != ERR) {
  }
  queue_.clear();
}

std::unique_ptr<TerminalKit> OpenTerminalKitOrExit(const char* program) {
  std::string error;
  auto kit = TerminalKit::Open(TerminalOptions{}, &error);
  if (!kit) {
    // Open fails only before ncurses has taken the screen, so the message lands on the ordinary
    // one.
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    std::exit(1);
  }
  return kit;
}

}  // namespace kelp
