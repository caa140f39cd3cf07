// Fixture of the update driver's tests: a headless 25-row screen, drive C:
// mapped to a fresh temporary directory that is current, the text block,
// the run's state and the archive unit reset; topic archives and payloads
// written as stored entries with their catalogue fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/extraction.h"
#include "archive/rewrite_fixture.h"
#include "collection/collection_env.h"
#include "collection/colour_sets.h"
#include "collection/fatal_stop.h"
#include "driver/obsolete_items.h"
#include "driver/update_manifest.h"
#include "driver/update_run.h"
#include "driver/update_state.h"
#include "driver/work_directory.h"
#include "platform/dos_files.h"
#include "services/memory.h"
#include "support/archive_bytes.h"
#include "support/temp_drive.h"
#include "ui/ui_fixture.h"

namespace kelp::testing {

// One snippet of a payload or a topic archive.
struct Snippet {
  std::string name;
  std::string topic;
  std::string subject;
  std::uint32_t key;
  std::string data;
  std::string author = "A. Author";
  std::string keywords = "";
};

// The disk bytes of a stored entry carrying the snippet's catalogue fields.
inline std::string SnippetEntryBytes(const Snippet& s) {
  const EntryHeader h = EntryHeaderFor(
      {s.name, s.topic, s.subject, s.author, s.keywords, 0x512C, 0x231E, s.key}, '0',
      s.data.size(), s.data.size(),
      Crc16Update(0, reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size()));
  std::string out;
  AppendEntryBytes(out, h, h.HeaderSize(), s.data);
  return out;
}

// A whole archive: entries, terminator and, unless with_header is false, an
// archive header with title and count (count -1: the number of entries).
inline std::string SnippetArchiveBytes(const std::vector<Snippet>& snippets,
                                       const std::string& title = "TOPIC TITLE", int count = -1,
                                       bool with_header = true) {
  std::string out;
  for (const Snippet& s : snippets) out += SnippetEntryBytes(s);
  out.push_back('\0');
  if (with_header)
    out +=
        ArchiveHeaderBytes(title, static_cast<std::uint16_t>(count < 0 ? snippets.size() : count));
  return out;
}

// Snippets 0001.PAS ... of one topic, keys from first_key on.
inline std::vector<Snippet> NumberedSnippets(int count, const std::string& topic,
                                             std::uint32_t first_key, int first = 1) {
  std::vector<Snippet> out;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    out.push_back({name, topic, "Old snippet " + std::to_string(i), first_key + i,
                   "program Old" + std::to_string(i) + ";\r\nbegin\r\nend.\r\n\x1a"});
  }
  return out;
}

// An MZ image of pages x 512 bytes holding the record as compiled `records`
// times, from offset 512 on, a page apart.
inline std::string MzImage(std::uint16_t pages, int records) {
  std::string image(pages * 512u, 'i');
  image.replace(0, 6, std::string("MZ\0\0", 4) + static_cast<char>(pages & 0xFF) +
                          static_cast<char>(pages >> 8));
  const std::vector<std::uint8_t> record = EncodeManifestRecord(UpdateManifest{});
  for (int i = 0; i < records; ++i)
    image.replace(512 + i * (kManifestRecordSize + 512), record.size(),
                  std::string(record.begin(), record.end()));
  return image;
}

class DriverTest : public UiTest {
 protected:
  explicit DriverTest(int rows = 25) : UiTest(rows) {}
  void SetUp() override {
    UiTest::SetUp();
    ResetArchiveUnit();
    ClearArchiveHooks();
    ClearArchiveOptions();
    ResetUpdateState();
    UpdateRunOptions() = RunOptions{};
    ClearObsoleteTable();
    // A stop says why on standard error instead of waiting for a key.
    SetFatalStopToStandardError(true);
    StartEnvironment(kTextBlockSize);
    Update().target_list = NewEntryList();
    drive_.WriteFile("coll/.keep", "");
    std::filesystem::remove(drive_.Host("coll/.keep"));
    Update().collection_dir = "C:\\COLL\\";
  }
  void TearDown() override {
    dos::InjectWriteFailureEvery(0);
    CloseArchive();
    EndCollectionEnvironment();
    RemoveWorkDirectory();
    ResetUpdateState();
    UiTest::TearDown();
  }

  // Starts the collection environment with a text block of the given size
  // (at most 64000): the heap is limited so that the block's rule gives it.
  void StartEnvironment(std::size_t block_size) {
    EndCollectionEnvironment();
    SetHeapLimit(HeapInUse() + kTextBlockSize + block_size);
    InitCollectionEnvironment("C:\\PROG.EXE");
    SetHeapLimit(0);
    ASSERT_EQ(TextBlockSize(), block_size);
  }

  // A topic archive of the collection (host name as given, e.g. "CRC.KLP").
  void WriteTopic(const std::string& file, const std::string& bytes) {
    drive_.WriteFile("coll/" + file, bytes);
  }
  std::string ReadTopic(const std::string& file) const { return drive_.ReadFile("coll/" + file); }
  bool TopicExists(const std::string& file) const {
    return std::filesystem::exists(drive_.Host("coll/" + file));
  }
  static PathText TopicPath(const std::string& file) { return PathText("C:\\COLL\\" + file); }
  // What a topic archive holds, read back through the archive layer.
  static ArchiveContents Contents(const std::string& file) { return ReadArchive(TopicPath(file)); }
  static ArchiveHeader HeaderOf(const std::string& file) {
    ArchiveHeader h;
    OpenArchive(TopicPath(file), dos::OpenMode::kRead);
    ReadArchiveHeader(h);
    CloseArchive();
    ArchiveStatus() = kOk;
    return h;
  }
  // Writes the payload archive where a program without a payload finds it.
  void WriteFallbackPayload(const std::vector<Snippet>& snippets) {
    drive_.WriteFile("KELP/FILES/REDEDOZI.KLP",
                     SnippetArchiveBytes(snippets, "KELP FILES AFTER : 05/31/97"));
  }
  // Loads a payload archive into the payload list, as the run does.
  void LoadPayloadList(const std::vector<Snippet>& snippets) {
    drive_.WriteFile("PAYLOAD.KLP", SnippetArchiveBytes(snippets, "KELP FILES AFTER : 05/31/97"));
    Update().payload_file = "C:\\PAYLOAD.KLP";
    LoadDirectory(Update().payload_file, PayloadList());
    ASSERT_EQ(ArchiveStatus(), kOk);
    CloseArchive();
  }
  // The payload node with the given entry name.
  static const EntryNode* PayloadNode(const std::string& name) {
    for (const EntryNode* n = PayloadList().first; n != nullptr; n = n->next)
      if (n->header.Name() == name) return n;
    return nullptr;
  }

  TempDrive drive_;
};

}  // namespace kelp::testing
