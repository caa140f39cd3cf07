// The error box: the modal window that reports an error the program cannot
// handle itself (caption, source, number, description, the action to take,
// the buttons), with its optional log LAST.ERR, and ReportRunError, the
// handler the fault take-over calls for every error it reports.
//
// The unit owns the one ErrorReport, PendingErrorCode and the LogErrors
// setting. Errors while writing LAST.ERR are not reported: the first failing
// file operation ends the writing of that report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "services/error_messages.h"

namespace kelp {

struct ErrorReport {
  PathText source;  // where the error happened
  PathText action;  // what the user should do; empty: no action line
  bool retry_allowed = false;
  ErrorNumber code = 0;  // 0: the pending code is used
};

// The one report of the program.
ErrorReport& GlobalErrorReport();
// The number the next box shows when its report has code 0; cleared once a box has shown.
ErrorNumber& PendingErrorCode();
// Whether every shown report is appended to LAST.ERR (off at start).
bool LogErrors();
void SetLogErrors(bool on);

// Copies source and action (cut to 79) and the flag into the global report; code := 0.
void SetErrorReport(std::string_view source, std::string_view action, bool retry_allowed);
// Shows the box for report, waits for a key, logs it when LogErrors is on.
// Ends the program with exit code 0 unless retry is allowed and the key is
// not A. False when the number classifies to 0 (nothing shown, nothing
// logged), true when the box was shown and the caller may go on.
bool ShowErrorBox(ErrorReport report);
// The take-over's handler: the pending input/output result as the code, the
// error address as the source, then the box. False when nothing was shown.
bool ReportRunError();
// Start-up: empty report, pending code 0, the take-over on with ReportRunError.
void InitErrorReport();

// The six lines one report adds to LAST.ERR, CR LF after each.
std::string ErrorLogRecord(ErrorNumber code, std::string_view source, std::string_view address);

}  // namespace kelp
