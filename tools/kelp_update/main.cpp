// kelp-update: the KELP disk update program.
#include "driver/update_program.h"

int main(int argc, char** argv) {
  return kelp::UpdateProgramMain(argc, argv);
}
