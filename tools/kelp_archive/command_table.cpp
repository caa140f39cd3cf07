#include "build_update.h"
#include "collection_commands.h"
#include "command.h"
#include "read_commands.h"
#include "write_commands.h"

namespace kelp::tool {

namespace {

const Command kCommands[] = {
    {"list", "ARCHIVE... [--json]", "list the title, the count and every entry", RunList},
    {"test", "ARCHIVE... [--jobs N] [--quiet|--verbose]",
     "check every header and the data of every entry", RunTest},
    {"extract", "ARCHIVE [NAME ...] [-C DIR] [--force] [--jobs N] [--quiet|--verbose]",
     "write entries as files into DIR (default: .), keeping existing files unless --force",
     RunExtract},
    {"print", "ARCHIVE NAME... [--text] [--jobs N]",
     "write entries' bytes to standard output (--text: UTF-8 lines, no final Ctrl-Z)", RunPrint},
    {"search", "DIR|ARCHIVE... TERM... [--in PLACES] [--json] [--jobs N]",
     "find the entries holding every term; PLACES: subject,author,keywords,name,topic,text,all",
     RunSearch},
    {"topics", "DIR [--json]",
     "show each topic archive of DIR: title, counts, sizes and state", RunTopics},
    {"create", "ARCHIVE [--title TEXT]", "create an empty archive", RunCreate},
    {"add", "ARCHIVE FILE... [FIELDS]",
     "add files as entries; FIELDS: --topic T --subject S --author A --keywords K --key HEX|auto (default auto: the key of the text)",
     RunAdd},
    {"delete", "ARCHIVE NAME...", "delete the named entries", RunDelete},
    {"title", "ARCHIVE [TEXT]", "show or set the archive's title", RunTitle},
    {"build-update", "PAYLOAD OUT [--program PATH]",
     "write OUT: the update program (default: kelp-update beside the tool) with PAYLOAD appended",
     RunBuildUpdate},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

}  // namespace kelp::tool
