// A services/-level file that uses only what lies below it.
#include "common/text.h"
#include "services/paths.h"

namespace kelp {

PathText ProbeDownward() { return StripTrailingBackslash("C:\\KELP\\"); }

}  // namespace kelp
