#include "archive/snippet_key.h"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(SnippetKeyTest, IsTheCrc32WithoutFinalInversion) {
  EXPECT_EQ(SnippetKey(""), 0xFFFFFFFFu);
  EXPECT_EQ(SnippetKey("123456789"), ~0xCBF43926u);  // the check value of CRC-32, not inverted
  EXPECT_NE(SnippetKey("program a;\r\n\x1a"), SnippetKey("program a;\r\n"));
}

}  // namespace
}  // namespace kelp
