// Error numbers as the error box shows them: the description of every
// known number, the category that picks the box's caption, and the rule
// that replaces an operating-system number by the system's own account of
// its last failed call.
//
// None of these can fail: a number without a description gives the
// "Unknown error #" text, a number without a category leaves it open.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace kelp {

using ErrorNumber = std::uint16_t;       // 0: no error
using ErrorCategoryCode = std::uint8_t;  // 0: still open

// The description of code (at most 64 characters, code page 437); a code
// without a row gives "Unknown error #", the code right-aligned in 3
// columns and a blank.
Text ErrorDescription(ErrorNumber code);
// Sets category for the codes the category table lists; leaves it as it is
// for every other code.
void ErrorCategory(ErrorNumber code, ErrorCategoryCode& category);
// The error box's caption for a category (" Unrecoverable Error " for 0,
// 100 and every value without a caption of its own).
Text ErrorCaption(ErrorCategoryCode category);

// What the error box shows for a number.
struct ClassifiedError {
  ErrorNumber code = 0;  // the number to show; 0: nothing to show
  ErrorCategoryCode category = 0;
  Text description;
  Text caption;
};
// Classifies code: a code below 98 is replaced by the last failed system
// call's code and locus (65533 before DOS 3); then description, category
// and caption of the number. code 0 in the result means nothing to show.
ClassifiedError ClassifyError(ErrorNumber code);

// The operating system's major version as read at start-up; ClassifyError
// asks the system only from version 3 on. Tests set it.
int OsMajorVersion();
void SetOsMajorVersion(int major);

}  // namespace kelp
