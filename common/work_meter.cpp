/*
 * Holds the process-wide meter, constructed on the first call, even among threads.
 */
#include "common/work_meter.h"

namespace kelp {

WorkMeter& Meter() {
  static WorkMeter meter;
  return meter;
}

}  // namespace kelp
