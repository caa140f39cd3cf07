// A services/-level file that includes a header of the window layer above it.
#include "ui/cursor.h"

namespace kelp {

void ProbeUpwardInclude() { CursorOff(); }

}  // namespace kelp
