/*
 * Shows a run-time error in a modal window, logs it if asked, and then either returns to the
 * caller or ends the program. InitErrorReport registers ReportRunError with the fault take-over;
 * when called, it fills the global report and passes a copy to ShowErrorBox. That function settles
 * the error number, classifies it, draws the box and waits for a key. SetErrorReport prepares the
 * action text and retry flag beforehand, and these stay in force for later faults until it is
 * called again.
 */
#include "ui/error_box.h"

#include <algorithm>

#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/exit_chain.h"
#include "platform/screen_kit.h"
#include "services/date_time.h"
#include "services/fault_takeover.h"
#include "services/paths.h"
#include "ui/cursor.h"
#include "ui/keyboard.h"
#include "ui/text_output.h"
#include "ui/windows.h"

namespace kelp {
namespace {

ErrorReport g_report;
ErrorNumber g_pending = 0;
bool g_log_errors = false;

constexpr int kBoxRow = 10;
constexpr std::uint8_t kBoxAttr = 0xB8;
constexpr std::uint8_t kCaptionAttr = 0x7E;
constexpr std::uint8_t kLabelAttr = 0xB6;
constexpr std::uint8_t kButtonAttr = 0x7E;
constexpr std::uint8_t kButtonShadowBase = 0xB6;
constexpr std::uint8_t kButtonMarkAttr = 0x7F;
constexpr int kBoxFrameStyle = 3;
constexpr int kBoxShadow = 13;  // left and below
constexpr int kBoxEffect = 20;  // grows from its centre
constexpr int kCentred = 0;

// Button labels: byte 1 before and after the letter drawn in the mark attribute.
constexpr std::string_view kRetryLabel = "\001R\001etry";
constexpr std::string_view kAbortLabel = "\001A\001bort";
constexpr std::string_view kContinueLabel = "Any Key \001C\001ontinues";

constexpr const char* kLogName = "LAST.ERR";

std::string CodeText(ErrorNumber code, std::string_view separator) {
  // The separator carries the dollar sign of the hexadecimal part: code 16 with " - $" reads 16 -
  // $0010.
  return std::string(NumberText(code, 0, false).view()) + std::string(separator) +
         std::string(HexText(code, 4).view());
}

// Appends one record to LAST.ERR; the first failing operation ends it silently.
void AppendToLog(ErrorNumber code, std::string_view source, std::string_view address) {
  const PathText name(kLogName);
  dos::File file;
  if (FileExists(name.view())) {
    if (file.Open(name, dos::OpenMode::kWrite) != kOk) return;
    // Writing starts at the end, so earlier records stay in the log.
    if (file.Seek(0, dos::SeekOrigin::kEnd) != kOk) return;
  } else if (file.Create(name) != kOk) {
    return;
  }
  const std::string record = ErrorLogRecord(code, source, address);
  if (file.WriteExact(record.data(), static_cast<std::uint32_t>(record.size())) != kOk) return;
  file.Close();
}

}  // namespace

ErrorReport& GlobalErrorReport() {
  return g_report;
}

ErrorNumber& PendingErrorCode() {
  return g_pending;
}

bool LogErrors() {
  return g_log_errors;
}

void SetLogErrors(bool on) {
  g_log_errors = on;
}

void SetErrorReport(std::string_view source, std::string_view action, bool retry_allowed) {
  g_report.source = PathText(source);
  g_report.action = PathText(action);
  g_report.retry_allowed = retry_allowed;
  // Drops the number of an earlier report, so that ShowErrorBox falls back to the pending code.
  g_report.code = 0;
}

std::string ErrorLogRecord(ErrorNumber code, std::string_view source, std::string_view address) {
  std::string record;
  auto line = [&record](std::string_view label, std::string_view value) {
    record.append(label).append(value).append("\r\n");
  };
  line("Date   : ", std::string(LongDate().view()) + " " + std::string(TimeOfDay().view()));
  line("Prog   : ", dos::ProgramPath().view());
  line("Source : ", source);
  line("Error  : ", CodeText(code, " ,$"));
  line("Addr   : ", address);
  // Adds a bare CR LF, the blank line that separates this record from the next.
  line("", "");
  return record;
}

bool ShowErrorBox(ErrorReport report) {
  const Text address = ErrorAddressText(ErrorAddr());
  // The order of choice is the report's own code, then the pending one, then the exit code.
  if (g_pending == 0) g_pending = ExitCode();
  if (report.code == 0) report.code = g_pending;
  const ClassifiedError error = ClassifyError(report.code);
  // Without a screen kit the result is also false, with nothing drawn or logged.
  if (error.code == 0 || !HasScreenKit()) return false;

  CursorOff();
  // Must come before drawing: 0xB8 and 0xB6 have bit 7 set, which selects a bright background only
  // while blinking is off.
  Kit().SetBlinkMode(false);
  // The box grows with its longest text; past 55 characters it is held on
  // the screen (left column 1, 80 wide) and the values are cut.
  const std::size_t longest =
      std::max({report.action.size(), report.source.size(), error.description.size()});
  // A longest text of 30 gives width 55, left 12, values from column 35 and room for 31
  // characters, ending at 65 just inside the frame at 66. Width is at least 25, so room cannot
  // drop below 1.
  const int width = std::min(static_cast<int>(longest) + 25, 80);
  const int left = std::max((80 - width) >> 1, 1);
  const int label_col = left + 2;
  const int value_col = label_col + 21;
  const std::size_t room = static_cast<std::size_t>(width - 24);
  const bool has_action = !report.action.empty();
  const int height = has_action ? 11 : 9;
  auto value = [room](std::string_view text) { return text.substr(0, room); };

  OpenWindow(kBoxRow, left, height, width, kBoxAttr, kBoxAttr, kBoxFrameStyle, kBoxShadow,
             kBoxEffect);
  WindowTitle(4, kCentred, kCaptionAttr, error.caption.view());
  WriteAt(12, label_col, kLabelAttr, "Error Source      : ");
  WriteAt(13, label_col, kLabelAttr, "Error Code        : ");
  WriteAt(14, label_col, kLabelAttr, "Error Description : ");
  if (has_action) WriteAt(16, label_col, kLabelAttr, "Action To Take    : ");
  WriteAt(12, value_col, kBoxAttr, value(report.source.view()));
  WriteAt(13, value_col, kBoxAttr, value(CodeText(error.code, " - $")));
  WriteAt(14, value_col, kBoxAttr, value(error.description.view()));
  if (has_action) WriteAt(16, value_col, kBoxAttr, value(report.action.view()));
  if (report.retry_allowed) {
    DrawFlexButton(18, 30, kButtonAttr, kButtonShadowBase, kButtonMarkAttr, kRetryLabel);
    DrawFlexButton(18, 40, kButtonAttr, kButtonShadowBase, kButtonMarkAttr, kAbortLabel);
  } else {
    DrawFlexButton(18, 30, kButtonAttr, kButtonShadowBase, kButtonMarkAttr, kContinueLabel);
  }
  for (int i = 0; i < 3; ++i) {
    AlertBeep();
    KitDelay(100);
  }
  const char key = LowCaseChar(static_cast<char>(ReadKeyThroughReader()));

  g_pending = 0;
  CloseWindow();
  Kit().SetBlinkMode(true);
  // Logging comes before the exit below, so a report that ends the program is recorded too.
  if (g_log_errors) AppendToLog(error.code, report.source.view(), address.view());
  // The key was lowered, so A and a both abort; with retry allowed, every other key counts as a
  // retry.
  if (report.retry_allowed && key != 'a') return true;
  CloseAllWindows();
  CursorOn();
  ExitProgram(0);
}

bool ReportRunError() {
  g_report.code = TakeIoResult();
  // Cleared so that, when no input/output result was waiting, ShowErrorBox takes the exit code and
  // not an older pending number.
  g_pending = 0;
  // The fault address replaces whatever source SetErrorReport stored, while the action and retry
  // flag are kept.
  g_report.source = PathText(ErrorAddressText(ErrorAddr()).view());
  return ShowErrorBox(g_report);
}

void InitErrorReport() {
  SetErrorReport("", "", false);
  g_pending = 0;
  // Registered last, so the handler starts from an empty report and no pending code.
  SetRunErrorInterception(true, ReportRunError);
}

}  // namespace kelp
