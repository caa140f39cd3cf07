/*
 * Walks a payload archive from offset 0 to the end of its entries, extracting each text on the
 * way, and gives back the first fault met. The walk works through the archive unit's shared state:
 * the open archive, its read position and ArchiveStatus, which is asked after a step to learn how
 * it went. Topics and keys are gathered in the caller's PayloadFacts during the walk. The manifest
 * check then looks the update's rows up there without opening the archive, so it needs the facts
 * of a check that found no fault.
 */
#include "driver/payload_check.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_access.h"
#include "archive/extraction.h"
#include "collection/collection_env.h"
#include "common/strings.h"
#include "driver/snippet_merge.h"
#include "driver/text_buffer.h"
#include "driver/topic_name.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace kelp {

namespace {

std::string Utf8(std::string_view cp437) { return Cp437ToUtf8(cp437, true); }

// "N bytes".
std::string Bytes(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Closes the archive the check opened on every way out.
struct ClosedAfter {
  ~ClosedAfter() { CloseArchive(); }
};

PayloadFault FileFault(std::string message, StatusCode status = kOk) {
  return PayloadFault{0, std::nullopt, std::move(message), status};
}

// True when the archive that would not open is a sound archive of no entries.
bool OpenedEmpty() {
  // The status alone does not tell an empty archive from a file of another kind, so the entry
  // chain is looked at from offset 0 as well.
  bool empty = false;
  return ArchiveStatus() == kNotAnArchive && CheckChainStart(0, &empty) == kOk && empty;
}

}  // namespace

// Keys already in facts count as seen, so facts must come in empty. After a fault it holds only
// the part of the payload walked so far.
std::optional<PayloadFault> CheckPayload(const PathText& path, PayloadFacts* facts) {
  // The returned fault is built before this closes the archive, so it carries the status of the
  // step that failed.
  ClosedAfter closed;
  OpenArchive(path, dos::OpenMode::kRead);
  if (ArchiveStatus() != kOk) {
    if (OpenedEmpty()) return FileFault("the payload holds no entries");
    return FileFault("", ArchiveStatus());
  }
  if (Archive().first_entry_offset != 0) return FileFault("bytes stand before the first entry");
  Archive().read_position = 0;
  std::size_t count = 0;
  for (;;) {
    EntryHeader h;
    std::uint32_t data_position = 0;
    // False means either the end of the entries or a header that would not read; the status tells
    // which. After two good entries a bad third header is reported as entry 3, without a name.
    if (!ReadEntryHeader(h, data_position)) {
      if (ArchiveStatus() == kOk) break;
      return PayloadFault{count + 1, std::nullopt, "", ArchiveStatus()};
    }
    ++count;
    const std::string name = Utf8(h.Name());
    auto fault = [&](std::string message, StatusCode status = kOk) {
      return PayloadFault{count, name, std::move(message), status};
    };
    if (const TopicNameFault topic = CheckTopicName(h.TopicFile().view());
        topic != TopicNameFault::kNone)
      return fault("its topic file '" + Utf8(h.TopicFile()) + "' " + TopicNameFaultText(topic));
    // The update installs an entry unless its topic archive holds its key.
    if (h.EntryKey() == 0)
      return fault("its key is 00000000; key each entry by its text (add does so without --key)");
    const std::string topic = UpperText(h.TopicFile().view()).str();
    // A duplicate leaves the first entry in the map, so when entries 2 and 5 share a topic and
    // key, the fault of entry 5 can name entry 2.
    const auto [seen, fresh] =
        facts->keys.try_emplace({topic, h.EntryKey()}, KeyedEntry{count, name});
    if (!fresh)
      return fault("its key is that of entry " + std::to_string(seen->second.number) + " (" +
                   seen->second.name + ") of " + Utf8(h.TopicFile()) +
                   "; the update would install only one of them");
    facts->topics[topic].insert(h.TopicFile().str());
    // Put back at the end of the pass, so that the walk goes on at the next header wherever the
    // extraction leaves the position.
    const std::uint32_t next = Archive().read_position;
    // A Ctrl-Z before the last byte: the reader's editor would end the text there.
    bool mark_last = false;
    bool mark_inside = false;
    std::size_t length = 0;
    // A mark that ends a block may still stand inside the text: mark_last carries it over, and a
    // further block with bytes in it sets mark_inside. An empty block changes nothing and must not
    // reach block[n - 1].
    SetExtractSink([&](const std::uint8_t* block, std::uint16_t n) {
      length += n;
      if (n == 0) return;
      if (mark_last) mark_inside = true;
      const void* mark = std::memchr(block, kEndOfText, n);
      if (mark != nullptr && mark != block + n - 1) mark_inside = true;
      mark_last = block[n - 1] == kEndOfText;
    });
    ExtractEntry(h, data_position);
    if (ArchiveStatus() != kOk) return fault("", ArchiveStatus());
    if (mark_inside) return fault("its text holds a Ctrl-Z (end-of-text mark) before its end");
    // The run's text block holds a text and its end mark: one byte less than
    // the block, or the whole block when the text ends with its own mark.
    if (length > kTextBlockSize || (length == kTextBlockSize && !mark_last))
      return fault("its text of " + Bytes(length) +
                   " is too long to install; an update installs at most " +
                   Bytes(kTextBlockSize - 1u) + ", or " + std::to_string(kTextBlockSize) +
                   " ending in a Ctrl-Z");
    Archive().read_position = next;
  }
  const std::uint32_t end = FindArchiveEnd();
  std::uint32_t size = 0;
  Archive().file.Size(&size);
  ArchiveHeader header;
  ReadArchiveHeader(header);
  // The header must start where the entries end and close the file; one byte more after it is
  // refused.
  if (ArchiveStatus() != kOk || size != end + kArchiveHeaderSize)
    return FileFault("the archive header does not follow the terminator as the file's last bytes");
  facts->entries = count;
  return std::nullopt;
}

// Rows are looked up by topic file as they stand, while the facts hold upper case, so the rows
// must be in upper case too.
std::optional<ManifestFault> CheckManifestAgainstPayload(const UpdateManifest& m,
                                                          const PayloadFacts& facts) {
  for (const ObsoleteRow& row : m.obsolete) {
    const auto it = facts.keys.find({row.topic_file, row.key});
    if (it == facts.keys.end()) continue;
    char key[16];
    std::snprintf(key, sizeof key, "%08X", row.key);
    return ManifestFault{
        "--remove '" + Utf8(row.topic_file) + ":" + key + "'",
        "entry " + std::to_string(it->second.number) + " (" + it->second.name +
            ") of the payload has that key; the update would remove it and install it again"};
  }
  for (const TitleRow& row : m.titles) {
    const std::string shown = "--title '" + Utf8(row.topic_file) + "=" + Utf8(row.title) + "'";
    const auto it = facts.topics.find(row.topic_file);
    if (it == facts.topics.end())
      return ManifestFault{shown, "no payload entry belongs to " + Utf8(row.topic_file)};
    // The table is asked as the run asks it, by the name the entries give.
    for (const std::string& spelling : it->second) {
      const Text known = TopicTitle(PathText(spelling));
      if (known != Text("UNKNOWN TITLE"))
        return ManifestFault{shown, "the topic table titles " + Utf8(spelling) + " \"" +
                                        Utf8(known.view()) + "\" already"};
    }
  }
  return std::nullopt;
}

}  // namespace kelp
