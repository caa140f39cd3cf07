/*
 * Turns one look at a topic archive into a decision, and works out the look that holds once that
 * decision is carried out. The two deciding functions fill in the header the archive is to end
 * with; LookAfter takes that header over and edits the entry list to match. A later decision on
 * the same archive can thus be made on the result of an earlier one without a new reading. No
 * state is kept between calls.
 */
#include "driver/update_decision.h"

#include <algorithm>

#include "archive/archive_format.h"
#include "common/strings.h"
#include "driver/snippet_merge.h"
#include "services/paths.h"

namespace kelp {
namespace {

// The look's status becomes the cause. The message stays empty, as CarryOut turns to it only when
// the cause is kOk.
Decision Stop(const PathText& path, const ArchiveLook& look) {
  Decision d;
  d.kind = DecisionKind::kStop;
  d.archive = path;
  d.cause = look.status;
  return d;
}

bool NameTaken(const ArchiveLook& look, const PathText& name) {
  return std::any_of(look.entries.begin(), look.entries.end(),
                     [&](const LookedEntry& e) { return SameDosName(e.name.view(), name.view()); });
}

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperText(a) == UpperText(b);
}

// The key alone counts, under whatever name the entry stands.
bool HoldsKey(const ArchiveLook& look, std::uint32_t key) {
  return look.standing == Standing::kArchive &&
         std::any_of(look.entries.begin(), look.entries.end(),
                     [&](const LookedEntry& e) { return e.key == key; });
}

// The kind stays kNothing, its default, when there is no archive, the file is foreign or no entry
// has the key.
Decision DecideRemoval(const PathText& path, const ArchiveLook& look, std::uint32_t key) {
  if (look.standing == Standing::kStop) return Stop(path, look);
  Decision d;
  d.archive = path;
  d.topic_file = NameExtOf(path.view());
  d.key = key;
  if (look.standing != Standing::kArchive) return d;
  const auto first = std::find_if(look.entries.begin(), look.entries.end(),
                                  [&](const LookedEntry& e) { return e.key == key; });
  if (first == look.entries.end()) return d;
  d.kind = DecisionKind::kRemove;
  // The first entry with the key, in archive order, gives the name; an entry with the same key
  // under another name stays.
  d.entry_name = first->name;
  // Every entry of that name, as the archive compares names, with the key;
  // another snippet under the name stays.
  std::size_t left = 0;
  // With entries A, a and B all carrying the key, A gives the name, removed becomes 2 and left 1,
  // so the archive is not erased.
  for (const LookedEntry& e : look.entries) {
    if (e.key == key && SameDosName(e.name.view(), d.entry_name.view())) {
      ++d.removed;
    } else {
      ++left;
    }
  }
  d.erase = left == 0;
  d.header = look.header;
  // A count of 0 (no header) is rebuilt by counting, never lowered below 0.
  const std::uint16_t count = look.header.EntryCount();
  // With 2 entries removed, a count of 5 becomes 3. A stale count of 1 becomes 0, and LookAfter
  // then puts in the number of entries that stay.
  d.header.SetEntryCount(count <= d.removed ? 0 : static_cast<std::uint16_t>(count - d.removed));
  return d;
}

// The checks run from the archive to the entry: an entry whose key is there already is reported as
// present even when its text would be too long.
Decision DecideInstall(const PathText& path, const ArchiveLook& look, const EntryHeader& entry,
                       bool fits_block) {
  Decision d;
  d.archive = path;
  d.key = entry.EntryKey();
  d.entry_name = entry.Name();
  switch (look.standing) {
    case Standing::kStop:
      return Stop(path, look);
    case Standing::kForeign:
      d.kind = DecisionKind::kSkip;
      d.reason = "the topic file " + entry.TopicFile() + " is not a KELP archive; it is left as it is";
      return d;
    case Standing::kArchive:
      if (HoldsKey(look, d.key)) {
        d.kind = DecisionKind::kPresent;
        return d;
      }
      break;
    case Standing::kNone:
      break;
  }
  if (!fits_block) {
    d.kind = DecisionKind::kSkip;
    d.reason = "its text of " + std::to_string(entry.UnpackedSize()) +
               " bytes is too long to install; the others are installed";
    return d;
  }
  ArchiveHeader& header = d.header;
  if (look.standing == Standing::kNone) {
    d.into = InstallInto::kCreate;
    header.SetBanner(kArchiveBanner);
    header.SetTitle(TopicTitle(path).substr(0, kTitleCapacity).view());
    header.SetEntryCount(0);
  } else {
    d.into = look.entries.empty() ? InstallInto::kFillEmpty : InstallInto::kExtend;
    header = look.header;
    // An UNTITLED archive takes the topic table's title and counts the
    // entries it really holds before the new one is numbered.
    if (header.Title() == "UNTITLED") {
      d.retitle = true;
      header.SetTitle(TopicTitle(path).substr(0, kTitleCapacity).view());
      // Limiting the size first keeps the 16-bit cast from wrapping: 65536 entries would otherwise
      // count as 0.
      header.SetEntryCount(static_cast<std::uint16_t>(
          std::min<std::size_t>(look.entries.size(), kMaxArchiveEntries)));
    }
  }
  // The header counts in 16 bits: an archive that counts 65535 entries, or
  // holds them, takes no more, and stays as it is.
  if (look.entries.size() >= kMaxArchiveEntries || header.EntryCount() == kMaxArchiveEntries) {
    // The header fields set above do no harm here, since a skip is told by its reason alone and
    // LookAfter leaves the look unchanged.
    d.kind = DecisionKind::kSkip;
    d.reason = "the topic archive " + NameExtOf(path.view()) +
               " cannot take another entry: it counts 65535, the most an archive header "
               "holds; it is left as it is";
    return d;
  }
  d.kind = DecisionKind::kInstall;
  header.SetEntryCount(static_cast<std::uint16_t>(header.EntryCount() + 1));
  // The new entry takes the first number from the count on that names no
  // entry of the archive, so that no entry is replaced.
  std::uint32_t number = header.EntryCount();
  while (NameTaken(look, SnippetFileName(number))) ++number;
  // A header count of 3 makes the search start at 4 and go on to 5 if that name is taken. The
  // number has 32 bits, so it can pass 65535 while the count rises by just one.
  d.new_name = SnippetFileName(number);
  // The text counts at its unpacked size, because packing comes only when the decision is applied.
  d.entry_bytes = 30 + static_cast<std::uint32_t>(d.new_name.size()) + entry.UnpackedSize();
  return d;
}

ArchiveLook LookAfter(const ArchiveLook& look, const Decision& d) {
  ArchiveLook after = look;
  switch (d.kind) {
    case DecisionKind::kRemove: {
      if (d.erase) {
        // The default look stands as kNone, so a later install creates the archive anew.
        after = ArchiveLook{};
        return after;
      }
      std::erase_if(after.entries, [&](const LookedEntry& e) {
        const bool gone = e.key == d.key && SameDosName(e.name.view(), d.entry_name.view());
        // The sizes are estimates in part, so the subtraction is held at 0 instead of wrapping
        // round.
        if (gone) after.bytes -= std::min<std::uint64_t>(after.bytes, e.bytes);
        return gone;
      });
      after.header = d.header;
      if (after.header.EntryCount() == 0)
        after.header.SetEntryCount(static_cast<std::uint16_t>(after.entries.size()));
      return after;
    }
    case DecisionKind::kInstall:
      if (d.into == InstallInto::kCreate) {
        after = ArchiveLook{};
        after.standing = Standing::kArchive;
      }
      if (after.bytes == 0) after.bytes = 1 + kArchiveHeaderSize;
      after.entries.push_back(LookedEntry{d.new_name, d.key, d.entry_bytes});
      after.bytes += d.entry_bytes;
      after.header = d.header;
      after.header.SetBanner(kArchiveBanner);
      return after;
    default:
      return after;
  }
}

}  // namespace kelp
