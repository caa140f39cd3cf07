#include "platform/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/break_key.h"

namespace kelp {
namespace {

constexpr std::size_t kMaxBytes = 256;

struct RestoreRecord {
  int fd = -1;
  int modes_fd = -1;
  bool have_modes = false;
  termios modes{};
  char bytes[kMaxBytes] = {};
  std::size_t length = 0;
};

RestoreRecord g_record;
std::atomic<bool> g_armed{false};

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct SavedAction {
  int signal;
  struct sigaction action;
  bool installed;
};
SavedAction g_saved[sizeof(kEndSignals) / sizeof(int) + sizeof(kCrashSignals) / sizeof(int)];
bool g_installed = false;

void OnEndSignal(int sig) {
  // The break key, SIGTERM and SIGHUP ask the run to end at its next safe
  // point (exit code 255, 143 and 129); a second one before that ends the
  // process at once with the code of the first.
  const int code = sig == SIGINT ? kBreakExitCode : 128 + sig;
  if (NoteBreak(code)) return;
  RestoreTerminalNow();
  _exit(NotedBreakCode());
}

void OnCrashSignal(int sig) {
  RestoreTerminalNow();
  // The default action ends the program: raised again here for a signal
  // sent from outside, and met again on return for a real fault.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void ArmTerminalRestore(int out_fd, const std::string& bytes, int modes_fd, const termios* modes) {
  g_armed = false;
  g_record.fd = out_fd;
  g_record.modes_fd = modes_fd;
  g_record.have_modes = modes != nullptr;
  if (modes != nullptr) g_record.modes = *modes;
  g_record.length = bytes.size() < kMaxBytes ? bytes.size() : kMaxBytes;
  std::memcpy(g_record.bytes, bytes.data(), g_record.length);
  g_armed = true;
}

void DisarmTerminalRestore() {
  g_armed = false;
}

void RestoreTerminalNow() {
  if (!g_armed.exchange(false)) return;
  std::size_t done = 0;
  while (done < g_record.length) {
    const ssize_t n = write(g_record.fd, g_record.bytes + done, g_record.length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (g_record.have_modes) tcsetattr(g_record.modes_fd, TCSANOW, &g_record.modes);
}

void InstallTerminalSignals() {
  if (g_installed) return;
  std::size_t i = 0;
  for (int sig : kEndSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    g_saved[i] = {sig, {}, true};
    sigaction(sig, &sa, &g_saved[i].action);
    ++i;
  }
  for (int sig : kCrashSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    g_saved[i] = {sig, old, false};
    if (old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
      struct sigaction sa {};
      sa.sa_handler = OnCrashSignal;
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
      g_saved[i].installed = true;
    }
    ++i;
  }
  g_installed = true;
}

void RemoveTerminalSignals() {
  if (!g_installed) return;
  for (auto& s : g_saved) {
    if (!s.installed) continue;
    // A crash signal taken over by another handler since keeps that handler.
    struct sigaction now {};
    sigaction(s.signal, nullptr, &now);
    const bool ours = (now.sa_flags & SA_SIGINFO) == 0 &&
                      (now.sa_handler == OnCrashSignal || now.sa_handler == OnEndSignal);
    if (ours) sigaction(s.signal, &s.action, nullptr);
  }
  g_installed = false;
}

}  // namespace kelp
