/*
 * Ties command names to the functions that run them, together with the operand bounds, options and
 * help text that go with each. The table is built at program start, because its strings and option
 * lists are made at run time and AtMost puts the format's field capacities into the help.
 * Commands() hands out a view of it. The main program looks a command up there, gives its options
 * and bounds to the argument parser and calls its run pointer, so a command is added by an entry
 * here and a function behind it, with no change to the dispatch.
 */
#include <string>

#include "archive/archive_format.h"
#include "build_update.h"
#include "collection_commands.h"
#include "command.h"
#include "read_commands.h"
#include "write_commands.h"

namespace kelp::tool {

namespace {

// "TEXT, at most N characters", for the fields an entry header or archive header holds.
std::string AtMost(const std::string& what, int capacity) {
  // Takes the limit from the capacity constant, so the help follows when a field of the format
  // changes size. With "the subject" and a capacity of 12 the text is "the subject, at most 12
  // characters". The wording before the comma is the caller's and may hold a default in
  // parentheses.
  return what + ", at most " + std::to_string(capacity) + " characters";
}

// Shared by the commands that decode entries on several threads.
const cli::OptionSpec kJobs = {"--jobs", "N",
                               "decode on N threads, 1 to 999 (default: the cores available);\n"
                               "output, messages and exit code are those of one thread"};
// An empty second field makes an option a plain switch, while a word there, such as N in kJobs,
// names the value it takes. The commands that list kQuiet also list --verbose; the table does not
// keep the two apart, VerbosityOption does, and it refuses them together.
const cli::OptionSpec kQuiet = {"--quiet", "", "report only what is wrong"};

// The fields of an entry go by position: name, operands, least and greatest operand count,
// summary, options, function, details. The counts are a contract with the functions, which index
// p.operands without a check of their own: export declares 2 and 2 because RunExport reads
// operands[0] and operands[1], and title declares 1 and 2 because its TEXT may be left out.
// Lowering a minimum therefore means changing the function too. A true at the end of an option
// marks one that may be given more than once, as --in, --remove and --title of build-update are.
// The add command spells out its own --jobs since it packs where the others decode.
const Command kCommands[] = {
    {"list", "ARCHIVE...", 1, -1, "list title, stored count and entries of each",
     {{"--json", "", "write one JSON object an archive (a JSON array of them for several):\n"
                     "title, counts and one object per entry"},
      {"--long", "", "add each entry's author and keywords"}},
     RunList,
     "On a terminal the table fits its width (name, size, date and the subject,\n"
     "cut); elsewhere every field of the header has its column.\n"},
    {"test", "ARCHIVE...", 1, -1, "check every header and the data of every entry",
     {kJobs, kQuiet, {"--verbose", "", "name every entry checked"}},
     RunTest},
    {"extract", "ARCHIVE [NAME ...]", 1, -1,
     "write entries as files (all, or the NAMEs)",
     {{"-C", "DIR", "the directory to write into (default: the current one)"},
      {"--force", "", "replace a file that stands in DIR under an entry's name\n"
                      "(kept and reported by default, with exit code 1)"},
      kJobs, kQuiet, {"--verbose", "", "name the entry, the file and its size"}},
     RunExtract},
    {"print", "ARCHIVE NAME...", 2, -1, "write entries' bytes to standard output",
     {{"--text", "", "write UTF-8 with LF line ends and without the final Ctrl-Z;\n"
                     "controls but TAB and LF as their code page 437 glyphs"},
      kJobs},
     RunPrint},
    {"search", "PLACE... TERM...", 2, -1, "find the entries that hold every TERM",
     {{"--in", "PLACES", "where a term may match: a comma-separated list of subject,\n"
                         "author, keywords, name, topic and text, or all; may be\n"
                         "given more than once (default: every field but text)",
       true},
      {"--count", "", "write each archive's number of hits, ARCHIVE:N"},
      {"--files-with-matches", "", "write only the archives that hold a hit"},
      {"--json", "", "write one JSON object: the terms, the places and the hits"},
      kJobs},
     RunSearch,
     "PLACEs are directories (their topic archives, *.KLP), archives named *.KLP\n"
     "or *.LZH and update programs (executable files); the first word that names\n"
     "none of them is the first TERM, so a file named like a term is never taken\n"
     "for a place. At most 64 TERMs; case is folded as code page 437 folds it.\n"
     "A hit is written as ARCHIVE: ENTRY: SUBJECT (AUTHOR); with --in text, each\n"
     "line of the text that holds a term as ARCHIVE: ENTRY:LINE: TEXT.\n"
     "Exit status: 0 when something was found, 1 when nothing was or an archive\n"
     "is damaged, 2 for a usage error.\n"},
    {"topics", "DIR", 1, 1,
     "show each topic archive of DIR and its state",
     {{"--json", "", "write one JSON object: the directory and one object per archive"}},
     RunTopics},
    {"export", "DIR OUT", 2, 2,
     "write a collection out as plain files",
     {{"--text", "", "write the texts as UTF-8 with LF line ends (as print --text)"},
      {"--force", "", "replace files that stand in OUT under the names written"},
      kJobs, kQuiet, {"--verbose", "", "name the entry, the file and its size"}},
     RunExport,
     "Each topic archive TOPIC.KLP of DIR becomes the directory OUT/TOPIC, each\n"
     "entry a file in it; OUT/index.json and OUT/index.csv list every entry's\n"
     "catalogue fields and its file. A file that stands in the way is kept and\n"
     "reported (exit status 1) unless --force is given. 'add --text' takes the\n"
     "files of --text back.\n"},
    {"create", "ARCHIVE", 1, 1, "create an empty archive",
     {{"--title", "TEXT", AtMost("the archive's title (default: UNTITLED)", kTitleCapacity)}},
     RunCreate},
    {"add", "ARCHIVE FILE...", 2, -1, "add files as entries (creating the archive)",
     {{"--topic", "T", AtMost("the topic archive's file name, such as CRC.KLP", kTopicFileCapacity)},
      {"--subject", "S", AtMost("the subject", kSubjectCapacity)},
      {"--author", "A", AtMost("the author", kAuthorCapacity)},
      {"--keywords", "K", AtMost("comma-separated keywords", kKeywordsCapacity)},
      {"--key", "HEX|auto", "the entry key: up to 8 hexadecimal digits, or auto (the default)\n"
                            "for the CRC-32 of the text added, the key an update tells it by"},
      {"--text", "", "store a UTF-8 text with LF line ends as code page 437 with\n"
                     "CR LF and the final Ctrl-Z (the reverse of print --text)"},
      {"--name", "NAME", "the entry's name, for one FILE whose own name is none"},
      {"--jobs", "N", "pack on N threads, 1 to 999 (default: the cores available);\n"
                      "the archive is the same whatever N"}},
     RunAdd,
     "A FILE whose name an entry has already replaces that entry and keeps its\n"
     "topic, subject, author and keywords unless new ones are given.\n"},
    {"delete", "ARCHIVE NAME...", 2, -1, "delete the named entries (* and ? as written)", {},
     RunDelete},
    {"title", "ARCHIVE [TEXT]", 1, 2, "show the archive's title, or set it to TEXT", {}, RunTitle},
    {"build-update", "PAYLOAD OUT", 2, 2,
     "write OUT: the update program with PAYLOAD",
     {{"--program", "PATH", "the update program to take (default: kelp-update beside the tool)"},
      {"--month", "TEXT", "the month the update brings, at most 15 characters, such as\n"
                          "\"January, 2027\" (default: August, 1997)"},
      {"--name", "NAME", "the update's name, a DOS file name of at most 8 characters: its\n"
                         "payload file NAME.DDD and progress window (default: KELP9708)"},
      {"--remove", "TOPIC:KEY", "an entry the update removes as obsolete: its topic file and\n"
                                "hexadecimal key; up to 20, or none for an empty list\n"
                                "(default: the ten obsolete entries of August 1997)", true},
      {"--title", "TOPIC=TITLE", "the title, at most 65 characters, of a new archive of a topic\n"
                                 "the topic table does not know (default: UNKNOWN TITLE)", true}},
     RunBuildUpdate},
};

}  // namespace

// The view points into an array that lives as long as the program, so a pointer to one of its
// entries may be kept. It must not be called while other static objects are still being set up, as
// the table itself is filled during that phase.
std::span<const Command> Commands() {
  // The span takes its length from the array type, so there is no separate count to keep in step
  // when an entry is added.
  return kCommands;
}

}  // namespace kelp::tool
