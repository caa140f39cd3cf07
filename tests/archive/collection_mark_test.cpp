// The mark that tells a collection archive from any other file by its first
// bytes: the method ID "-kp" of its first entry, two bytes in.
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kelp {
namespace {

TEST(CollectionMark, TheFirstEntrysMethodIdTwoBytesInMarksACollectionArchive) {
  struct Case {
    const char* what;
    std::string lead;
    bool marked;
  };
  const Case cases[] = {
      {"a packed first entry", std::string("\x40\x7a-kp1-", 7), true},
      {"a stored first entry", std::string("\x40\x7a-kp0-", 7), true},
      {"the mark and no more", std::string("\x40\x7a-kp", 5), true},
      {"cut before the mark ends", std::string("\x40\x7a-k", 4), false},
      {"another method family", std::string("\x40\x7a-lh5-", 7), false},
      {"the mark one byte late", std::string("\x40\x7a\x00-kp1-", 8), false},
      {"a program's first bytes", std::string("MZ\x90\x00\x03", 5), false},
      {"nothing", std::string(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasCollectionMark(reinterpret_cast<const std::uint8_t*>(c.lead.data()),
                                static_cast<std::uint32_t>(c.lead.size())),
              c.marked)
        << c.what;
  }
}

}  // namespace
}  // namespace kelp
