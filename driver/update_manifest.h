// What an update program says about itself: the month it brings, its name
// (the payload data file's and the progress window's), the obsolete entries
// it removes and the titles of new topic archives that the topic table does
// not know. An update that says nothing of its own is the August 1997 one:
// KELP9708 and the fixed list of ten obsolete entries.
//
// The description travels in the program's image, in a record of fixed size
// that the archive tool's build-update fills in; the payload behind the image
// stays an archive of its own. The record as compiled says nothing. A record
// that is filled in but does not read back whole is damaged: the run refuses
// to start rather than guess.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace kelp {

// One obsolete entry: a topic file and the key of the entry to remove.
struct ObsoleteRow {
  std::string topic_file;
  std::uint32_t key = 0;
  bool operator==(const ObsoleteRow&) const = default;
};

// The title a new archive of a topic gets where the topic table has none.
struct TitleRow {
  std::string topic_file;
  std::string title;
  bool operator==(const TitleRow&) const = default;
};

// Texts are code page 437.
struct UpdateManifest {
  std::string month;                // empty: "August, 1997"
  std::string name;                 // empty: "KELP9708"
  bool own_obsolete_list = false;   // obsolete stands for the fixed list, even when empty
  std::vector<ObsoleteRow> obsolete;
  std::vector<TitleRow> titles;
  // True when any of them is given.
  bool Describes() const;
  bool operator==(const UpdateManifest&) const = default;
};

inline constexpr std::string_view kDefaultMonth = "August, 1997";
inline constexpr std::string_view kDefaultUpdateName = "KELP9708";
// The obsolete table's rows.
inline constexpr std::size_t kMaxObsoleteRows = 20;
// The longest month the introduction's first line holds within the window.
inline constexpr std::size_t kMaxMonthLength = 15;
inline constexpr std::size_t kMaxUpdateNameLength = 8;
inline constexpr std::size_t kMaxTitleLength = 65;
// Bytes of the record in the image.
inline constexpr std::size_t kManifestRecordSize = 8192;

// The fixed list of the August 1997 update.
std::span<const ObsoleteRow> FixedObsoleteList();

// The running program's description (or the one a test put in its place).
const UpdateManifest& ProgramManifest();
// True when the program's record is filled in but does not read back whole.
bool ProgramManifestDamaged();
// Tests: runs as if the program were built with manifest; UseProgramManifest goes back.
void UseManifest(const UpdateManifest& manifest);
void UseProgramManifest();

// What the run uses, from the program's description or the defaults.
std::string UpdateMonth();
std::string UpdateName();
// NAME.DDD.
PathText PayloadFileName();
// The obsolete entries the update removes, in order.
std::span<const ObsoleteRow> UpdateObsoleteList();
// The introduction's first line, with the month.
Text IntroFirstLine(std::string_view month);
// The title given for topic_file (the name compared as DOS compares names), if any.
std::optional<std::string> OwnTopicTitle(std::string_view topic_file);

// Why a text cannot be the month, name, obsolete row or title (code page
// 437); empty when it can.
std::string MonthProblem(std::string_view month);
std::string UpdateNameProblem(std::string_view name);
std::string ObsoleteRowProblem(const ObsoleteRow& row);
std::string TitleProblem(const TitleRow& row);
// The first problem of a whole description: rows beyond 20, a row given
// twice, a title given twice for one topic, or one of the above; empty when sound.
std::string ManifestProblem(const UpdateManifest& manifest);

// The record of manifest (an empty manifest gives the record as compiled);
// empty when the description does not fit the record.
std::vector<std::uint8_t> EncodeManifestRecord(const UpdateManifest& manifest);
// Where an image holds the record.
struct ManifestPlace {
  enum Kind { kNone, kOne, kSeveral } kind = kNone;
  std::size_t offset = 0;
};
ManifestPlace FindManifestRecord(std::span<const std::uint8_t> image);
// The description a record holds; empty optional when it is damaged.
std::optional<UpdateManifest> DecodeManifestRecord(std::span<const std::uint8_t> record);

}  // namespace kelp
