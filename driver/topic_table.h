// The fixed table of topic files and their titles that names a topic
// archive when the update creates it or finds it untitled.
#pragma once

#include <array>

#include "common/text.h"

namespace kelp {

inline constexpr int kTopicRows = 60;
inline constexpr std::size_t kTopicRowCapacity = 55;

// The 60 rows, "FILE.KLP,TITLE" padded with spaces to 49 characters.
const std::array<BoundedText<kTopicRowCapacity>, kTopicRows>& TopicTable();

}  // namespace kelp
