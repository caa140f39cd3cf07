// Fixtures for tests of the whole update run: a payload of corpus snippets,
// the update program built with it, and a reading of a collection's topic
// archives to compare runs by.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/codec_fixture.h"
#include "archive/extraction.h"
#include "archive/snippet_key.h"
#include "platform/dos_files.h"

namespace kelp::testing {

namespace fs = std::filesystem;
using codec_testing::Bytes;

// The topic files of the corpus payload: 34 rows of the topic table.
inline const std::vector<std::string>& PayloadTopics() {
  static const std::vector<std::string> topics = {
      "ANSI.KLP",     "ARCHIVES.KLP", "CHARS.KLP",    "CMDLINE.KLP",  "COLOR.KLP",
      "COMM.KLP",     "COPYMOVE.KLP", "CRC.KLP",      "CRT.KLP",      "CURSOR.KLP",
      "DATATYPE.KLP", "DATETIME.KLP", "DIRS.KLP",     "DOS.KLP",      "DRIVES.KLP",
      "EGAVGA.KLP",   "ENCRYPT.KLP",  "ENTRY.KLP",    "FILES.KLP",    "GRAPHICS.KLP",
      "KEYBOARD.KLP", "MATH.KLP",     "MEMORY.KLP",   "MISC.KLP",     "MOUSE.KLP",
      "NUMBERS.KLP",  "OOP.KLP",      "PARSING.KLP",  "POINTERS.KLP", "SCREEN.KLP",
      "SORTING.KLP",  "STRINGS.KLP",  "TIMING.KLP",   "WIN-OS2.KLP"};
  return topics;
}

struct PayloadEntry {
  std::string name;
  std::string topic;
  std::string subject;
  std::uint32_t key = 0;
  Bytes data;
};

struct Payload {
  Bytes archive;
  std::vector<PayloadEntry> entries;
};

// A payload of count corpus snippets (each with its CRC-32 key, cut to
// max_size bytes; the largest of the August 1997 payload has 63920) over the
// first topic_count topics, titled as the August 1997 one. Every topic but
// the last takes its turn; the last topic holds only the last entry, so a
// test can stop the run at the last entry by what stands under that name.
inline Payload CorpusPayload(std::size_t count, std::size_t topic_count,
                             std::size_t max_size = 63920) {
  Payload p;
  std::vector<Bytes> corpus = codec_testing::SnippetCorpus(count);
  if (corpus.size() < count || topic_count < 2) return p;
  codec_testing::ArchiveBuilder b;
  for (std::size_t i = 0; i < count; ++i) {
    PayloadEntry e;
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.PAS", i + 1);
    e.name = name;
    e.topic = PayloadTopics()[i + 1 == count ? topic_count - 1 : i % (topic_count - 1)];
    e.subject = "Corpus snippet number " + std::to_string(i + 1) + " of the month";
    e.data = corpus[i];
    if (e.data.size() > max_size) {
      e.data.resize(max_size - 1);
      e.data.push_back(0x1A);
    }
    e.key = SnippetKey(codec_testing::ToString(e.data));
    codec_testing::EntrySpec spec;
    spec.name = e.name;
    spec.topic = e.topic;
    spec.subject = e.subject;
    spec.entry_key = e.key;
    spec.data = e.data;
    b.Add(spec);
    p.entries.push_back(std::move(e));
  }
  p.archive = b.Finish("KELP FILES AFTER : 05/31/97");
  return p;
}

// The payload of the end-to-end tests: 160 entries over 34 topics, built once.
inline const Payload& MonthPayload() {
  static const Payload p = CorpusPayload(160, 34);
  return p;
}

inline std::string ReadHostFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteHostFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file of a directory tree by its relative path, with its bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), dir).string()] = ReadHostFile(it->path());
  }
  return files;
}

// One entry of a topic archive as read back.
struct StoredEntry {
  std::string name, topic, subject, author, keywords;
  std::uint32_t key = 0;
  std::uint16_t time = 0, date = 0, attribute = 0;
  Bytes data;
  bool operator==(const StoredEntry&) const = default;
};

struct StoredArchive {
  bool complete = false;  // every header and every entry's data sound, archive header last
  StatusCode status = kOk;
  std::string title;
  unsigned count = 0;  // as the archive header says
  std::vector<StoredEntry> entries;
};

// Reads a topic archive at a DOS path with the archive layer.
inline StoredArchive ReadStoredArchive(const PathText& path) {
  StoredArchive a;
  ResetArchiveUnit();
  OpenArchive(path, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) {
    a.status = ArchiveStatus();
    ResetArchiveUnit();
    return a;
  }
  ArchiveHeader h;
  ReadArchiveHeader(h);
  const bool has_header = ArchiveStatus() == kOk;
  a.title = std::string(h.Title().view());
  a.count = h.EntryCount();
  ArchiveStatus() = kOk;
  Archive().read_position = Archive().first_entry_offset;
  for (;;) {
    EntryHeader eh;
    std::uint32_t data_position = 0;
    if (!ReadEntryHeader(eh, data_position)) break;
    const std::uint32_t next = Archive().read_position;
    StoredEntry e;
    e.name = std::string(eh.Name().view());
    e.topic = std::string(eh.TopicFile().view());
    e.subject = std::string(eh.Subject().view());
    e.author = std::string(eh.Author().view());
    e.keywords = std::string(eh.Keywords().view());
    e.key = eh.EntryKey();
    e.time = eh.FileTime();
    e.date = eh.FileDate();
    e.attribute = eh.Attribute();
    SetExtractSink([&e](const std::uint8_t* block, std::uint16_t n) {
      e.data.insert(e.data.end(), block, block + n);
    });
    ExtractEntry(eh, data_position);
    if (ArchiveStatus() != kOk) break;
    a.entries.push_back(std::move(e));
    Archive().read_position = next;
  }
  a.status = ArchiveStatus();
  std::uint32_t size = 0;
  Archive().file.Size(&size);
  const std::uint32_t end = a.status == kOk ? FindArchiveEnd() : 0;
  a.complete = a.status == kOk && has_header && ArchiveStatus() == kOk &&
               size == end + kArchiveHeaderSize && a.count == a.entries.size();
  ResetArchiveUnit();
  return a;
}

// Every *.KLP file of a host directory, read back by name; the directory is
// mapped as drive letter for the reading.
inline std::map<std::string, StoredArchive> ReadCollection(const fs::path& dir, char letter = 'K') {
  std::map<std::string, StoredArchive> archives;
  dos::MapDrive(letter, dir.string());
  for (const auto& f : fs::directory_iterator(dir)) {
    std::string name = f.path().filename().string();
    if (f.path().extension() != ".KLP") continue;
    archives[name] = ReadStoredArchive(PathText(std::string(1, letter) + ":\\" + name));
  }
  dos::MapDrive(letter, std::string());
  return archives;
}

// Topic archives that a run changes in every way: an obsolete entry among
// others (CMDLINE.KLP), an archive holding one obsolete entry alone
// (MISC.KLP, erased), and the payload's eighth entry already present under
// another name in an archive titled UNTITLED.
inline void WriteStartingCollection(const fs::path& dir, const Payload& payload) {
  fs::create_directories(dir);
  auto entry = [](const std::string& name, const std::string& topic, std::uint32_t key,
                  const Bytes& data) {
    codec_testing::EntrySpec e;
    e.name = name;
    e.topic = topic;
    e.entry_key = key;
    e.data = data;
    return e;
  };
  const auto text = [](const std::string& s) { return codec_testing::ToBytes(s + "\r\n\x1a"); };
  codec_testing::ArchiveBuilder cmdline;
  cmdline.Add(entry("0001.PAS", "CMDLINE.KLP", 0x11844F9E, text("program obsolete;")));
  cmdline.Add(entry("0002.PAS", "CMDLINE.KLP", 0x1234, text("program kept;")));
  WriteHostFile(dir / "CMDLINE.KLP", codec_testing::ToString(cmdline.Finish("COMMAND LINE ROUTINES")));
  codec_testing::ArchiveBuilder misc;
  misc.Add(entry("0001.PAS", "MISC.KLP", 0xEAC4C320, text("program alone;")));
  WriteHostFile(dir / "MISC.KLP", codec_testing::ToString(misc.Finish("MISC")));
  const PayloadEntry& present = payload.entries.at(7);
  codec_testing::ArchiveBuilder other;
  other.Add(entry("0005.PAS", present.topic, present.key, present.data));
  WriteHostFile(dir / present.topic, codec_testing::ToString(other.Finish("UNTITLED")));
}

// Writes the update program: kelp-update with the payload appended, by the
// archive tool's build-update. Empty when either program is not built.
inline fs::path BuildUpdateProgram(const fs::path& program, const fs::path& dir,
                                   const Payload& payload) {
  const fs::path tool = KELP_BINARY_DIR "/tools/kelp_archive/kelp-archive";
  std::error_code ec;
  if (!fs::exists(program, ec) || !fs::exists(tool, ec)) return fs::path();
  fs::create_directories(dir);
  const fs::path data = dir / "payload.klp";
  WriteHostFile(data, codec_testing::ToString(payload.archive));
  const fs::path out = dir / "kelp-update-test";
  const std::string command = "'" + tool.string() + "' build-update '" + data.string() + "' '" +
                              out.string() + "' --program '" + program.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return fs::path();
  fs::remove(data);
  return out;
}

// The kelp-update of this build.
inline fs::path UpdateProgram() {
  return KELP_BINARY_DIR "/tools/kelp_update/kelp-update";
}

}  // namespace kelp::testing
