// The words for every status code: the file-system error numbers of the
// platform and the archive layer's own codes.
#pragma once

#include "common/status.h"
#include "common/text.h"

namespace kelp {

// The text of a status code, looked up by the code modulo 10000; an unknown
// code gives "Unknown error code " and the whole code in at least 4 digits.
Text StatusText(StatusCode code);

}  // namespace kelp
