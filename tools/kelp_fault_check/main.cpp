// kelp_fault_check: starts the screen and the run-time error services as
// the update program does, then raises the fault a key asks for, so that a
// person or a script can watch each fault end the way it must in a real
// terminal: 'd' integer division by zero (the error box, 200), 'r' a range
// check (the error box, 201), 'h' heap overflow (203), 'm' a memory access
// fault (216), 's' a stack overflow (202), 'q' a normal end. The break key
// ends it with exit code 255.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "faults.h"
#include "platform/screen_kit.h"
#include "platform/terminal_kit.h"
#include "services/fault_takeover.h"
#include "ui/cursor.h"
#include "ui/drawing.h"
#include "ui/error_box.h"
#include "ui/keyboard.h"
#include "ui/text_output.h"
#include "ui/windows.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own operator new ends the program when the heap
// is exhausted, without calling the new handler. Under it this program
// allocates as the standard library does: malloc, the new handler when
// malloc refuses, and bad_alloc without one.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

void* operator new(std::size_t size) {
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#endif

namespace {

void DrawScreen() {
  using namespace kelp;
  CursorOff();
  FillRect(1, 1, ScreenRows(), ScreenCols(), 0x17, ' ');
  WriteAt(3, 5, 0x1F, "Fault check: d divide, r range, h heap, m memory, s stack, q quit");
  WriteAt(5, 5, 0x1E, "READY");
  WriteAt(6, 5, 0x17, "PID " + std::to_string(getpid()) + " ");
}

}  // namespace

int main() {
  auto kit = kelp::OpenTerminalKitOrExit("kelp_fault_check");
  kelp::SetScreenKit(kit.get());
  kelp::InitWindows();
  kelp::InitKeyboard();
  kelp::InitFaultTakeover();
  kelp::InitErrorReport();
  DrawScreen();
  for (;;) {
    switch (kelp::GetKey()) {
      case 'd':
        kelp::faults::DivideByZero();
        break;
      case 'r':
        kelp::RunError(201);
        break;
      case 'h':
        kelp::faults::ExhaustTheHeap();
        break;
      case 'm':
        kelp::faults::TouchNowhere();
        break;
      case 's':
        kelp::faults::Recurse(0);
        break;
      case 'q':
        kelp::CursorOn();
        kelp::SetScreenKit(nullptr);
        kit.reset();
        return 0;
      default:
        break;
    }
  }
}
