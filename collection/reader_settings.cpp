#include "collection/reader_settings.h"

#include <random>
#include <string>

#include "collection/collection_discovery.h"
#include "collection/colour_sets.h"
#include "common/strings.h"
#include "platform/dos_files.h"
#include "platform/screen_kit.h"
#include "services/paths.h"
#include "ui/text_output.h"

namespace kelp {
namespace {

ReaderSettings g_settings;
PathText g_settings_path = "READER.INI";
bool g_settings_kept = false;

constexpr std::size_t kMaxTextExt = 8;
constexpr std::size_t kMaxPrinter = 4;

bool IsYes(const Text& v) {
  return v == "YES" || v == "TRUE";
}
bool IsNo(const Text& v) {
  return v == "NO" || v == "FALSE";
}
const char* YesNo(bool on) {
  return on ? "YES" : "NO";
}

const char* SortName(SortMode mode) {
  switch (mode) {
    case SortMode::kFrom:
      return "FROM";
    case SortMode::kSubject:
      return "SUBJECT";
    case SortMode::kDate:
      return "DATE";
    case SortMode::kNumber:
      break;
  }
  return "NUMBER";
}

// A directory setting: the value when it names a directory, else the
// current directory. A value too long for a path names none.
PathText DirectorySetting(const Text& value) {
  if (value.size() <= kMaxPath && IsDirectory(value)) return PathText(value);
  return CurrentDirectory();
}

void ApplySetting(const Text& key, const Text& value) {
  ReaderSettings& s = g_settings;
  if (key == "COLOR") {
    if (auto id = ColourSetNamed(value)) ApplyColourSet(*id);
  } else if (key == "43/50") {
    if (IsYes(value) && HasScreenKit() && Kit().DisplayClass() >= kDisplayEgaMono) {
      Kit().SetTextMode(kModeColour | kFont8x8);
    }
  } else if (key == "KELPADDS") {
    if (IsNo(value)) s.kelp_adds = false;
  } else if (key == "SHOWSTATS") {
    if (IsYes(value)) s.show_stats = true;
  } else if (key == "USEPKUNZIP") {
    if (IsNo(value)) s.use_pkunzip = false;
  } else if (key == "SORT") {
    switch (value.empty() ? '\0' : value[0]) {
      case 'N':
        s.sort = SortMode::kNumber;
        break;
      case 'F':
        s.sort = SortMode::kFrom;
        break;
      case 'S':
        s.sort = SortMode::kSubject;
        break;
      case 'D':
        s.sort = SortMode::kDate;
        break;
      default:
        break;
    }
  } else if (key == "TEXTEXT") {
    if (!value.empty()) s.text_ext = value.substr(0, kMaxTextExt);
  } else if (key == "PRINTER") {
    if (!value.empty()) s.printer = value.substr(0, kMaxPrinter);
  } else if (key == "KELPDIR") {
    s.kelp_dir = DirectorySetting(value);
  } else if (key == "EXTRACTDIR") {
    s.extract_dir = DirectorySetting(value);
  }
}

// Feeds the lines of an open file to ApplySetting. A line is kept to its
// first 255 characters; LF or CR LF ends it, and a Ctrl-Z ends the file.
void ApplyLines(dos::File& file) {
  std::string line;
  auto finish_line = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const SettingsLine l = SplitSettingsLine(line);
    if (!l.key.empty()) ApplySetting(l.key, UpperCaseText(l.value));
    line.clear();
  };
  char buffer[4096];
  std::uint32_t got = 0;
  bool at_end = false;
  while (!at_end && file.Read(buffer, sizeof buffer, &got) == kOk && got > 0) {
    for (std::uint32_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == 0x1A) {
        at_end = true;
        break;
      }
      if (c == '\n') {
        finish_line();
      } else if (line.size() <= kMaxText) {
        // One character past 255 is kept so that a CR there is still dropped;
        // the rest of a longer line is skipped.
        line.push_back(c);
      }
    }
  }
  if (!line.empty()) finish_line();
}

}  // namespace

ReaderSettings& Settings() {
  return g_settings;
}

PathText& SettingsPath() {
  return g_settings_path;
}

void ResetReaderSettings() {
  g_settings = ReaderSettings{};
  g_settings_path = "READER.INI";
  g_settings_kept = false;
}

void SetReaderSettingsKept(bool kept) {
  g_settings_kept = kept;
}

bool UsesReaderSettingsFile(std::string_view program_file) {
  return program_file.find("READ") != std::string_view::npos;
}

SettingsLine SplitSettingsLine(std::string_view raw) {
  Text line(raw);
  for (char& c : line) {
    if (c == ';' || c == '[')
      c = '{';
    else if (c == ']')
      c = '}';
  }
  for (;;) {
    const std::size_t s = line.find('{');
    const std::size_t e = line.find('}');
    if (s == Text::npos && e == Text::npos) break;
    if (s == Text::npos) {
      // A '}' with no '{' left would never be deleted: the mark alone goes.
      line.erase(e, 1);
      continue;
    }
    // From the first '{', as many characters as the first '}' is far from
    // the line's start (the whole rest when there is no '}').
    line.erase(s, e == Text::npos ? line.size() : e + 1);
  }
  line = TrimText(line);
  SettingsLine out;
  const std::size_t eq = line.find('=');
  if (eq == Text::npos) {
    out.key = UpperCaseText(line);
  } else {
    out.key = UpperCaseText(line.substr(0, eq));
    out.value = line.substr(eq + 1);
  }
  return out;
}

void ReadReaderSettings(std::string_view program_file) {
  ReaderSettings& s = g_settings;
  s.kelp_dir = CurrentDirectory();
  s.extract_dir = s.kelp_dir;
  if (!FileExists(g_settings_path)) {
    if (HasScreenKit()) WriteAt(ScreenRows(), 1, 0x0F, "..Searching for KELP ..");
    g_settings_path = FullPath(JoinPath(program_file, "READER.INI"));
    if (!FileExists(g_settings_path)) {
      FindCollectionDir(s.kelp_dir);
      return;
    }
  }
  // Written back at the end to the file read, wherever the current directory is then.
  g_settings_path = FullPath(g_settings_path);
  ApplyColourSet(ColourSetId::kCyan);
  // The built-in values for everything but the two directories set above.
  const PathText kelp_dir = s.kelp_dir, extract_dir = s.extract_dir;
  s = ReaderSettings{};
  s.kelp_dir = kelp_dir;
  s.extract_dir = extract_dir;
  dos::File file;
  if (file.Open(g_settings_path, dos::OpenMode::kRead) != kOk) return;
  ApplyLines(file);
}

std::string ReaderSettingsText() {
  const ReaderSettings& s = g_settings;
  std::string out;
  auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\r\n");
  };
  const std::string_view colour = ColourSetNameOf(ActiveColourSet()[0]);
  if (!colour.empty()) line("COLOR", colour);
  line("43/50", YesNo(HasScreenKit() && ScreenRows() > 25));
  line("SORT", SortName(s.sort));
  line("TEXTEXT", s.text_ext);
  line("EXTRACTDIR", AddBackslash(s.extract_dir));
  line("PRINTER", s.printer);
  line("KELPDIR", AddBackslash(s.kelp_dir));
  line("KELPADDS", YesNo(s.kelp_adds));
  line("SHOWSTATS", YesNo(s.show_stats));
  return out;
}

void WriteReaderSettings() {
  if (g_settings_kept) return;
  if (!FileExists(g_settings_path)) {
    // Without a reader program anywhere there is no place for its
    // settings: the search over the drive writes nothing.
    const PathText reader = FindFileAnywhere("READER.EXE");
    if (reader.empty()) return;
    g_settings_path = FullPath(JoinPath(reader, "READER.INI"));
  }
  // A read-only settings file cannot be created anew, as DOS has it.
  std::uint8_t attr = 0;
  if (dos::GetAttributes(g_settings_path, &attr) == kOk && (attr & dos::kAttrReadOnly) != 0) return;
  const std::string text = ReaderSettingsText();
  // A new file of its own beside the settings file, then put in its place.
  std::random_device seed;
  dos::File file;
  PathText partial;
  StatusCode made = kFileExists;
  for (int attempt = 0; attempt < 8 && made == kFileExists; ++attempt) {
    partial = JoinPath(DirPartOf(g_settings_path), ("RI" + HexText(seed(), 6) + ".TMP").view());
    made = file.CreateNew(partial);
  }
  if (made != kOk) return;
  StatusCode e = file.WriteExact(text.data(), static_cast<std::uint32_t>(text.size()));
  const StatusCode closed = file.Close();
  if (e == kOk) e = closed;
  if (e == kOk) e = dos::ReplaceFile(partial, g_settings_path);
  if (e != kOk) dos::DeleteFile(partial);
}

}  // namespace kelp
