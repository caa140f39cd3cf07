// The manual page kelp-reader(1) against the program: the options of its
// OPTIONS section are those --help lists, and the keys of its KEYS section
// are those of the help window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and collects its standard output; a pipe that cannot be
// opened gives an empty string.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The lines of the page between ".SH name" and the next ".SH".
std::vector<std::string> Section(const std::string& name) {
  // A page that cannot be opened yields no lines, which makes the tests below fail rather than
  // pass.
  std::ifstream in(fs::path(KELP_SOURCE_DIR) / "man" / "kelp-reader.1");
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH ")) {
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The option names in a text ("--new-since", "-h").
std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> names;
  // The dash must follow a blank, a comma or the start, so the one inside kelp-reader is no
  // option. Group 2 leaves that separator out of the name.
  const std::regex option(R"((^|[ ,])(--?[A-Za-z][-A-Za-z]*))");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    names.insert((*it)[2]);
  return names;
}

TEST(ReaderManualPage, NamesTheOptionsTheHelpLists) {
  const fs::path program = fs::path(KELP_BINARY_DIR) / "tools" / "kelp_reader" / "kelp-reader";
  if (!fs::exists(program)) GTEST_SKIP() << "kelp-reader is not built";
  std::string help_options;
  const std::string help = Output("'" + program.string() + "' --help");
  std::size_t start = 0;
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = help.substr(start, end - start);
    // Keeps the option column: from "  -h, --help  Text" it takes "  -h, --help", so options
    // mentioned in a description do not count.
    if (line.starts_with("  -")) help_options += line.substr(0, line.find("  ", 2)) + "\n";
  }
  std::string page_options;
  const std::vector<std::string> lines = Section("OPTIONS");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // In the page's markup .TP makes the next line the heading of an entry, and that line holds
    // the option names.
    if (lines[i] != ".TP") continue;
    std::string heading = lines[i + 1];
    // The page writes a dash as \-; dropping the backslash turns \-\-help into --help, the form
    // the program prints.
    for (std::size_t at; (at = heading.find("\\-")) != std::string::npos;) heading.erase(at, 1);
    page_options += heading + "\n";
  }
  // Without this check two empty sets would compare equal and the test would pass on no output at
  // all.
  EXPECT_FALSE(OptionsIn(help_options).empty()) << help;
  EXPECT_EQ(OptionsIn(help_options), OptionsIn(page_options)) << help;
}

TEST(ReaderManualPage, TheKeysSectionNamesEveryFunctionKey) {
  std::string keys;
  for (const std::string& line : Section("KEYS")) keys += line + "\n";
  // The .B names must stand in the page as bold entries, while PgUp and Home may appear anywhere
  // in the section.
  for (const char* key : {".B F1", ".B F2", ".B F3", ".B F4", ".B F5", ".B Escape", ".B Enter",
                          ".B Mouse", "PgUp", "Home"})
    EXPECT_NE(keys.find(key), std::string::npos) << key;
}

}  // namespace
