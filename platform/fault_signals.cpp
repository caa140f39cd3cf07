/*
 * Turns arithmetic, memory and illegal-instruction signals into a run error number with a code
 * address. Installation records the loaded images' executable ranges and the stack bounds in
 * globals, so the signal handler only has to read them. On a fault, OnFault has Classify build the
 * FaultSignal and passes it to the installed handler; if that returns, the process ends with a
 * one-line message. Removal puts back the signal actions that installation saved.
 */
#include "platform/fault_signals.h"

#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/terminal_restore.h"

namespace kelp {
namespace {

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
constexpr int kSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

// Room for the handler's own work (the error box draws from it) with the
// sanitizers' larger frames.
constexpr std::size_t kAltStackSize = std::size_t{1} << 20;

struct LoadedImage {
  std::uintptr_t bias = 0;  // load address of the image's virtual address 0
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};
constexpr int kMaxImages = 64;
LoadedImage g_images[kMaxImages];
int g_image_count = 0;

FaultSignalHandler g_handler = nullptr;
struct sigaction g_saved[kSignalCount];
bool g_installed = false;
void* g_alt_stack = nullptr;

// The main stack's top and the lowest address it may grow to: a memory
// fault in that range is a stack overflow.
std::uintptr_t g_stack_top = 0;
std::uintptr_t g_stack_floor = 0;

// Callback of dl_iterate_phdr: a nonzero return ends the walk, so images beyond the table's 64 are
// left out. The range runs from the lowest to the highest executable segment, and an image without
// one takes no entry.
int RecordImage(dl_phdr_info* info, std::size_t, void*) {
  if (g_image_count >= kMaxImages) return 1;
  std::uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const std::uintptr_t s = info->dlpi_addr + ph.p_vaddr;
    if (s < lo) lo = s;
    if (s + ph.p_memsz > hi) hi = s + ph.p_memsz;
  }
  if (hi > lo) g_images[g_image_count++] = {info->dlpi_addr, lo, hi};
  return 0;
}

// The frame measured here stands for the top of the stack, so this has to run on the main thread,
// before the deep calls it is meant to catch. With a limit of 8 MiB the floor lies 9 MiB below
// that frame.
void RecordStack() {
  int here = 0;
  g_stack_top = reinterpret_cast<std::uintptr_t>(&here);
  rlimit limit{};
  std::uintptr_t size = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    size = static_cast<std::uintptr_t>(limit.rlim_cur);
  }
  // A margin for the guard page and what lies above the frame measured here.
  size += 1u << 20;
  g_stack_floor = g_stack_top > size ? g_stack_top - size : 0;
}

// The saved program counter is used because si_addr of a memory fault is the data address, not the
// code that touched it.
const void* FaultingInstruction(const siginfo_t* info, const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  (void)info;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return info->si_addr;  // the faulting instruction for SIGFPE and SIGILL
#endif
}

FaultSignal Classify(int sig, const siginfo_t* info, const void* context) {
  FaultSignal f;
  const auto* pc = static_cast<const std::uint8_t*>(FaultingInstruction(info, context));
  f.code_offset = CodeOffsetOf(pc);
  switch (sig) {
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
        case FPE_INTOVF:
          f.number = kRunErrorDivisionByZero;
          // The processor stops on the division itself; adding its length reports the instruction
          // after it. Reading the code bytes works here because the processor has just fetched
          // them. A length of 0 leaves the address as it is.
          f.code_offset += static_cast<std::uint32_t>(DivisionLength(pc));
          break;
        // Shares its number with the integer case; the fpu flag tells the two apart.
        case FPE_FLTDIV:
          f.number = kRunErrorDivisionByZero;
          f.fpu = true;
          break;
        case FPE_FLTOVF:
          f.number = kRunErrorFloatOverflow;
          f.fpu = true;
          break;
        case FPE_FLTUND:
          f.number = kRunErrorFloatUnderflow;
          f.fpu = true;
          break;
        default:
          f.number = kRunErrorFloatInvalid;
          f.fpu = true;
          break;
      }
      break;
    case SIGSEGV: {
      const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
      f.number =
          at >= g_stack_floor && at < g_stack_top ? kRunErrorStackOverflow : kRunErrorAccessFault;
      break;
    }
    default:
      f.number = kRunErrorAccessFault;
      break;
  }
  return f;
}

void OnFault(int sig, siginfo_t* info, void* context) {
  const FaultSignal f = Classify(sig, info, context);
  // The handler may end the program itself. If it returns, the process must still end, since going
  // back from the signal would run the faulting instruction again.
  if (g_handler != nullptr) g_handler(f);
  TerminateWithRunError(f.number, static_cast<std::uint16_t>(f.code_offset >> 16),
                        static_cast<std::uint16_t>(f.code_offset & 0xFFFF));
}

// Appends the decimal digits of value to out.
char* PutDecimal(char* out, unsigned value) {
  // Ten digits hold the largest 32-bit value. They come out lowest first and are then copied in
  // reverse; 0 still gives one digit.
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutHex4(char* out, std::uint16_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(value >> shift) & 0xF];
  return out;
}

}  // namespace

bool InstallFaultSignals(FaultSignalHandler handler) {
  // While the signals are installed, another call only swaps the handler; the image table and
  // stack bounds stay as first recorded.
  g_handler = handler;
  if (g_installed) return true;
  g_image_count = 0;
  dl_iterate_phdr(RecordImage, nullptr);
  RecordStack();
  // A stack overflow leaves no room for a handler on the ordinary stack. The mapping outlives
  // RemoveFaultSignals and is used again by the next installation. sigaltstack applies to the
  // calling thread alone.
  if (g_alt_stack == nullptr) {
    void* p =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    g_alt_stack = p;
  }
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) return false;
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    // SA_NODEFER: a fault inside the handler's own work comes back here
    // instead of killing the process with the terminal still raw.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kFaultSignals[i], &sa, &g_saved[i]) != 0) {
      // Undoes the signals already taken, so a failed call leaves none of them redirected.
      for (int j = 0; j < i; ++j) sigaction(kFaultSignals[j], &g_saved[j], nullptr);
      return false;
    }
  }
  g_installed = true;
  return true;
}

void RemoveFaultSignals() {
  // Without this check, entries of g_saved never filled in would be written back as the default
  // action.
  if (!g_installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &g_saved[i], nullptr);
  g_installed = false;
  g_handler = nullptr;
}

// Length in bytes of the DIV or IDIV at code, or 0 for anything else. F7 F9 has mod 3, a register
// operand, and gives 2. 48 F7 7D F8 has a REX prefix and mod 1, so one displacement byte follows,
// and gives 4.
int DivisionLength(const std::uint8_t* code) {
#if defined(__x86_64__)
  int n = 0;
  // Operand-size, address-size, segment and lock prefixes, then REX.
  while (n < 4 && (code[n] == 0x66 || code[n] == 0x67 || code[n] == 0x2E || code[n] == 0x3E ||
                   code[n] == 0x26 || code[n] == 0x36 || code[n] == 0x64 || code[n] == 0x65 ||
                   code[n] == 0xF0)) {
    ++n;
  }
  if ((code[n] & 0xF0) == 0x40) ++n;
  if (code[n] != 0xF6 && code[n] != 0xF7) return 0;
  const std::uint8_t modrm = code[n + 1];
  const int mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  if (reg != 6 && reg != 7) return 0;  // F6/F7 /6 is DIV, /7 is IDIV
  n += 2;
  if (mod == 3) return n;
  // An rm of 4 means a SIB byte follows, which has to be counted before the displacement.
  if (rm == 4) {
    const std::uint8_t sib = code[n++];
    if (mod == 0 && (sib & 7) == 5) return n + 4;  // no base: a 32-bit displacement
  } else if (mod == 0 && rm == 5) {
    return n + 4;  // relative to the instruction pointer
  }
  return n + (mod == 1 ? 1 : mod == 2 ? 4 : 0);
#else
  (void)code;
  return 0;
#endif
}

std::uint32_t CodeOffsetOf(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (int i = 0; i < g_image_count; ++i) {
    if (a >= g_images[i].start && a < g_images[i].end) {
      // Subtracts the bias, not the start of the range, so the result does not depend on where the
      // image was loaded: bias 0x555555554000 and address 0x555555556010 give 0x2010. An address
      // in no recorded image keeps its low 32 bits.
      return static_cast<std::uint32_t>(a - g_images[i].bias);
    }
  }
  return static_cast<std::uint32_t>(a);
}

// Runs inside a signal handler, so it formats by hand and uses write and _exit instead of stdio
// and exit; routines registered with atexit do not run. Number 200, segment 1 and offset 0x2010
// print "Runtime error 200 at 0001:2010." The longest line takes 39 of the 64 bytes.
void TerminateWithRunError(int number, std::uint16_t segment, std::uint16_t offset) {
  RestoreTerminalNow();
  char line[64];
  char* p = line;
  static const char kHead[] = "Runtime error ";
  std::memcpy(p, kHead, sizeof(kHead) - 1);
  p += sizeof(kHead) - 1;
  p = PutDecimal(p, static_cast<unsigned>(number));
  std::memcpy(p, " at ", 4);
  p += 4;
  p = PutHex4(p, segment);
  *p++ = ':';
  p = PutHex4(p, offset);
  *p++ = '.';
  *p++ = '\n';
  const char* q = line;
  while (q < p) {
    const ssize_t n = write(STDERR_FILENO, q, static_cast<std::size_t>(p - q));
    // A failed write only loses the message; the process still has to end.
    if (n <= 0) break;
    q += n;
  }
  _exit(number & 0xFF);
}

}  // namespace kelp
