// The argument parser both programs share: operands and options in any
// order, values after a space or '=', "--", and the usage errors it words.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelp::cli {
namespace {

// An empty value name marks an option that takes no value. Where two spellings are given, the
// parsed option is stored under the long one.
const OptionSpec kOptions[] = {
    {"-C", "DIR", "the directory"},
    {"--title", "TEXT", "the title"},
    {"-q,--quiet", "", "say less"},
};

TEST(CommandLineTest, ArgumentsGiveOperandsOptionsOrAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::map<std::string, std::string> options;
    std::string error;  // a piece of the message; empty when none
  };
  // A value may be attached to a short option, as in "-Cd", or follow '='. After a space, a word
  // that is itself an option or "--" is not taken as the value; with '=' even "-x" is. A single
  // "-" is an operand, and so is everything after the first "--", a second "--" included. Giving
  // "--quiet" twice does no harm, but giving "--title" twice is an error.
  const Case cases[] = {
      {{"a", "-C", "d", "b"}, {"a", "b"}, {{"-C", "d"}}, ""},
      {{"-Cd", "a"}, {"a"}, {{"-C", "d"}}, ""},
      {{"--title=-x", "a"}, {"a"}, {{"--title", "-x"}}, ""},
      {{"--title", "two words", "a"}, {"a"}, {{"--title", "two words"}}, ""},
      {{"-q", "a", "--quiet"}, {"a"}, {{"--quiet", ""}}, ""},
      {{"-", "a"}, {"-", "a"}, {}, ""},
      {{"--", "-q", "--"}, {"-q", "--"}, {}, ""},
      {{"a", "--title"}, {}, {}, "--title needs a value (TEXT)"},
      {{"a", "--title="}, {}, {}, "--title needs a value (TEXT)"},
      {{"a", "--title", "-q"}, {}, {}, "--title needs a value (TEXT)"},
      {{"a", "-C", "--", "b"}, {}, {}, "-C needs a value (DIR)"},
      {{"a", "--quiet=yes"}, {}, {}, "quiet"},
      {{"a", "--titel", "x"}, {}, {}, "unknown option '--titel'"},
      {{"a", "-x"}, {}, {}, "unknown option '-x'"},
      {{"a", "b", "c"}, {}, {}, "unexpected argument 'c'"},
      {{}, {}, {}, "missing operand"},
      {{"a", "--title", "x", "--title", "y"}, {}, {}, "--title"},
  };
  for (const Case& c : cases) {
    // The numbers are the fewest and the most operands allowed: none at all is an error, and so is
    // the third one, 'c'.
    const Parsed p = ParseArguments(c.args, kOptions, 1, 2);
    const std::string what = ::testing::PrintToString(c.args);
    if (!c.error.empty()) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << what << ": " << p.error;
      // The operands and options in an error row are empty placeholders and are not compared.
      continue;
    }
    EXPECT_EQ(p.error, "") << what;
    EXPECT_EQ(p.operands, c.operands) << what;
    EXPECT_EQ(p.options, c.options) << what;
    EXPECT_FALSE(p.help) << what;
  }
}

TEST(CommandLineTest, ARepeatableOptionKeepsEachValueInOrderOneAnOccurrence) {
  // The fourth field lets the option occur more than once; "--title" leaves it at its default.
  const OptionSpec options[] = {
      {"--remove", "ROW", "a row", true},
      {"--title", "TEXT", "the title"},
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::vector<std::string> values;
    std::string error;
  };
  const Case cases[] = {
      {{"a", "--remove", "x", "b", "--remove=y"}, {"a", "b"}, {"x", "y"}, ""},
      {{"--remove", "y", "--remove", "x", "a", "b"}, {"a", "b"}, {"y", "x"}, ""},
      {{"--remove", "x", "a", "b", "--title", "t"}, {"a", "b"}, {"x"}, ""},
      {{"a", "b"}, {"a", "b"}, {}, ""},
      {{"a", "b", "--remove"}, {}, {}, "--remove needs a value (ROW)"},
      {{"a", "--remove", "x", "b", "c"}, {}, {}, "unexpected argument 'c'"},
  };
  for (const Case& c : cases) {
    // Exactly two operands are needed here, so "a" and "b" must be picked out from between the
    // options.
    const Parsed p = ParseArguments(c.args, options, 2, 2);
    const std::string what = ::testing::PrintToString(c.args);
    if (!c.error.empty()) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << what << ": " << p.error;
      continue;
    }
    EXPECT_EQ(p.error, "") << what;
    EXPECT_EQ(p.operands, c.operands) << what;
    EXPECT_EQ(p.Values("--remove"), c.values) << what;
    // Value gives all occurrences in one text with commas between them, "x,y" for the first row.
    // Since a value may hold a comma itself, Values is the form that keeps them apart.
    std::string joined;
    for (const std::string& v : c.values) joined += (joined.empty() ? "" : ",") + v;
    EXPECT_EQ(p.Value("--remove"), joined) << what;
    // An option that was not given has no values, an empty joined text and no entry.
    EXPECT_EQ(p.Has("--remove"), !c.values.empty()) << what;
  }
}

TEST(CommandLineTest, HelpNeedsNoOperandsButStopsNoOtherError) {
  // The lower limit of one operand is waived once help is asked for.
  EXPECT_TRUE(ParseArguments({"--help"}, kOptions, 1, 2).help);
  EXPECT_EQ(ParseArguments({"-h"}, kOptions, 1, 2).error, "");
  // A help option that comes first does not end the parsing, so the unknown one behind it is still
  // reported.
  EXPECT_NE(ParseArguments({"-h", "--bogus"}, kOptions, 1, 2).error, "");
  // After "--" it is an operand.
  const Parsed p = ParseArguments({"--", "--help"}, kOptions, 1, 2);
  EXPECT_FALSE(p.help);
  EXPECT_EQ(p.operands, std::vector<std::string>{"--help"});
}

TEST(CommandLineTest, OptionsHelpListsEveryOptionAlignedWithHelpLast) {
  const OptionSpec options[] = {{"--jobs", "N", "threads,\nat most 999"}, {"-y,--yes", "", "yes"}};
  // The widest left part is "-h, --help" with 10 characters. With 2 before it and 2 after it, each
  // help text starts after 14 characters, and a line break inside a text continues at that same
  // place. The spellings "-y,--yes" are shown with a space after the comma.
  EXPECT_EQ(OptionsHelp(options),
            "  --jobs N    threads,\n"
            "              at most 999\n"
            "  -y, --yes   yes\n"
            "  -h, --help  show this help\n");
}

}  // namespace
}  // namespace kelp::cli
