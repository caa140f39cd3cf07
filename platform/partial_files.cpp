#include "platform/partial_files.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kelp::host {

namespace {

constexpr int kSlots = 16;
constexpr std::size_t kPathCapacity = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is free, claimed by a thread writing its path, or ready: only a
// ready slot's path is whole, and a claim is taken by one thread alone.
enum SlotState : int { kFree, kClaimed, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathCapacity];
};

Slot g_slots[kSlots];
std::atomic<bool> g_installed{false};
// Files being made and not yet registered: a break taken on another thread
// meanwhile waits for their registration, so none of them is left behind.
std::atomic<int> g_creating{0};

void OnBreak(int sig) {
  while (g_creating.load() > 0) {
  }
  for (Slot& s : g_slots) {
    if (s.state.load() == kReady) unlink(s.path);
  }
  // Ends as the signal ends a program: its exit status says so.
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install() {
  if (g_installed.exchange(true)) return;
  for (int sig : kSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a signal ignored stays ignored
    struct sigaction sa {};
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

PartialFileGuard::PartialFileGuard(const std::string& host_path) {
  Register(host_path);
}

PartialFileGuard::PartialFileGuard(const std::function<std::optional<std::string>()>& create) {
  Install();
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : kSignals) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  g_creating.fetch_add(1);
  if (std::optional<std::string> made = create()) Register(*made);
  g_creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void PartialFileGuard::Register(const std::string& host_path) {
  if (host_path.empty() || host_path.size() >= kPathCapacity) return;
  Install();
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    int expected = kFree;
    if (!s.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(s.path, host_path.c_str(), host_path.size() + 1);
    s.state.store(kReady);
    slot_ = i;
    return;
  }
}

PartialFileGuard::~PartialFileGuard() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
}

}  // namespace kelp::host
