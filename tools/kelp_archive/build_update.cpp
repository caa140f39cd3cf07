/*
 * Joins a program image and a payload archive into an update program, and reads such a joined file
 * back. For building, the options become a manifest before the payload is opened, the payload
 * check yields facts the manifest is held against, and the assembly then writes the output. For
 * reading, OpenProgramPayload finds where the image ends, starts the archive there and notes path
 * and image size in one process-wide record. ReadUpdateDescription relies on that record, so it
 * must follow the open; its result goes to the text or JSON writer.
 */
#include "build_update.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "common/strings.h"
#include "driver/payload_check.h"
#include "driver/program_image.h"
#include "driver/update_assembly.h"
#include "driver/update_manifest.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/host_paths.h"
#include "platform/own_program.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

constexpr const char* kCommand = "build-update";

// The update program the tool was installed with: beside it, or in the build
// tree's kelp_update folder next to the tool's own.
std::optional<std::string> DefaultProgram() {
  // For a tool in /k/tool the candidates are /k/tool/kelp-update, then /k/kelp_update/kelp-update.
  // The first that is a regular file wins, so a directory of that name is passed over.
  const std::string self = dos::ProgramHostPath();
  if (self.empty()) return std::nullopt;
  const std::string dir = host::DirectoryOf(self);
  for (const std::string& candidate :
       {host::Join(dir, "kelp-update"),
        host::Join(host::Join(host::DirectoryOf(dir), "kelp_update"), "kelp-update")}) {
    if (host::KindOf(candidate) == host::Kind::kRegular) return candidate;
  }
  return std::nullopt;
}

// "N bytes".
std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// "KELP2701, KELP snippets for January, 2027, removing N obsolete entries".
std::string DescriptionText(const UpdateManifest& m) {
  const std::string name = m.name.empty() ? std::string(kDefaultUpdateName) : m.name;
  const std::string month = Utf8(m.month.empty() ? std::string(kDefaultMonth) : m.month);
  // The flag keeps two empty lists apart: without --remove the fixed list is counted, while
  // '--remove none' sets the flag and counts 0 rows.
  const std::size_t rows = m.own_obsolete_list ? m.obsolete.size() : FixedObsoleteList().size();
  return name + ", KELP snippets for " + month + ", removing " + std::to_string(rows) +
         (rows == 1 ? " obsolete entry" : " obsolete entries");
}

// What the options say of the update itself, as far as they can be read
// without the payload; a usage error is printed and empty returned when not.
std::optional<UpdateManifest> ManifestOptions(const Parsed& p) {
  UpdateManifest m;
  // Prints the complaint with the user's own spelling and hands back an empty optional, so a
  // caller can report and leave in one return.
  auto usage = [](const std::string& option, const std::string& given, const std::string& why) {
    UsageFail(kCommand, option + " '" + given + "'", why);
    return std::optional<UpdateManifest>();
  };
  if (p.Has("--month")) {
    const std::string given = p.Value("--month");
    std::optional<std::string> month = Utf8ToCp437(given);
    if (!month) return usage("--month", given, "the text cannot be written in code page 437");
    if (std::string why = MonthProblem(*month); !why.empty()) return usage("--month", given, why);
    m.month = *month;
  }
  if (p.Has("--name")) {
    const std::string given = p.Value("--name");
    std::string name = given;
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (std::string why = UpdateNameProblem(name); !why.empty()) return usage("--name", given, why);
    m.name = name;
  }
  const std::vector<std::string> removes = p.Values("--remove");
  if (!removes.empty()) m.own_obsolete_list = true;
  for (const std::string& given : removes) {
    if (given == "none") {
      if (removes.size() > 1) return usage("--remove", given, "an empty list takes no other rows");
      continue;
    }
    // Splits at the last colon: dos.klp:1a2B gives the topic DOS.KLP and the key 0x1A2B. With no
    // colon hex stays empty, so the check below refuses the row before colon is used as a length.
    const std::size_t colon = given.rfind(':');
    const std::string hex = colon == std::string::npos ? "" : given.substr(colon + 1);
    // Eight digits at most keep the value within 32 bits, so the cast loses nothing. Allowing only
    // digits turns away signs, blanks and a 0x prefix, which std::stoul would accept, and leaves
    // it no text to throw on.
    const bool hex_ok = !hex.empty() && hex.size() <= 8 &&
                        hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex_ok)
      return usage("--remove", given,
                   "give TOPIC:KEY, a topic file and a key of 1 to 8 hexadecimal digits, or none");
    std::optional<std::string> topic = Utf8ToCp437(given.substr(0, colon));
    if (!topic) return usage("--remove", given, "the topic file cannot be written in code page 437");
    ObsoleteRow row{UpperText(*topic).str(), static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16))};
    if (std::string why = ObsoleteRowProblem(row); !why.empty()) return usage("--remove", given, why);
    // Rows are compared after upper-casing and number parsing, so a.klp:1F and A.KLP:001f count as
    // the same row.
    for (const ObsoleteRow& before : m.obsolete)
      if (before == row) return usage("--remove", given, "the row is given twice");
    if (m.obsolete.size() == kMaxObsoleteRows)
      return usage("--remove", given,
                   "more than " + std::to_string(kMaxObsoleteRows) +
                       " rows; the update's obsolete table holds 20");
    m.obsolete.push_back(row);
  }
  for (const std::string& given : p.Values("--title")) {
    // Splits at the first equals sign, so the title may hold more of them: A.KLP=X=Y titles A.KLP
    // as X=Y.
    const std::size_t equals = given.find('=');
    if (equals == std::string::npos) return usage("--title", given, "give TOPIC=TITLE");
    std::optional<std::string> topic = Utf8ToCp437(given.substr(0, equals));
    std::optional<std::string> title = Utf8ToCp437(given.substr(equals + 1));
    if (!topic || !title) return usage("--title", given, "the text cannot be written in code page 437");
    TitleRow row{UpperText(*topic).str(), *title};
    if (std::string why = TitleProblem(row); !why.empty()) return usage("--title", given, why);
    for (const TitleRow& before : m.titles)
      if (before.topic_file == row.topic_file)
        return usage("--title", given, row.topic_file + " is given a title twice");
    m.titles.push_back(row);
  }
  // A trial run once the list is complete: only whether the record fits matters here, and the
  // encoded bytes are dropped.
  if (EncodeManifestRecord(m).empty())
    return usage("--title", p.Values("--title").back(),
                 "the titles do not fit the program's record of " + Bytes(kManifestRecordSize));
  return m;
}

}  // namespace

// Goes from checks to the write: options, payload, options against payload, program size,
// assembly, execute permission. The caller must supply two operands, since both are indexed
// directly.
int RunBuildUpdate(const Parsed& p) {
  const std::string& payload_host = p.operands[0];
  const std::string& out_host = p.operands[1];
  std::optional<std::string> program_host;
  if (p.Has("--program")) program_host = p.Value("--program");
  if (!program_host) program_host = DefaultProgram();
  if (!program_host)
    return Fail(kCommand, "no kelp-update beside the tool; name one with --program");

  const std::optional<UpdateManifest> manifest = ManifestOptions(p);
  if (!manifest) return cli::kUsageExit;

  ArchiveSession session;
  std::optional<PathText> payload = DosFilePath(payload_host);
  std::optional<PathText> program = DosFilePath(*program_host);
  std::optional<PathText> out = DosFilePath(out_host);
  if (!payload || !program || !out) return 1;
  PayloadFacts facts;
  // An entry number of 0 means the fault belongs to no single entry. Otherwise the complaint names
  // the place, as in 'pay.klp: entry 3 (MOUSE)'. A fault without its own message is worded from
  // its status.
  if (const std::optional<PayloadFault> fault = CheckPayload(*payload, &facts)) {
    std::string what = payload_host;
    if (fault->entry != 0) what += ": entry " + std::to_string(fault->entry);
    if (fault->entry_name) what += " (" + *fault->entry_name + ")";
    return fault->message.empty() ? FailStatus(what, fault->status) : Fail(what, fault->message);
  }
  // Needs the facts CheckPayload has just filled in. A mismatch is charged to the option
  // concerned, hence a usage failure although the payload itself passed.
  if (const std::optional<ManifestFault> fault = CheckManifestAgainstPayload(*manifest, facts))
    return UsageFail(kCommand, fault->option, fault->why);
  const std::size_t entries = facts.entries;

  const std::optional<std::uintmax_t> program_size = host::FileSize(*program_host);
  if (!program_size) return Fail(*program_host, "cannot be read");
  if (const std::optional<AssemblyFault> fault =
          AssembleUpdate(UpdateParts{*program, *program_size, *payload, *out, *manifest})) {
    const std::string& what = fault->subject == AssemblyFault::kProgram ? *program_host : out_host;
    return fault->message.empty() ? FailStatus(what, fault->status) : Fail(what, fault->message);
  }
  if (std::string why; !host::MakeExecutableLike(*program_host, out_host, &why))
    return Fail(out_host, "cannot be made executable: " + why);
  std::printf("%s: update program with %zu payload %s", out_host.c_str(), entries,
              entries == 1 ? "entry" : "entries");
  if (manifest->Describes()) std::printf(": %s", DescriptionText(*manifest).c_str());
  std::printf("\n");
  return 0;
}

namespace {

// The update program OpenProgramPayload opened last, for its description.
struct OpenedProgram {
  PathText path;
  // 0 means no payload is open; ReadUpdateDescription tests this field rather than the path.
  std::uint32_t image = 0;
};
OpenedProgram& LastProgram() {
  static OpenedProgram program;
  return program;
}

}  // namespace

ProgramPayload OpenProgramPayload(const PathText& path, const std::string& host_path) {
  // Cleared first so that every early return below leaves no stale path and size from an earlier
  // program.
  LastProgram() = OpenedProgram{};
  if (!Archive().file.IsOpen()) return ProgramPayload::kNotAProgram;
  // A file that begins with neither an MZ nor an ELF header is no program;
  // its first bytes, as the open read them, tell without opening it again.
  const ArchiveContext& a = Archive();
  const bool mz = a.lead[0] == 'M' && a.lead[1] == 'Z';
  const bool elf = a.lead[0] == 0x7F && a.lead[1] == 'E' && a.lead[2] == 'L' && a.lead[3] == 'F';
  // With fewer than four bytes read the signatures cannot rule the file out, and ImageSize decides
  // instead.
  if (a.lead_size >= 4 && !mz && !elf) return ProgramPayload::kNotAProgram;
  const std::uint32_t image = ImageSize(path);
  if (image == 0) return ProgramPayload::kNotAProgram;
  std::uint32_t size = 0;
  if (StatusCode rc = Archive().file.Size(&size)) {
    FailStatus(host_path, rc);
    return ProgramPayload::kRefused;
  }
  // Equality means the file ends where the image does: an image of 50000 bytes in a file of 50000
  // has nothing behind it. An image larger than the file is caught here too.
  if (image >= size) {
    Fail(host_path, "a program file with no payload appended");
    return ProgramPayload::kRefused;
  }
  StartArchiveAt(image);
  if (StatusCode rc = ArchiveStatus()) {
    FailStatus(host_path + ": the payload behind the program", rc);
    return ProgramPayload::kRefused;
  }
  // Noted only once the archive has started without an error, so a refused program is never
  // described.
  LastProgram() = OpenedProgram{path, image};
  return ProgramPayload::kOpened;
}

UpdateDescription ReadUpdateDescription(const std::string& host_path) {
  UpdateDescription d;
  const OpenedProgram& opened = LastProgram();
  if (opened.image == 0) return d;
  if (StatusCode rc = DescribeUpdateProgram(opened.path, opened.image, &d)) FailStatus(host_path, rc);
  return d;
}

void PrintUpdateDescription(const UpdateDescription& d) {
  if (!d.found) return;
  if (d.damaged) {
    std::printf("Update:  the update's record is damaged; the program refuses to run\n");
    return;
  }
  std::printf("Update:  %s, KELP snippets for %s\n", d.name.c_str(), Utf8(d.month).c_str());
  const std::vector<ObsoleteRow>& rows = d.obsolete;
  std::string removes;
  for (const ObsoleteRow& row : rows) {
    char key[16];
    // Padded to eight digits, so 0x1A2B prints as 00001A2B; with the closing NUL that takes 9 of
    // the 16 bytes.
    std::snprintf(key, sizeof key, "%08X", row.key);
    removes += (removes.empty() ? "" : ", ") + Utf8(row.topic_file) + " " + key;
  }
  std::printf("Removes: %s\n", removes.empty() ? "nothing" : removes.c_str());
  for (const TitleRow& row : d.titles)
    std::printf("Topic:   %s titled %s\n", Utf8(row.topic_file).c_str(), Utf8(row.title).c_str());
}

// Adds a member to an object the caller has already begun. With no description the key is absent,
// not null, and a damaged record yields "damaged" alone, without name, month or lists.
void UpdateDescriptionJson(const UpdateDescription& d, JsonWriter& j) {
  if (!d.found) return;
  j.Key("update").BeginObject().Key("damaged").Bool(d.damaged);
  if (!d.damaged) {
    j.Key("name").Cp437Text(d.name).Key("month").Cp437Text(d.month);
    j.Key("obsolete").BeginArray();
    for (const ObsoleteRow& row : d.obsolete) {
      char key[16];
      std::snprintf(key, sizeof key, "%08X", row.key);
      j.BeginObject().Key("topic_file").Cp437Text(row.topic_file).Key("entry_key").Number(row.key);
      j.Key("entry_key_hex").Cp437Text(key).EndObject();
    }
    j.EndArray().Key("titles").BeginArray();
    for (const TitleRow& row : d.titles)
      j.BeginObject().Key("topic_file").Cp437Text(row.topic_file).Key("title").Cp437Text(row.title).EndObject();
    j.EndArray();
  }
  j.EndObject();
}

}  // namespace kelp::tool
