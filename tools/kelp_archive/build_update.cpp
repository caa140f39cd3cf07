#include "build_update.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "collection/collection_env.h"
#include "common/strings.h"
#include "driver/program_image.h"
#include "driver/snippet_merge.h"
#include "driver/text_buffer.h"
#include "driver/topic_name.h"
#include "driver/update_manifest.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/own_program.h"
#include "services/file_names.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCommand = "build-update";

// The update program the tool was installed with: beside it, or in the build
// tree's kelp_update folder next to the tool's own.
std::optional<fs::path> DefaultProgram() {
  fs::path self = dos::ProgramHostPath();
  if (self.empty()) return std::nullopt;
  std::error_code ec;
  for (const fs::path& candidate :
       {self.parent_path() / "kelp-update",
        self.parent_path().parent_path() / "kelp_update" / "kelp-update"}) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// An entry seen before, by topic file (upper case) and key.
struct KeyedEntry {
  std::size_t number = 0;
  std::string name;
};

// What the payload holds, for the options that name its topics and keys.
struct PayloadFacts {
  std::size_t entries = 0;
  // Each topic file (upper case) with its spellings in the payload.
  std::map<std::string, std::set<std::string>> topics;
  std::map<std::pair<std::string, std::uint32_t>, KeyedEntry> keys;
};

// "N bytes".
std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// "KELP2701, KELP snippets for January, 2027, removing N obsolete entries".
std::string DescriptionText(const UpdateManifest& m) {
  const std::string name = m.name.empty() ? std::string(kDefaultUpdateName) : m.name;
  const std::string month = Utf8(m.month.empty() ? std::string(kDefaultMonth) : m.month);
  const std::size_t rows = m.own_obsolete_list ? m.obsolete.size() : FixedObsoleteList().size();
  return name + ", KELP snippets for " + month + ", removing " + std::to_string(rows) +
         (rows == 1 ? " obsolete entry" : " obsolete entries");
}

// What the options say of the update itself, as far as they can be read
// without the payload; a usage error is printed and empty returned when not.
std::optional<UpdateManifest> ManifestOptions(const Parsed& p) {
  UpdateManifest m;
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
    const std::size_t colon = given.rfind(':');
    const std::string hex = colon == std::string::npos ? "" : given.substr(colon + 1);
    const bool hex_ok = !hex.empty() && hex.size() <= 8 &&
                        hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex_ok)
      return usage("--remove", given,
                   "give TOPIC:KEY, a topic file and a key of 1 to 8 hexadecimal digits, or none");
    std::optional<std::string> topic = Utf8ToCp437(given.substr(0, colon));
    if (!topic) return usage("--remove", given, "the topic file cannot be written in code page 437");
    ObsoleteRow row{UpperText(*topic).str(), static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16))};
    if (std::string why = ObsoleteRowProblem(row); !why.empty()) return usage("--remove", given, why);
    for (const ObsoleteRow& before : m.obsolete)
      if (before == row) return usage("--remove", given, "the row is given twice");
    if (m.obsolete.size() == kMaxObsoleteRows)
      return usage("--remove", given,
                   "more than " + std::to_string(kMaxObsoleteRows) +
                       " rows; the update's obsolete table holds 20");
    m.obsolete.push_back(row);
  }
  for (const std::string& given : p.Values("--title")) {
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
  if (EncodeManifestRecord(m).empty())
    return usage("--title", p.Values("--title").back(),
                 "the titles do not fit the program's record of " + Bytes(kManifestRecordSize));
  return m;
}

// The options checked against the payload: a row the run would remove and
// install again, a title for a topic no entry has or the topic table titles
// already. A usage error is printed and false returned for the first.
bool CheckManifestAgainstPayload(const UpdateManifest& m, const PayloadFacts& facts) {
  for (const ObsoleteRow& row : m.obsolete) {
    const auto it = facts.keys.find({row.topic_file, row.key});
    if (it == facts.keys.end()) continue;
    char key[16];
    std::snprintf(key, sizeof key, "%08X", row.key);
    UsageFail(kCommand, "--remove '" + Utf8(row.topic_file) + ":" + key + "'",
              "entry " + std::to_string(it->second.number) + " (" + it->second.name +
                  ") of the payload has that key; the update would remove it and install it again");
    return false;
  }
  for (const TitleRow& row : m.titles) {
    const std::string shown = "--title '" + Utf8(row.topic_file) + "=" + Utf8(row.title) + "'";
    const auto it = facts.topics.find(row.topic_file);
    if (it == facts.topics.end()) {
      UsageFail(kCommand, shown, "no payload entry belongs to " + Utf8(row.topic_file));
      return false;
    }
    // The table is asked as the run asks it, by the name the entries give.
    for (const std::string& spelling : it->second) {
      const Text known = TopicTitle(PathText(spelling));
      if (known != Text("UNKNOWN TITLE")) {
        UsageFail(kCommand, shown,
                  "the topic table titles " + Utf8(spelling) + " \"" + Utf8(known.view()) + "\" already");
        return false;
      }
    }
  }
  return true;
}

// Checks that the payload is an archive the update can install from: its
// first entry at offset 0, every header and every entry's data sound, at
// least one entry, every topic file a name the update takes, every key not
// 0 and not that of another entry of the same topic, every text without a
// Ctrl-Z before its end and short enough for the run's text block, and the
// archive header as the file's last bytes.
// Prints the reason and gives false when not.
bool CheckPayload(const std::string& host_path, const PathText& path, PayloadFacts* facts) {
  OpenArchive(path, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) {
    if (OpenedEmptyArchive())
      Fail(host_path, "the payload holds no entries");
    else
      FailStatus(host_path, ArchiveStatus());
    return false;
  }
  if (Archive().first_entry_offset != 0) {
    Fail(host_path, "bytes stand before the first entry");
    return false;
  }
  Archive().read_position = 0;
  std::size_t count = 0;
  std::map<std::pair<std::string, std::uint32_t>, KeyedEntry>& keys = facts->keys;
  for (;;) {
    EntryHeader h;
    std::uint32_t data_position = 0;
    if (!ReadEntryHeader(h, data_position)) {
      if (ArchiveStatus() == kOk) break;
      FailStatus(host_path + ": entry " + std::to_string(count + 1), ArchiveStatus());
      return false;
    }
    ++count;
    const std::string shown =
        host_path + ": entry " + std::to_string(count) + " (" + Utf8(h.Name()) + ")";
    if (const TopicNameFault fault = CheckTopicName(h.TopicFile().view());
        fault != TopicNameFault::kNone) {
      Fail(shown, "its topic file '" + Utf8(h.TopicFile()) + "' " + TopicNameFaultText(fault));
      return false;
    }
    // The update installs an entry unless its topic archive holds its key.
    if (h.EntryKey() == 0) {
      Fail(shown, "its key is 00000000; key each entry by its text (add does so without --key)");
      return false;
    }
    const auto [seen, fresh] = keys.try_emplace(
        {UpperText(h.TopicFile().view()).str(), h.EntryKey()}, KeyedEntry{count, Utf8(h.Name())});
    if (!fresh) {
      Fail(shown, "its key is that of entry " + std::to_string(seen->second.number) + " (" +
                      seen->second.name + ") of " + Utf8(h.TopicFile()) +
                      "; the update would install only one of them");
      return false;
    }
    facts->topics[UpperText(h.TopicFile().view()).str()].insert(h.TopicFile().str());
    const std::uint32_t next = Archive().read_position;
    // A Ctrl-Z before the last byte: the reader's editor would end the text there.
    bool mark_last = false;
    bool mark_inside = false;
    std::size_t length = 0;
    SetExtractSink([&](const std::uint8_t* block, std::uint16_t n) {
      length += n;
      if (n == 0) return;
      if (mark_last) mark_inside = true;
      const void* mark = std::memchr(block, kEndOfText, n);
      if (mark != nullptr && mark != block + n - 1) mark_inside = true;
      mark_last = block[n - 1] == kEndOfText;
    });
    ExtractEntry(h, data_position);
    if (ArchiveStatus() != kOk) {
      FailStatus(shown, ArchiveStatus());
      return false;
    }
    if (mark_inside) {
      Fail(shown, "its text holds a Ctrl-Z (end-of-text mark) before its end");
      return false;
    }
    // The run's text block holds a text and its end mark: one byte less than
    // the block, or the whole block when the text ends with its own mark.
    if (length > kTextBlockSize || (length == kTextBlockSize && !mark_last)) {
      Fail(shown, "its text of " + Bytes(length) + " is too long to install; an update installs at most " +
                      Bytes(kTextBlockSize - 1u) + ", or " + std::to_string(kTextBlockSize) +
                      " ending in a Ctrl-Z");
      return false;
    }
    Archive().read_position = next;
  }
  const std::uint32_t end = FindArchiveEnd();
  std::uint32_t size = 0;
  Archive().file.Size(&size);
  ArchiveHeader header;
  ReadArchiveHeader(header);
  if (ArchiveStatus() != kOk || size != end + kArchiveHeaderSize) {
    Fail(host_path, "the archive header does not follow the terminator as the file's last bytes");
    return false;
  }
  facts->entries = count;
  return true;
}

// Appends count bytes of from, read from its current position, to to.
StatusCode CopyBytes(dos::File& from, dos::File& to, std::uint32_t count) {
  std::vector<std::uint8_t> buffer(1 << 16);
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, buffer.size());
    if (StatusCode rc = from.ReadExact(buffer.data(), n)) return rc;
    if (StatusCode rc = to.WriteExact(buffer.data(), n)) return rc;
    count -= n;
  }
  return kOk;
}

// The first size bytes of the program file: its image.
StatusCode ReadImage(const PathText& program, std::uint32_t size, std::vector<std::uint8_t>* image) {
  dos::File prog;
  if (StatusCode rc = prog.Open(program, dos::OpenMode::kRead)) return rc;
  image->resize(size);
  return prog.ReadExact(image->data(), size);
}

// Writes the image and then the payload into a fresh file in dir, flushed
// to disk; *partial receives its name.
StatusCode WriteUpdate(const std::vector<std::uint8_t>& image, const PathText& payload,
                       const PathText& dir, PathText* partial) {
  dos::File data, out;
  std::uint32_t payload_size = 0;
  if (StatusCode rc = data.Open(payload, dos::OpenMode::kRead)) return rc;
  if (StatusCode rc = data.Size(&payload_size)) return rc;
  if (StatusCode rc = CreatePartialFile(dir, &out, partial)) return rc;
  StatusCode rc = out.WriteExact(image.data(), static_cast<std::uint32_t>(image.size()));
  if (rc == kOk) rc = CopyBytes(data, out, payload_size);
  if (rc == kOk) rc = out.Flush();
  if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
  return rc;
}

}  // namespace

int RunBuildUpdate(const Parsed& p) {
  const std::string& payload_host = p.operands[0];
  const std::string& out_host = p.operands[1];
  std::optional<fs::path> program_host;
  if (p.Has("--program")) program_host = p.Value("--program");
  if (!program_host) program_host = DefaultProgram();
  if (!program_host)
    return Fail(kCommand, "no kelp-update beside the tool; name one with --program");

  const std::optional<UpdateManifest> manifest = ManifestOptions(p);
  if (!manifest) return cli::kUsageExit;

  ArchiveSession session;
  std::optional<PathText> payload = DosFilePath(payload_host);
  std::optional<PathText> program = DosFilePath(program_host->string());
  std::optional<PathText> out = DosFilePath(out_host);
  if (!payload || !program || !out) return 1;
  PayloadFacts facts;
  if (!CheckPayload(payload_host, *payload, &facts)) return 1;
  CloseArchive();
  if (!CheckManifestAgainstPayload(*manifest, facts)) return cli::kUsageExit;
  const std::size_t entries = facts.entries;

  // Only the program's image is taken: a payload it already carries is replaced.
  const std::uint32_t image = ImageSize(*program);
  std::error_code ec;
  const std::uintmax_t program_size = fs::file_size(*program_host, ec);
  if (ec) return Fail(program_host->string(), "cannot be read");
  if (image == 0) return Fail(program_host->string(), "not a program file (no MZ or ELF header)");
  if (image > program_size) return Fail(program_host->string(), "the program file is cut off");

  std::vector<std::uint8_t> bytes;
  if (StatusCode rc = ReadImage(*program, image, &bytes)) return FailStatus(program_host->string(), rc);
  // The update's record in the image says what the options say; without
  // them, nothing: the program then is the August 1997 update.
  const ManifestPlace place = FindManifestRecord(bytes);
  if (place.kind == ManifestPlace::kOne) {
    const std::vector<std::uint8_t> record = EncodeManifestRecord(*manifest);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(place.offset));
  } else if (manifest->Describes()) {
    return Fail(program_host->string(),
                place.kind == ManifestPlace::kNone
                    ? "the program has no record for an update's month, name and obsolete list; "
                      "take a kelp-update of this version"
                    : "the program holds more than one update record; take a kelp-update of this "
                      "version");
  }

  // The new file is written beside OUT and takes its name in one step.
  PathText partial;
  StatusCode rc = WriteUpdate(bytes, *payload, AddBackslash(JustPathname(*out)), &partial);
  if (rc == kOk) rc = dos::ReplaceFile(partial, *out);
  if (rc != kOk) {
    if (!partial.empty()) dos::DeleteFile(partial);
    return FailStatus(out_host, rc);
  }
  const fs::perms mode = fs::status(*program_host, ec).permissions();
  if (!ec) fs::permissions(out_host, mode | fs::perms::owner_exec, ec);
  if (ec) return Fail(out_host, "cannot be made executable: " + ec.message());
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
  std::uint32_t image = 0;
};
OpenedProgram& LastProgram() {
  static OpenedProgram program;
  return program;
}

}  // namespace

ProgramPayload OpenProgramPayload(const PathText& path, const std::string& host_path) {
  LastProgram() = OpenedProgram{};
  if (!Archive().file.IsOpen()) return ProgramPayload::kNotAProgram;
  // A file that begins with neither an MZ nor an ELF header is no program;
  // its first bytes, as the open read them, tell without opening it again.
  const ArchiveContext& a = Archive();
  const bool mz = a.lead[0] == 'M' && a.lead[1] == 'Z';
  const bool elf = a.lead[0] == 0x7F && a.lead[1] == 'E' && a.lead[2] == 'L' && a.lead[3] == 'F';
  if (a.lead_size >= 4 && !mz && !elf) return ProgramPayload::kNotAProgram;
  const std::uint32_t image = ImageSize(path);
  if (image == 0) return ProgramPayload::kNotAProgram;
  std::uint32_t size = 0;
  if (StatusCode rc = Archive().file.Size(&size)) {
    FailStatus(host_path, rc);
    return ProgramPayload::kRefused;
  }
  if (image >= size) {
    Fail(host_path, "a program file with no payload appended");
    return ProgramPayload::kRefused;
  }
  StartArchiveAt(image);
  if (StatusCode rc = ArchiveStatus()) {
    FailStatus(host_path + ": the payload behind the program", rc);
    return ProgramPayload::kRefused;
  }
  LastProgram() = OpenedProgram{path, image};
  return ProgramPayload::kOpened;
}

UpdateDescription ReadUpdateDescription(const std::string& host_path) {
  UpdateDescription d;
  const OpenedProgram& opened = LastProgram();
  if (opened.image == 0) return d;
  std::vector<std::uint8_t> image;
  if (StatusCode rc = ReadImage(opened.path, opened.image, &image)) {
    FailStatus(host_path, rc);
    return d;
  }
  const ManifestPlace place = FindManifestRecord(image);
  if (place.kind != ManifestPlace::kOne) return d;
  d.found = true;
  std::optional<UpdateManifest> m = DecodeManifestRecord(
      std::span<const std::uint8_t>(image).subspan(place.offset, kManifestRecordSize));
  if (!m) {
    d.damaged = true;
    return d;
  }
  d.name = m->name.empty() ? std::string(kDefaultUpdateName) : m->name;
  d.month = m->month.empty() ? std::string(kDefaultMonth) : m->month;
  const std::span<const ObsoleteRow> rows =
      m->own_obsolete_list ? std::span<const ObsoleteRow>(m->obsolete) : FixedObsoleteList();
  d.obsolete.assign(rows.begin(), rows.end());
  d.titles = std::move(m->titles);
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
    std::snprintf(key, sizeof key, "%08X", row.key);
    removes += (removes.empty() ? "" : ", ") + Utf8(row.topic_file) + " " + key;
  }
  std::printf("Removes: %s\n", removes.empty() ? "nothing" : removes.c_str());
  for (const TitleRow& row : d.titles)
    std::printf("Topic:   %s titled %s\n", Utf8(row.topic_file).c_str(), Utf8(row.title).c_str());
}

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
