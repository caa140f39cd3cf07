// The payload check of an update program being made: whether an archive is
// one the update can install from whole, and whether the update's own
// record fits the entries it carries. Owns no state beyond the call; opens
// the archive unit's archive and closes it again. Failures come back as
// faults with their words, nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/status.h"
#include "common/text.h"
#include "driver/update_manifest.h"

namespace kelp {

// An entry seen in the payload, by its number (from 1) and name (UTF-8).
struct KeyedEntry {
  std::size_t number = 0;
  std::string name;
};

// What a sound payload holds, for the options that name its topics and keys.
struct PayloadFacts {
  std::size_t entries = 0;
  // Each topic file (upper case) with its spellings in the payload.
  std::map<std::string, std::set<std::string>> topics;
  // Each entry by topic file (upper case) and key.
  std::map<std::pair<std::string, std::uint32_t>, KeyedEntry> keys;
};

// Why a payload is refused: the file as a whole (entry 0) or one entry, by
// number and, where its header was read, name; message the words (UTF-8),
// or empty when status says it.
struct PayloadFault {
  std::size_t entry = 0;
  std::optional<std::string> entry_name;
  std::string message;
  StatusCode status = kOk;
};

// Checks that the archive at path is a payload the update can install from:
// its first entry at offset 0, every header and every entry's data sound, at
// least one entry, every topic file a name the update takes, every key not
// 0 and not that of another entry of the same topic, every text without a
// Ctrl-Z before its end and short enough for the run's text block, and the
// archive header as the file's last bytes. Fills *facts and gives nothing
// when it is; the first fault found when not. The archive is closed after.
std::optional<PayloadFault> CheckPayload(const PathText& path, PayloadFacts* facts);

// Why the update's record does not fit its payload: the option as given
// (--remove 'TOPIC:KEY', --title 'TOPIC=TITLE') and the reason.
struct ManifestFault {
  std::string option;
  std::string why;
};

// The record checked against the payload: a row the run would remove and
// install again, a title for a topic no entry has or one the topic table
// titles already. The first such fault; nothing when the record fits.
std::optional<ManifestFault> CheckManifestAgainstPayload(const UpdateManifest& m,
                                                          const PayloadFacts& facts);

}  // namespace kelp
