/*
 * Turns raw arguments into a Parsed and lays out help text from the same OptionSpec table, so the
 * two cannot disagree on names. Parsing goes in stages: a scan for options lacking their value,
 * the CLI11 parse of what stands before "--", then the operand counts. The first stage that fails
 * sets Parsed::error and ends the work, so callers must look at error before using the rest.
 */
#include "common/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

namespace kelp::cli {

namespace {

constexpr const char* kHelpNames = "-h,--help";

// Empty pieces are skipped, so "-y,--yes" and "-y,,--yes" both give "-y" and "--yes".
std::vector<std::string> Names(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    if (comma > start) out.push_back(names.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// The message for a value option without its value: "--opt=" with nothing
// after the '=' (CLI11 would take the next argument), or "--opt" last or
// before another option; empty when every value option has its value.
std::string MissingValue(const std::vector<std::string>& args,
                         std::span<const OptionSpec> options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool empty_value = a.starts_with("--") && a.ends_with("=");
    const std::string name = empty_value ? a.substr(0, a.size() - 1) : a;
    // A lone "-" or an empty argument counts as a value, while anything longer that starts with
    // '-' does not: "-C -5" is reported as lacking its value.
    const bool next_is_value = i + 1 < args.size() && (args[i + 1].size() < 2 || args[i + 1][0] != '-');
    if (!empty_value && next_is_value) continue;
    for (const OptionSpec& o : options) {
      const std::vector<std::string> names = Names(o.names);
      if (!o.value.empty() && std::find(names.begin(), names.end(), name) != names.end())
        return name + " needs a value (" + o.value + ")";
    }
  }
  return "";
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> options,
                      int min_operands, int max_operands) {
  Parsed p;
  // Everything after the first "--" is an operand, whatever it looks like.
  const auto end_of_options = std::find(args.begin(), args.end(), "--");
  std::vector<std::string> before(args.begin(), end_of_options);
  p.error = MissingValue(before, options);
  if (!p.error.empty()) return p;

  CLI::App app;
  // Takes away CLI11's built-in help flag, which would clash with the same names added below and
  // would end the parse by an exception.
  app.set_help_flag();
  app.allow_extras(true);
  CLI::Option* help = app.add_flag(kHelpNames);
  // CLI11 keeps references to these elements until the parse, so both vectors get their full size
  // here and must not grow afterwards.
  std::vector<std::string> values(options.size());
  std::vector<std::vector<std::string>> repeated(options.size());
  std::vector<CLI::Option*> given(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionSpec& o = options[i];
    if (o.value.empty()) {
      given[i] = app.add_flag(o.names)->disable_flag_override();
    } else if (o.repeatable) {
      // One value an occurrence, every occurrence kept.
      given[i] = app.add_option(o.names, repeated[i])
                     ->type_name(o.value)
                     ->expected(1)
                     ->allow_extra_args(false)
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
      given[i] = app.add_option(o.names, values[i])->type_name(o.value);
    }
  }
  std::vector<std::string> operands;
  app.add_option("operands", operands)->expected(0, CLI::detail::expected_max_vector_size);

  // This overload of parse takes its arguments from the back, so "a --json b" has to be handed
  // over as "b --json a".
  std::vector<std::string> reversed(before.rbegin(), before.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    p.error = e.what();
    return p;
  }
  for (const std::string& extra : app.remaining()) {
    p.error = extra.size() > 1 && extra[0] == '-' ? "unknown option '" + extra + "'"
                                                  : "unexpected argument '" + extra + "'";
    return p;
  }
  p.help = help->count() != 0;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (given[i]->count() == 0) continue;
    // The last name is the key whichever form was typed: "-y" is stored under "--yes".
    const std::string name = Names(options[i].names).back();
    std::string value = values[i];
    // For a repeatable option values[i] stays empty and the text is built here: "a" and "b" give
    // "a,b". A value holding a comma can be told apart only through lists.
    if (options[i].repeatable) {
      // The parser hands the values back in the order written.
      for (const std::string& v : repeated[i]) value += (value.empty() ? "" : ",") + v;
      p.lists[name] = repeated[i];
    }
    p.options[name] = value;
  }
  p.operands = std::move(operands);
  // The "--" itself is skipped but a later one is kept: "a -- -b --" gives the operands "a", "-b"
  // and "--".
  p.operands.insert(p.operands.end(), end_of_options == args.end() ? args.end() : end_of_options + 1,
                    args.end());
  // Leaves before the counts, so --help works without the required operands.
  if (p.help) return p;
  if (max_operands >= 0 && p.operands.size() > static_cast<std::size_t>(max_operands)) {
    p.error = "unexpected argument '" + p.operands[max_operands] + "'";
  } else if (p.operands.size() < static_cast<std::size_t>(std::max(0, min_operands))) {
    p.error = "missing operand";
  }
  return p;
}

std::string OptionsHelp(std::span<const OptionSpec> options) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto add = [&rows](const std::string& names, const std::string& value, const std::string& help) {
    std::string left;
    for (const std::string& n : Names(names)) left += (left.empty() ? "" : ", ") + n;
    if (!value.empty()) left += " " + value;
    rows.emplace_back(left, help);
  };
  for (const OptionSpec& o : options) add(o.names, o.value, o.help);
  add(kHelpNames, "", "show this help");
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  std::string out;
  for (const auto& [left, help] : rows) {
    // Two spaces, the padded names and a gap of two put the help text at width + 4, which is also
    // the indent of its further lines.
    out += "  " + left + std::string(width - left.size() + 2, ' ') +
           WrappedText(help, width + 4, kHelpWidth) + "\n";
  }
  return out;
}

std::string WrappedText(const std::string& text, std::size_t indent, std::size_t width) {
  // Words are cut at spaces only; a line break of the text is kept.
  const std::size_t room = width > indent + 20 ? width - indent : 20;
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    while (line.size() > room) {
      // A space at index room itself is accepted, as the text before it fills the room exactly.
      std::size_t cut = line.rfind(' ', room);
      // A word longer than the room is not split: the cut moves to the next space after it, or the
      // line stays too long.
      if (cut == std::string_view::npos || cut == 0) cut = line.find(' ', room);
      if (cut == std::string_view::npos) break;
      out.append(line.substr(0, cut));
      out += "\n" + std::string(indent, ' ');
      line.remove_prefix(cut + 1);
    }
    out.append(line);
    if (end == text.size()) break;
    out += "\n" + std::string(indent, ' ');
    start = end + 1;
  }
  return out;
}

std::string VersionLine(const std::string& program) {
  return program + " " + KELP_VERSION;
}

// Only prints and hands back the code; ending the program is left to the caller.
int UsageError(const std::string& program, const std::string& command,
               const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
               message.c_str(), command.c_str());
  return kUsageExit;
}

}  // namespace kelp::cli
