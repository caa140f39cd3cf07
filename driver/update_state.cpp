/*
 * Keeps the run's one record, built on first use.
 */
#include "driver/update_state.h"

namespace kelp {

UpdateState& Update() {
  static UpdateState state;
  return state;
}

void ResetUpdateState() {
  // Assigned in place, so references already taken stay valid.
  Update() = UpdateState{};
}

}  // namespace kelp
