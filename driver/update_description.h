// What an update program's record says of the update it is, as a run would
// take it: the defaults where the record says nothing. Read from the
// program's image; owns no state, prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/text.h"
#include "driver/update_manifest.h"

namespace kelp {

struct UpdateDescription {
  bool found = false;    // the program has the record
  bool damaged = false;  // it does not read back whole
  std::string name;      // code page 437, as the run takes them
  std::string month;
  std::vector<ObsoleteRow> obsolete;
  std::vector<TitleRow> titles;
};

// The description in the first image bytes of program (not found for an
// image without exactly one record); the status of a failed read, *d then
// not found.
StatusCode DescribeUpdateProgram(const PathText& program, std::uint32_t image,
                                 UpdateDescription* d);

}  // namespace kelp
