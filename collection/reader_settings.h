// The reader's settings and their file READER.INI, shared with the reader
// program.
//
// The settings are program-wide; READER.INI is read at start-up and written
// at the end only when the program's own path holds "READ" (the reader
// program itself). Reading keeps the defaults for every line that makes no
// sense; a missing, unreadable or unwritable file is no error and is not
// reported.
#pragma once

#include <string_view>

#include "archive/entry_list.h"
#include "common/text.h"

namespace kelp {

struct ReaderSettings {
  SortMode sort = SortMode::kNumber;  // SORT
  Text text_ext = "PAS";              // TEXTEXT, at most 8 characters
  PathText extract_dir;               // EXTRACTDIR
  Text printer = "LPT1";              // PRINTER, at most 4 characters
  PathText kelp_dir;                  // KELPDIR
  bool kelp_adds = true;              // KELPADDS
  bool show_stats = false;            // SHOWSTATS
  bool use_pkunzip = false;           // USEPKUNZIP (read, never written)
};
// COLOR is the active colour set (collection/colour_sets.h) and 43/50 the
// screen's rows; neither is kept here.

// The program's settings.
ReaderSettings& Settings();
// The path of READER.INI: "READER.INI" (the current directory) until the
// file is looked for elsewhere.
PathText& SettingsPath();
// Built-in values and the initial settings path (start-up, tests).
void ResetReaderSettings();

// True when the program path holds "READ" in upper case, anywhere.
bool UsesReaderSettingsFile(std::string_view program_file);

// One line of READER.INI split into its key (upper case) and its value (as
// written): ';' and '[' become '{', ']' becomes '}', every '{' takes the
// text up to the first '}' (or the line's end) with it, a '}' left without
// a '{' is dropped, the line is trimmed and split at its first '='. Neither
// part is trimmed again. The line is cut to 255 characters first.
struct SettingsLine {
  Text key;
  Text value;
};
SettingsLine SplitSettingsLine(std::string_view line);

// Reads READER.INI into the settings: KELPDIR and EXTRACTDIR become the
// current directory; when the file is not in the current directory it is
// looked for next to program_file ("..Searching for KELP .." shows on the
// last screen row); when it is nowhere, FindCollectionDir proposes KELPDIR
// and nothing else changes. Otherwise the reader's defaults (CYAN colours)
// are set and every line of the file applied.
void ReadReaderSettings(std::string_view program_file);
// Writes the settings to READER.INI, next to READER.EXE wherever it is
// found when the settings path names no file (nothing when it is nowhere);
// silently nothing when the file cannot be written. The file is written new
// beside the settings file and put in its place in one step: a link under
// the name is replaced, never written through.
void WriteReaderSettings();
// With kept, WriteReaderSettings writes nothing (a run that changes
// nothing, a dry run); ResetReaderSettings ends it.
void SetReaderSettingsKept(bool kept);
// The text WriteReaderSettings writes (lines ended by CR LF).
std::string ReaderSettingsText();

}  // namespace kelp
