/*
 * Writes a snippet's bytes to a file and reports the outcome as a message for the user.
 * SaveSnippet checks the directory and what already stands under the name, then takes one of two
 * ways: a new name is written directly, an existing file is replaced through a temporary one. Both
 * go through WriteNew, which never writes over an existing file.
 */
#include "reader/snippet_save.h"

#include "collection/status_text.h"
#include "common/strings.h"
#include "platform/dos_files.h"
#include "services/paths.h"

namespace kelp {
namespace {

StatusCode WriteNew(const PathText& path, std::span<const std::uint8_t> bytes) {
  dos::File f;
  StatusCode s = f.CreateNew(path);
  // Returning here matters: the file that made CreateNew fail belongs to someone else and must not
  // reach the DeleteFile below.
  if (s != kOk) return s;
  s = f.WriteExact(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // An error on closing counts as a failed write, but does not hide an earlier one. A file that is
  // not complete is deleted.
  const StatusCode closed = f.Close();
  if (s == kOk) s = closed;
  if (s != kOk) dos::DeleteFile(path);
  return s;
}

Text Failure(StatusCode s) {
  return TrimTrailing(StatusText(s));
}

}  // namespace

PathText SaveName(const EntryHeader& header, std::string_view ext) {
  PathText name = NameExtOf(header.Name().view());
  if (ext.empty()) return name;
  const std::size_t dot = name.rfind('.');
  // Only the last dot counts. With ext "TXT", "SORT.PAS" becomes "SORT.TXT", "SORT" gets the
  // extension added, and ".PAS", which has no base, becomes "SNIPPET.TXT".
  PathText base = dot == PathText::npos ? name : name.substr(0, dot);
  if (base.empty()) base = "SNIPPET";
  return PathText(base.view()) + "." + PathText(ext);
}

SaveOutcome SaveSnippet(const PathText& dir, const PathText& name,
                        std::span<const std::uint8_t> bytes,
                        const std::function<bool(const PathText& path)>& ask_replace) {
  SaveOutcome out;
  out.path = JoinPath(dir.view(), name.view());
  if (IsBlank(dir.view()) || !DirExists(dir.view())) {
    out.message = "No such directory: " + dir;
    return out;
  }
  dos::SearchRec rec;
  const bool exists =
      dos::FindFirst(out.path, dos::kAttrAnyFile & ~dos::kAttrVolumeLabel, &rec) == kOk;
  if (exists) {
    // The link test comes before the directory test, so a link is reported as one whatever its
    // attributes say.
    if (rec.host_link) {
      out.message = out.path + " is a link: nothing is written";
      return out;
    }
    if (rec.attr & dos::kAttrDirectory) {
      out.message = out.path + " is a directory: nothing is written";
      return out;
    }
    // Without a function to ask, the answer is no.
    if (!ask_replace || !ask_replace(out.path)) {
      out.message = "Not saved: " + out.path + " is kept";
      return out;
    }
    // The new text under a name of its own first, then in the old one's place.
    PathText temp;
    // Starting from kFileExists lets the loop begin. Only a name already taken leads to the next
    // number; any other error, or success, ends it. If all 100 names are taken, the status stays
    // kFileExists and nothing is replaced.
    StatusCode s = kFileExists;
    for (int n = 0; n < 100 && s == kFileExists; ++n) {
      temp = JoinPath(dir.view(), ("KELPRD" + NumberText(n, 2, true) + ".$$$").view());
      s = WriteNew(temp, bytes);
    }
    if (s == kOk) {
      s = dos::ReplaceFile(temp, out.path);
      if (s != kOk) dos::DeleteFile(temp);
    }
    if (s != kOk) {
      out.message = "Not saved: " + Failure(s);
      return out;
    }
  } else {
    // A file created under the name since FindFirst makes CreateNew fail, so it is kept and the
    // user is told.
    const StatusCode s = WriteNew(out.path, bytes);
    if (s == kFileExists) {
      out.message = "Not saved: " + out.path + " appeared meanwhile";
      return out;
    }
    if (s != kOk) {
      out.message = "Not saved: " + Failure(s);
      return out;
    }
  }
  out.saved = true;
  out.message = "Saved as " + out.path;
  return out;
}

}  // namespace kelp
