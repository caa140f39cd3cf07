/*
 * Runs each path through CleanComponents and JoinComponents with one separator, so the result
 * shows which parts survive: a .. removes the kept part before it, as \KELP\FILES\..\DATA gives
 * KELP\DATA, and is dropped when none is left.
 */
#include "common/path_components.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(CleanComponents, DropsEmptyAndDotPartsAndResolvesDotDot) {
  const struct {
    const char* path;
    char sep;
    const char* joined;
  } cases[] = {
      {"/usr//share/./fpcsrc/", '/', "usr/share/fpcsrc"},
      {"\\KELP\\FILES\\..\\DATA", '\\', "KELP\\DATA"},
      {"..\\..\\EVIL.PAS", '\\', "EVIL.PAS"},  // nothing above the root
      {"", '/', ""},
      {"a/b/../../..", '/', ""},
      {"a\\b/c", '\\', "a\\b/c"},  // only the given separator splits
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinComponents(CleanComponents(c.path, c.sep), c.sep), c.joined) << c.path;
}

}  // namespace
}  // namespace kelp
