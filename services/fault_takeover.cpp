#include "services/fault_takeover.h"

#include <atomic>
#include <csignal>
#include <new>

#include "common/strings.h"
#include "platform/exit_chain.h"
#include "platform/fault_signals.h"
#include "platform/kit_busy.h"
#include "platform/screen_kit.h"

namespace kelp {
namespace {

bool g_installed = false;
bool g_on = false;
bool g_restored = false;  // RestoreFaultVectors has run
RunErrorHandler g_handler = nullptr;

std::uint16_t g_exit_code = 0;
ErrorAddress g_error_addr;
StatusCode g_io_result = 0;

volatile std::sig_atomic_t g_fpu_fault = 0;
std::atomic<int> g_reporting{0};    // the handler is running
std::atomic<bool> g_ending{false};  // the standard termination has begun

constexpr std::uint16_t kHeapOverflow = 203;

ErrorAddress AddressOfOffset(std::uint32_t offset) {
  return {static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset & 0xFFFF)};
}

ErrorAddress AddressOfCode(const void* code) {
  return AddressOfOffset(CodeOffsetOf(code));
}

// The numbers the handler reports; all others take the standard path.
bool IsReported(std::uint16_t number) {
  return (number >= 1 && number <= 199) || number == 200 || number == 201 || number == 204 ||
         (number >= 205 && number <= 207);
}

// Whether the error box may be raised now, for an error of number.
bool MayReport(std::uint16_t number) {
  return g_installed && g_on && !g_restored && g_handler != nullptr && g_fpu_fault == 0 &&
         IsReported(number) && g_reporting.load() == 0 && !g_ending.load() && HasScreenKit() &&
         !KitBusy();
}

// Sets the run-time state and calls the handler; true when it resumes.
bool CallHandler(std::uint16_t number, ErrorAddress address) {
  g_exit_code = number;
  g_error_addr = address;
  g_reporting.fetch_add(1);
  const bool resume = g_handler();
  g_reporting.fetch_sub(1);
  return resume;
}

[[noreturn]] void TerminateNow(std::uint16_t number, ErrorAddress address) {
  g_ending.store(true);
  g_exit_code = number;
  g_error_addr = address;
  TerminateWithRunError(number, address.segment, address.offset);
}

// The take-over entry of every error raised by the program's own code.
void TakeOver(std::uint16_t number, ErrorAddress address) {
  if (MayReport(number) && CallHandler(number, address)) return;
  StandardRunErrorExit(number, address);
}

// The take-over entry of the host's fault signals, on the alternate stack.
// A hardware fault cannot be resumed: a resuming handler ends the standard way.
void TakeOverFault(const FaultSignal& fault) {
  if (fault.fpu) g_fpu_fault = 1;
  const auto number = static_cast<std::uint16_t>(fault.number);
  const ErrorAddress address = AddressOfOffset(fault.code_offset);
  if (MayReport(number)) CallHandler(number, address);
  TerminateNow(number, address);
}

void OnHeapExhausted() {
  StandardRunErrorExit(kHeapOverflow, AddressOfCode(__builtin_return_address(0)));
}

[[gnu::noinline]] void Raise(std::uint16_t number, const void* caller) {
  TakeOver(number, AddressOfCode(caller));
}

}  // namespace

Text ErrorAddressText(ErrorAddress address) {
  Text t = HexText(address.segment, 4);
  t += ':';
  t += HexText(address.offset, 4);
  return t;
}

std::uint16_t ExitCode() {
  return g_exit_code;
}

void SetExitCode(std::uint16_t code) {
  g_exit_code = code;
}

ErrorAddress ErrorAddr() {
  return g_error_addr;
}

void SetErrorAddr(ErrorAddress address) {
  g_error_addr = address;
}

void SetIoResult(StatusCode code) {
  g_io_result = code;
}

StatusCode TakeIoResult() {
  const StatusCode code = g_io_result;
  g_io_result = 0;
  return code;
}

bool InstallRunErrorInterception() {
  if (g_installed) return true;
  if (!InstallFaultSignals(TakeOverFault)) return false;
  std::set_new_handler(OnHeapExhausted);
  InstallExitRoutine(RestoreFaultVectors);
  g_installed = true;
  SetRunErrorInterception(true, nullptr);
  return true;
}

void SetRunErrorInterception(bool on, RunErrorHandler handler) {
  if (!g_installed) return;
  g_on = on;
  if (on) {
    g_exit_code = 0;
    g_handler = handler;
  }
}

void RestoreFaultVectors() {
  g_restored = true;
}

void InitFaultTakeover() {
  InstallRunErrorInterception();
}

bool FpuFaultFlag() {
  return g_fpu_fault != 0;
}

[[gnu::noinline]] void RunError(std::uint16_t number) {
  Raise(number, __builtin_return_address(0));
}

[[gnu::noinline]] void CheckIo(StatusCode result) {
  if (result == 0) return;
  g_io_result = result;
  Raise(result, __builtin_return_address(0));
}

void StandardRunErrorExit(std::uint16_t number, ErrorAddress address) {
  // A second error while ending (in an end-of-run routine, say) ends at once.
  if (g_ending.exchange(true)) TerminateNow(number, address);
  g_exit_code = number;
  g_error_addr = address;
  RunExitRoutines();
  TerminateNow(number, address);
}

void ResetRunErrorState() {
  g_on = false;
  g_restored = false;
  g_handler = nullptr;
  g_exit_code = 0;
  g_error_addr = {};
  g_io_result = 0;
  g_fpu_fault = 0;
  g_reporting.store(0);
  g_ending.store(false);
}

}  // namespace kelp
