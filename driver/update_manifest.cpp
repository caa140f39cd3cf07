/*
 * Keeps an update's description in a fixed-size record inside the program's own image, and
 * encodes, finds and decodes such records. The getters go through ProgramManifest, which prefers a
 * manifest set by UseManifest and otherwise decodes g_record once and keeps the result. An empty
 * month or name, or a missing obsolete list, stands for the default. The checking functions return
 * the first problem in words, or an empty string; decoding ends with the same checks, while
 * encoding looks only at sizes.
 */
#include "driver/update_manifest.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "archive/snippet_key.h"
#include "common/strings.h"
#include "driver/topic_name.h"

namespace kelp {
namespace {

constexpr std::size_t kMarkerSize = 20;
constexpr std::uint8_t kRecordVersion = 1;
constexpr std::uint8_t kStateNone = 0;       // the record as compiled: the update says nothing
constexpr std::uint8_t kStateDescribed = 1;  // build-update filled it in
// Marker, version, state, body length (2 bytes) and body check (4 bytes): the length stands at
// offset 22, the check at 24 and the body from 28 on.
constexpr std::size_t kRecordHead = kMarkerSize + 1 + 1 + 2 + 4;
constexpr std::size_t kBodyCapacity = kManifestRecordSize - kRecordHead;

// These bits open the body. The month and name bits repeat what the strings show, and decoding
// refuses a record where the two disagree; the list bit alone tells an empty own list from none.
constexpr std::uint8_t kHasMonth = 1;
constexpr std::uint8_t kHasName = 2;
constexpr std::uint8_t kHasObsoleteList = 4;

// The record in the image. Volatile, so that every read of the running
// program sees the bytes its file holds, not what the compiler last wrote
// there. Its first bytes are the marker by which build-update finds it;
// nothing else in the image holds them, since the marker is taken from here.
volatile std::uint8_t g_record[kManifestRecordSize] = {
    0x7F, 'K', 'E', 'L', 'P', ' ', 'U', 'P', 'D', 'A', 'T',
    'E',  ' ', 'R', 'E', 'C', 'O', 'R', 'D', 0x7F, kRecordVersion, kStateNone};

// The plain copy can be handed to the standard algorithms, which the volatile record cannot.
std::array<std::uint8_t, kMarkerSize> Marker() {
  std::array<std::uint8_t, kMarkerSize> m{};
  for (std::size_t i = 0; i < kMarkerSize; ++i) m[i] = g_record[i];
  return m;
}

// A topic file may stand here more than once, as SORTING.KLP does; only file and key together
// identify a row.
const ObsoleteRow kFixedList[10] = {
    {"EGAVGA.KLP", 0xB18CA8C3},  {"DOS.KLP", 0x37FD6EB2},  {"EGAVGA.KLP", 0xA46D027C},
    {"NETWORK.KLP", 0x89276D8A}, {"COMM.KLP", 0x85719A19}, {"SORTING.KLP", 0xEE2ECC1E},
    {"SORTING.KLP", 0x65882E33}, {"MISC.KLP", 0xEAC4C320}, {"CMDLINE.KLP", 0x11844F9E},
    {"CMDLINE.KLP", 0xDE4433E7},
};

// When damaged is set, the manifest is the empty one, so the getters answer with the defaults and
// just ProgramManifestDamaged tells the difference.
struct Loaded {
  UpdateManifest manifest;
  bool damaged = false;
};

// The record is copied and decoded at the first call; later calls return the same object, so its
// reference stays good.
const Loaded& ProgramRecord() {
  static const Loaded loaded = [] {
    std::vector<std::uint8_t> bytes(kManifestRecordSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = g_record[i];
    Loaded l;
    if (std::optional<UpdateManifest> m = DecodeManifestRecord(bytes)) {
      l.manifest = std::move(*m);
    } else {
      l.damaged = true;
    }
    return l;
  }();
  return loaded;
}

// Empty means that the program's own record counts. As a local static it is built on first use,
// whatever the order in which other statics are set up.
std::optional<UpdateManifest>& Override() {
  static std::optional<UpdateManifest> manifest;
  return manifest;
}

bool SameDosName(std::string_view a, std::string_view b) {
  return UpperText(a) == UpperText(b);
}

// The cast matters where char is signed: a code page byte such as 0x81 would be negative there and
// pass for a control character.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::string Characters(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " character" : " characters");
}

// Appends and reads the record body's fields.
class BodyWriter {
 public:
  void Byte(std::uint8_t b) { out.push_back(b); }
  // Low byte first on every machine: 0x1234 goes out as 34 12, and Long writes 0xB18CA8C3 as C3 A8
  // 8C B1.
  void Word(std::uint16_t w) {
    Byte(static_cast<std::uint8_t>(w));
    Byte(static_cast<std::uint8_t>(w >> 8));
  }
  void Long(std::uint32_t v) {
    Word(static_cast<std::uint16_t>(v));
    Word(static_cast<std::uint16_t>(v >> 16));
  }
  // One length byte, then the characters. Both are limited to 255 alike, so the length always
  // matches what follows.
  void String(std::string_view s) {
    Byte(static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 255)));
    out.insert(out.end(), s.begin(), s.begin() + std::min<std::size_t>(s.size(), 255));
  }
  std::vector<std::uint8_t> out;
};

// Each read fails instead of passing the end. A failed read may have moved the position already,
// so the caller must give up rather than try another field.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::uint8_t> in) : in_(in) {}
  bool Byte(std::uint8_t* b) {
    if (at_ >= in_.size()) return false;
    *b = in_[at_++];
    return true;
  }
  bool Word(std::uint16_t* w) {
    std::uint8_t lo = 0, hi = 0;
    if (!Byte(&lo) || !Byte(&hi)) return false;
    *w = static_cast<std::uint16_t>(lo | hi << 8);
    return true;
  }
  bool Long(std::uint32_t* v) {
    std::uint16_t lo = 0, hi = 0;
    if (!Word(&lo) || !Word(&hi)) return false;
    *v = lo | static_cast<std::uint32_t>(hi) << 16;
    return true;
  }
  bool String(std::string* s) {
    std::uint8_t n = 0;
    // The position never exceeds the size, so the subtraction cannot wrap; a length of 5 with 4
    // bytes left fails.
    if (!Byte(&n) || in_.size() - at_ < n) return false;
    s->assign(reinterpret_cast<const char*>(in_.data() + at_), n);
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

// The snippet key function serves as the checksum. Encoding and decoding both call this, so a
// change here makes existing described records unreadable.
std::uint32_t BodyCheck(std::span<const std::uint8_t> body) {
  return SnippetKey(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace

// An own obsolete list describes something even when it is empty: it says that this update removes
// nothing. Rows without the flag do not count.
bool UpdateManifest::Describes() const {
  return !month.empty() || !name.empty() || own_obsolete_list || !titles.empty();
}

std::span<const ObsoleteRow> FixedObsoleteList() {
  return kFixedList;
}

// A reference to the override ends with UseProgramManifest, and UseManifest changes what it shows.
const UpdateManifest& ProgramManifest() {
  if (Override()) return *Override();
  return ProgramRecord().manifest;
}

// An override hides damage in the program's record, since that record is then not used.
bool ProgramManifestDamaged() {
  return !Override() && ProgramRecord().damaged;
}

// The manifest is copied, so the caller's may go away afterwards.
void UseManifest(const UpdateManifest& manifest) {
  Override() = manifest;
}

void UseProgramManifest() {
  Override().reset();
}

std::string UpdateMonth() {
  const std::string& m = ProgramManifest().month;
  return m.empty() ? std::string(kDefaultMonth) : m;
}

std::string UpdateName() {
  const std::string& n = ProgramManifest().name;
  return n.empty() ? std::string(kDefaultUpdateName) : n;
}

PathText PayloadFileName() {
  return PathText(UpdateName() + ".DDD");
}

// An own list without rows yields an empty span, not the fixed list. The span points into the
// manifest in use and lasts no longer than it.
std::span<const ObsoleteRow> UpdateObsoleteList() {
  const UpdateManifest& m = ProgramManifest();
  if (m.own_obsolete_list) return m.obsolete;
  return FixedObsoleteList();
}

// '~' marks a part of this text, which is why MonthProblem refuses one in the month.
Text IntroFirstLine(std::string_view month) {
  return Text("This program will install the new ~KELP~ snippets for " + std::string(month) +
              ". You ");
}

// The first matching row wins; a manifest that passes ManifestProblem has at most one. No value
// means the update brings no title of its own for the topic.
std::optional<std::string> OwnTopicTitle(std::string_view topic_file) {
  for (const TitleRow& row : ProgramManifest().titles)
    if (SameDosName(row.topic_file, topic_file)) return row.title;
  return std::nullopt;
}

std::string MonthProblem(std::string_view month) {
  if (IsBlank(month)) return "the month is empty";
  if (HasControl(month) || month.find('~') != std::string_view::npos)
    return "a control character or '~' cannot stand in the introduction";
  if (month.size() > kMaxMonthLength)
    return Characters(month.size()) + "; the introduction's first line holds a month of at most " +
           std::to_string(kMaxMonthLength);
  return "";
}

// Letters must be in upper case already; nothing is folded here. A dot is refused too, since
// PayloadFileName adds the extension.
std::string UpdateNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxUpdateNameLength)
    return Characters(name.size()) + "; a DOS file name has at most 8";
  for (char c : name) {
    const bool fits = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'()-@^_`{}").find(c) != std::string_view::npos;
    if (!fits) {
      // Only printable ASCII is quoted in the message; a space, a control character or a code page
      // byte is just called a character. The test holds whether char is signed or not.
      const bool shown = c > 0x20 && c < 0x7F;
      return "it holds " + (shown ? "'" + std::string(1, c) + "'" : std::string("a character")) +
             " that no name of upper-case letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } holds";
    }
  }
  // DOS takes these names for the device whatever the extension, so NUL.DDD would not be a file.
  // The transparent comparison lets the set be searched with a string_view.
  static const std::set<std::string, std::less<>> kDevices = {
      "AUX",  "CLOCK$", "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
      "COM7", "COM8",   "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
      "LPT9"};
  if (kDevices.count(name) != 0) return "it is the name of a DOS device";
  // At most 8 characters get this far, so only the full name can match.
  if (name.find("REDEDOZI") != std::string_view::npos)
    return "it names the fallback archive, whose payload file is never erased";
  return "";
}

std::string ObsoleteRowProblem(const ObsoleteRow& row) {
  if (const TopicNameFault fault = CheckTopicName(row.topic_file); fault != TopicNameFault::kNone)
    return "the topic file '" + row.topic_file + "' " + TopicNameFaultText(fault);
  if (row.key == 0) return "the key 00000000 names no snippet";
  return "";
}

std::string TitleProblem(const TitleRow& row) {
  if (const TopicNameFault fault = CheckTopicName(row.topic_file); fault != TopicNameFault::kNone)
    return "the topic file '" + row.topic_file + "' " + TopicNameFaultText(fault);
  if (IsBlank(row.title)) return "the title is empty";
  if (HasControl(row.title)) return "the title holds a control character";
  if (row.title.size() > kMaxTitleLength)
    return "the title has " + Characters(row.title.size()) + "; an archive's title holds at most " +
           std::to_string(kMaxTitleLength);
  return "";
}

std::string ManifestProblem(const UpdateManifest& m) {
  if (!m.month.empty())
    if (std::string p = MonthProblem(m.month); !p.empty()) return "month: " + p;
  if (!m.name.empty())
    if (std::string p = UpdateNameProblem(m.name); !p.empty()) return "name: " + p;
  // Such rows would be ignored by UpdateObsoleteList, which goes by the flag, so they are refused
  // rather than dropped silently.
  if (!m.own_obsolete_list && !m.obsolete.empty()) return "obsolete rows without a list of them";
  if (m.obsolete.size() > kMaxObsoleteRows)
    return std::to_string(m.obsolete.size()) + " obsolete rows; the table holds " +
           std::to_string(kMaxObsoleteRows);
  // Names are folded to upper case before they are compared, so dos.klp and DOS.KLP with one key
  // are duplicates; one file with two keys is not.
  std::set<std::pair<std::string, std::uint32_t>> rows;
  for (const ObsoleteRow& row : m.obsolete) {
    if (std::string p = ObsoleteRowProblem(row); !p.empty()) return "obsolete row: " + p;
    if (!rows.emplace(UpperText(row.topic_file).str(), row.key).second)
      return "obsolete row: " + row.topic_file + " with its key is given twice";
  }
  // Here the file alone must be unique, as OwnTopicTitle looks a title up by nothing else.
  std::set<std::string> topics;
  for (const TitleRow& row : m.titles) {
    if (std::string p = TitleProblem(row); !p.empty()) return "title: " + p;
    if (!topics.insert(UpperText(row.topic_file).str()).second)
      return "title: " + row.topic_file + " is given two titles";
  }
  return "";
}

// The result is a whole record of kManifestRecordSize bytes, or empty when the description does
// not fit. A manifest that describes nothing gives the record as compiled, zeros behind the state
// included.
std::vector<std::uint8_t> EncodeManifestRecord(const UpdateManifest& m) {
  std::vector<std::uint8_t> record(kManifestRecordSize, 0);
  const std::array<std::uint8_t, kMarkerSize> marker = Marker();
  std::copy(marker.begin(), marker.end(), record.begin());
  record[kMarkerSize] = kRecordVersion;
  record[kMarkerSize + 1] = kStateNone;
  if (!m.Describes()) return record;
  BodyWriter w;
  w.Byte(static_cast<std::uint8_t>((m.month.empty() ? 0 : kHasMonth) |
                                   (m.name.empty() ? 0 : kHasName) |
                                   (m.own_obsolete_list ? kHasObsoleteList : 0)));
  w.String(m.month);
  w.String(m.name);
  w.Byte(static_cast<std::uint8_t>(std::min<std::size_t>(m.obsolete.size(), 255)));
  for (const ObsoleteRow& row : m.obsolete) {
    w.String(row.topic_file);
    w.Long(row.key);
  }
  if (m.titles.size() > 0xFFFF) return {};
  w.Word(static_cast<std::uint16_t>(m.titles.size()));
  for (const TitleRow& row : m.titles) {
    w.String(row.topic_file);
    w.String(row.title);
  }
  if (w.out.size() > kBodyCapacity) return {};
  record[kMarkerSize + 1] = kStateDescribed;
  // Low byte first: a body of 300 bytes is stored as 2C 01.
  record[kMarkerSize + 2] = static_cast<std::uint8_t>(w.out.size());
  record[kMarkerSize + 3] = static_cast<std::uint8_t>(w.out.size() >> 8);
  // The check covers the body only, not the zeros that fill the record behind it.
  const std::uint32_t check = BodyCheck(w.out);
  for (int i = 0; i < 4; ++i)
    record[kMarkerSize + 4 + i] = static_cast<std::uint8_t>(check >> (8 * i));
  std::copy(w.out.begin(), w.out.end(), record.begin() + kRecordHead);
  return record;
}

// The search goes on after the first record, since a second one makes the place ambiguous. A
// marker cut short by the image's end, or one with another version, is passed over.
ManifestPlace FindManifestRecord(std::span<const std::uint8_t> image) {
  const std::array<std::uint8_t, kMarkerSize> marker = Marker();
  ManifestPlace place;
  auto at = image.begin();
  for (;;) {
    at = std::search(at, image.end(), marker.begin(), marker.end());
    if (at == image.end()) return place;
    const auto offset = static_cast<std::size_t>(at - image.begin());
    // The size comes first, so that the version byte is read only inside the image.
    if (image.size() - offset >= kManifestRecordSize && image[offset + kMarkerSize] == kRecordVersion) {
      if (place.kind == ManifestPlace::kOne) {
        place.kind = ManifestPlace::kSeveral;
        return place;
      }
      place.kind = ManifestPlace::kOne;
      place.offset = offset;
    }
    ++at;
  }
}

// Layout, state, length and check are tested before a field is read, and the manifest's own rules
// after the last one. A failure at any step gives no manifest, never part of one.
std::optional<UpdateManifest> DecodeManifestRecord(std::span<const std::uint8_t> record) {
  const std::array<std::uint8_t, kMarkerSize> marker = Marker();
  // The size test must stay first: the comparison and the fixed offsets below rely on a full
  // record.
  if (record.size() != kManifestRecordSize || !std::equal(marker.begin(), marker.end(), record.begin()) ||
      record[kMarkerSize] != kRecordVersion)
    return std::nullopt;
  const std::uint8_t state = record[kMarkerSize + 1];
  // A record that says nothing is all zeros behind its state, so that a
  // damaged state never passes a described record off as one saying nothing.
  if (state == kStateNone) {
    if (std::any_of(record.begin() + kMarkerSize + 2, record.end(), [](std::uint8_t b) { return b != 0; }))
      return std::nullopt;
    return UpdateManifest{};
  }
  if (state != kStateDescribed) return std::nullopt;
  const std::size_t length = record[kMarkerSize + 2] | record[kMarkerSize + 3] << 8;
  // subspan needs a length that lies within the record, so this test has to precede it.
  if (length > kBodyCapacity) return std::nullopt;
  const std::span<const std::uint8_t> body = record.subspan(kRecordHead, length);
  std::uint32_t check = 0;
  for (int i = 0; i < 4; ++i) check |= static_cast<std::uint32_t>(record[kMarkerSize + 4 + i]) << (8 * i);
  if (BodyCheck(body) != check) return std::nullopt;
  BodyReader r(body);
  UpdateManifest m;
  std::uint8_t flags = 0, rows = 0;
  std::uint16_t titles = 0;
  if (!r.Byte(&flags) || (flags & ~(kHasMonth | kHasName | kHasObsoleteList)) != 0 ||
      !r.String(&m.month) || !r.String(&m.name) || !r.Byte(&rows))
    return std::nullopt;
  // A month bit with an empty month is refused, and so is a month without its bit; the name is
  // treated alike.
  if (((flags & kHasMonth) != 0) == m.month.empty() || ((flags & kHasName) != 0) == m.name.empty())
    return std::nullopt;
  m.own_obsolete_list = (flags & kHasObsoleteList) != 0;
  // The rows are read whatever the list bit says; ManifestProblem then refuses rows that come
  // without it.
  for (int i = 0; i < rows; ++i) {
    ObsoleteRow row;
    if (!r.String(&row.topic_file) || !r.Long(&row.key)) return std::nullopt;
    m.obsolete.push_back(std::move(row));
  }
  if (!r.Word(&titles)) return std::nullopt;
  for (int i = 0; i < titles; ++i) {
    TitleRow row;
    if (!r.String(&row.topic_file) || !r.String(&row.title)) return std::nullopt;
    m.titles.push_back(std::move(row));
  }
  // Bytes left over mean that length and fields disagree. A described record must also say
  // something: an own list of no rows passes, a body with no flags and no titles does not.
  if (!r.AtEnd() || !m.Describes() || !ManifestProblem(m).empty()) return std::nullopt;
  return m;
}

}  // namespace kelp
