// A private tmux server with one 80 x 25 pane running a shell, for driving
// programs in a real terminal. Every wait polls for its condition and ends as
// soon as it holds, bounded by a deadline generous enough for a loaded
// machine and a sanitizer build; the server is killed when the object goes.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelp::testing {

// Runs a shell command; returns its standard output, *status its exit code.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Single-quotes s for the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline bool TmuxAvailable() {
  int status = 0;
  RunCommand("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

// How long a wait for the pane goes on before it counts as failed.
inline constexpr int kWaitMs = 30000;

// Polls probe until it gives true; false once timeout_ms have passed.
inline bool PollUntil(const std::function<bool()>& probe, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (probe()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The state letter /proc gives a process (R running, S sleeping, T
// stopped, ...); '?' when there is no such process.
inline char ProcessState(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t end = stat.rfind(") ");
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

class TmuxSession {
 public:
  // Starts a server with a shell whose TERM is term. Its socket lies in a
  // fresh directory, so no other session, earlier or running at the same
  // time, can be reached through it.
  TmuxSession(const std::string& term, int cols = 80, int rows = 25) {
    char dir[] = "/tmp/kelp-tmux-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    socket_ = dir_ + "/socket";
    const std::string shell = "env TERM=" + term + " PS1='kelp$ ' ENV= sh";
    int status = 0;
    Tmux("new-session -d -s main -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
             Quote(shell),
         &status);
    started_ = status == 0;
    if (started_) Tmux("set-option -t main status off");
  }
  ~TmuxSession() {
    if (dir_.empty()) return;
    Tmux("kill-server");
    unlink(socket_.c_str());
    rmdir(dir_.c_str());
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  std::string Tmux(const std::string& args, int* status = nullptr) const {
    return RunCommand("tmux -S " + Quote(socket_) + " -f /dev/null " + args + " 2>/dev/null",
                      status);
  }
  // Types a command line and Enter into the shell.
  void Type(const std::string& line) const {
    Tmux("send-keys -t main -l " + Quote(line));
    Tmux("send-keys -t main Enter");
  }
  // Sends keys by tmux name (Down, F1, M-x, ...).
  void Keys(const std::string& names) const { Tmux("send-keys -t main " + names); }
  // Sends text literally.
  void Literal(const std::string& text) const { Tmux("send-keys -t main -l " + Quote(text)); }
  // The pane's text, or with escapes its text with the SGR sequences.
  std::string Capture(bool escapes = false) const {
    return Tmux(std::string("capture-pane -p -t main") + (escapes ? " -e" : ""));
  }
  // A tmux format of the pane (#{cursor_flag}, #{alternate_on}, ...).
  std::string Format(const std::string& format) const {
    std::string s = Tmux("display-message -p -t main " + Quote(format));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Waits until ready holds for a capture of the pane (with its SGR
  // sequences when escapes); false after timeout_ms. *last gets the last
  // capture looked at, to show or to check further.
  bool WaitUntil(const std::function<bool(const std::string&)>& ready, int timeout_ms = kWaitMs,
                 bool escapes = false, std::string* last = nullptr) const {
    return PollUntil(
        [&] {
          const std::string pane = Capture(escapes);
          if (last != nullptr) *last = pane;
          return ready(pane);
        },
        timeout_ms);
  }
  // Waits until the pane shows text; false after timeout_ms.
  bool WaitFor(const std::string& text, int timeout_ms = kWaitMs) const {
    return WaitUntil([&](const std::string& pane) { return pane.find(text) != std::string::npos; },
                     timeout_ms);
  }
  // Waits until a pane format has the given value; false after timeout_ms.
  bool WaitForFormat(const std::string& format, const std::string& value,
                     int timeout_ms = kWaitMs) const {
    return PollUntil([&] { return Format(format) == value; }, timeout_ms);
  }

 private:
  std::string dir_;
  std::string socket_;
  bool started_ = false;
};

// One cell of a captured pane: its character and colours as SGR gave them.
struct PaneCell {
  char32_t ch = U' ';
  int fore = -1;  // -1 default, 0-255
  int back = -1;
  bool bold = false;
  bool blink = false;
};

// Decodes the output of capture-pane -e into rows of cells.
inline std::vector<std::vector<PaneCell>> ParsePane(const std::string& s) {
  std::vector<std::vector<PaneCell>> rows(1);
  PaneCell pen;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      std::vector<int> params;
      int value = -1;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == ':')) {
        if (s[j] == ';' || s[j] == ':') {
          params.push_back(value < 0 ? 0 : value);
          value = -1;
        } else {
          value = (value < 0 ? 0 : value * 10) + (s[j] - '0');
        }
        ++j;
      }
      params.push_back(value < 0 ? 0 : value);
      const char final_byte = j < s.size() ? s[j] : 'm';
      if (final_byte == 'm') {
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0) {
            pen = PaneCell{};
          } else if (p == 1) {
            pen.bold = true;
          } else if (p == 22) {
            pen.bold = false;
          } else if (p == 5) {
            pen.blink = true;
          } else if (p == 25) {
            pen.blink = false;
          } else if (p >= 30 && p <= 37) {
            pen.fore = p - 30;
          } else if (p >= 40 && p <= 47) {
            pen.back = p - 40;
          } else if (p >= 90 && p <= 97) {
            pen.fore = p - 90 + 8;
          } else if (p >= 100 && p <= 107) {
            pen.back = p - 100 + 8;
          } else if (p == 39) {
            pen.fore = -1;
          } else if (p == 49) {
            pen.back = -1;
          } else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? pen.fore : pen.back) = params[k + 2];
            k += 2;
          }
        }
      }
      i = j + 1;
      continue;
    }
    // One UTF-8 character.
    char32_t c = b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra > 0) c = b & (0x3F >> extra);
    std::size_t j = i + 1;
    for (int e = 0; e < extra && j < s.size(); ++e, ++j) {
      c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    PaneCell cell = pen;
    cell.ch = c;
    rows.back().push_back(cell);
    i = j;
  }
  return rows;
}

}  // namespace kelp::testing
