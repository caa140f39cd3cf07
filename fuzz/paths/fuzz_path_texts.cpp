// The path and file-name text routines on arbitrary bytes: every result
// keeps its limit, FindBytes reports only real matches, and FullPath gives
// an absolute upper-case path without "." or ".." components.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/file_names.h"
#include "services/paths.h"

namespace {

// libFuzzer reports the abort as a crash and keeps the input; unlike assert, this stays active
// under NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckFullPath(std::string_view p) {
  kelp::PathText full = kelp::FullPath(p);
  Check(full.size() <= kelp::kMaxPath);
  // The shortest accepted result is a bare root such as "C:\", three characters.
  Check(full.size() >= 3 && full[1] == ':' && full[2] == '\\');
  for (char c : full) Check(c < 'a' || c > 'z');
  // Components "." and ".." are resolved (a cut at 79 may end in a dot).
  std::string_view v = full.view();
  if (full.size() < kelp::kMaxPath) {
    Check(v.find("\\.\\") == std::string_view::npos);
    Check(v.find("\\..\\") == std::string_view::npos);
    Check(!v.ends_with("\\.") && !v.ends_with("\\.."));
    Check(v.find("\\\\") == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\0');
  std::string_view a = all.substr(0, cut);
  // Splits at the first zero byte: "A.TXT", 0, "BAK" gives a = "A.TXT" and b = "BAK". Without one
  // b must be empty explicitly, because npos + 1 wraps to 0 and would select the whole input.
  std::string_view b = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);

  std::size_t dot = 0;
  bool has = kelp::HasExtension(a, &dot);
  // dot counts from 1: in "A.TXT" it is 2 and the '.' is a[1].
  Check(!has || (dot >= 1 && dot <= a.size() && a[dot - 1] == '.'));
  Check(kelp::DefaultExtension(a, b).size() <= kelp::kMaxText);
  Check(kelp::ForceExtension(a, b).size() <= kelp::kMaxText);
  Check(kelp::JustFilename(a).size() <= kelp::kMaxText);
  Check(kelp::JustPathname(a).size() <= a.size());
  Check(kelp::AddBackslash(a).size() <= kelp::kMaxText);
  Check(kelp::PadWith(a, '.', b.empty() ? 0 : static_cast<std::uint8_t>(b[0])).size() <=
        kelp::kMaxText);
  Check(kelp::UpperText(a).size() == std::min(a.size(), kelp::kMaxText));

  std::size_t at = kelp::FindBytes(a.data(), a.size(), b.data(), b.size());
  if (at != kelp::kBytesNotFound) {
    Check(!b.empty() && at + b.size() <= a.size());
    Check(std::memcmp(a.data() + at, b.data(), b.size()) == 0);
    // The searched part stops one byte short of the match's end, so a hit there would be an
    // earlier match. For "AB" in "XABAB", at is 1 and only "XA" is searched.
    Check(a.substr(0, at + b.size() - 1).find(b) == std::string_view::npos);
  } else if (!b.empty() && a.size() <= 0xFFFF) {
    // A miss is compared with the library's search only up to 65535 bytes; a longer text may
    // report none.
    Check(a.find(b) == std::string_view::npos);
  }

  kelp::PathText dir;
  kelp::Text name, ext;
  kelp::SplitPath(a, &dir, &name, &ext);
  Check(dir.size() <= 67 && name.size() <= 8 && ext.size() <= 4);
  Check(kelp::StripTrailingBackslash(a).size() <= kelp::kMaxPath);
  kelp::PathText path(a), last;
  kelp::SplitDirFile(&path, &last);
  Check(path.size() + last.size() <= kelp::kMaxPath + 1);
  CheckFullPath(a);
  return 0;
}
