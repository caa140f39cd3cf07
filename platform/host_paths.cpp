/*
 * Gives host files and directories DOS paths, and does the file work around them with host calls.
 * DosPathOfFile converts the name to CP437 and passes its directory to DosPathOfDirectory, which
 * has LetterFor make that directory the root of a drive. The letters handed out are kept in one
 * table for the whole process, and one that is not held can pass to another directory later. The
 * file helpers tell failure by their return value, and several put the reason in why.
 */
#include "platform/host_paths.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace kelp::host {

namespace fs = std::filesystem;

namespace {

// The letters this adapter has mapped: which directory each holds, when it
// was last asked for, and whether it is held for the run.
struct Mapping {
  std::string dir;
  std::uint64_t used = 0;
  bool held = false;
};

// The clock counts requests, not time: LetterFor raises it on each call and stamps the mapping it
// returns, so the smallest stamp marks the letter unused for longest.
struct Letters {
  std::map<char, Mapping> by_letter;
  std::map<std::string, char> by_dir;
  std::uint64_t clock = 0;
};

Letters& Mapped() {
  static Letters letters;
  return letters;
}

// A letter for dir: the one it has, a free one, or the least recently used
// one not held; 0 when every letter is held.
char LetterFor(const std::string& dir, bool hold) {
  Letters& m = Mapped();
  ++m.clock;
  // A letter of ours whose drive was mapped anew meanwhile (a reset, another
  // mapping) is ours no longer.
  if (auto it = m.by_dir.find(dir); it != m.by_dir.end()) {
    Mapping& mapping = m.by_letter[it->second];
    const std::optional<std::string> root = dos::HostPath(PathText(std::string(1, it->second) + ":\\"));
    // Plain equality is tried first; the canonical forms also match when the same directory is
    // spelt through a symbolic link.
    if (dos::DriveMapped(static_cast<std::uint8_t>(it->second - 'A')) && root &&
        (*root == dir || Canonical(*root) == Canonical(dir))) {
      mapping.used = m.clock;
      // A hold sticks: a later request without one does not take it back.
      mapping.held = mapping.held || hold;
      return it->second;
    }
    m.by_letter.erase(it->second);
    m.by_dir.erase(it);
  }
  char letter = 0;
  // The search runs down from Z and ends at D, so A, B and C are never given out. With Z mapped
  // and Y free, the answer is Y.
  for (char l = 'Z'; l >= 'D' && letter == 0; --l) {
    if (!dos::DriveMapped(static_cast<std::uint8_t>(l - 'A'))) letter = l;
  }
  if (letter == 0) {
    std::uint64_t oldest = UINT64_MAX;
    // With stamps 3, 5 and 7 where 3 is held, the letter stamped 5 is taken. Paths given out
    // earlier on that letter name the new directory from then on, so a caller that keeps such a
    // path across other requests has to ask for a hold.
    for (const auto& [l, mapping] : m.by_letter) {
      if (!mapping.held && mapping.used < oldest) {
        oldest = mapping.used;
        letter = l;
      }
    }
    if (letter == 0) return 0;
    // This must come before the mapping is overwritten below, since the old directory's name is
    // read from it.
    m.by_dir.erase(m.by_letter[letter].dir);
  }
  dos::MapDrive(letter, dir);
  m.by_letter[letter] = Mapping{dir, m.clock, hold};
  m.by_dir[dir] = letter;
  return letter;
}

// Works on the text alone: "a/../b" becomes "b" under the current directory, symbolic links stay
// unresolved and the path need not exist. An empty result means failure.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) return std::string();
  return full.lexically_normal().string();
}

}  // namespace

Kind KindOf(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Links are followed, so a dangling link counts as missing, and so does a path whose status
  // cannot be read.
  if (ec || !fs::exists(st)) return Kind::kMissing;
  if (fs::is_regular_file(st)) return Kind::kRegular;
  if (fs::is_directory(st)) return Kind::kDirectory;
  return Kind::kOther;
}

bool IsExecutableFile(const std::string& path) {
  return KindOf(path) == Kind::kRegular && ::access(path.c_str(), X_OK) == 0;
}

bool IsSymlink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(path, ec);
}

// Unlike KindOf, this counts a dangling link as existing.
bool ExistsNoFollow(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::optional<std::string> Canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return p.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::string FileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

// A bare name such as "a.txt" gives an empty string, which DosPathOfFile allows for in its
// message.
std::string DirectoryOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The extension must be given with its dot, as ".klp", because that is how the path library
// returns it. Case is ignored, and a directory that cannot be opened gives an empty list.
std::vector<std::string> FilesWithExtension(const std::string& dir, const std::string& ext) {
  std::vector<fs::path> found;
  std::error_code ec;
  std::string upper_ext = ext;
  for (char& c : upper_ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string x = e.path().extension().string();
    for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::error_code type_ec;
    if (x == upper_ext && e.is_regular_file(type_ec)) found.push_back(e.path());
  }
  // Directory order is unspecified; sorting by name gives the same list on every run.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<std::string> files;
  for (const fs::path& p : found) files.push_back(p.string());
  return files;
}

bool MakeDirectories(const std::string& dir, std::string* why) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  if (KindOf(dir) != Kind::kDirectory) {
    *why = "is not a directory";
    return false;
  }
  return true;
}

std::optional<std::string> MakeTempDirectory(std::string* why) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelp-XXXXXX";
  // mkdtemp writes the chosen letters over the XXXXXX in place, so tmpl holds the finished name
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  return tmpl;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) {
    *why = "read error";
    return std::nullopt;
  }
  return bytes;
}

bool WriteNewFile(const std::string& path, const std::string& bytes, std::string* why) {
  // O_EXCL refuses any name already present, even a dangling link. PlaceNewFile reads the
  // resulting EEXIST as a sign to try its next name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n < 0 ? std::strerror(errno) : "short write";
      ::close(fd);
      return false;
    }
    // A write may take only part: if 4096 of 10000 bytes go out, the next round starts at 4096
    // with 5904 left.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides success too.
  if (::close(fd) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// The bytes go to a sibling file first, which keeps both names on one file system and means path
// never shows half-written contents. rename replaces an existing file in one step; link fails with
// EEXIST instead, so no separate check for the file is needed.
bool PlaceNewFile(const std::string& path, const std::string& bytes, bool replace,
                  std::string* why) {
  std::string partial;
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (WriteNewFile(partial, bytes, why)) break;
    if (errno != EEXIST) return false;
    partial.clear();
  }
  if (partial.empty()) return false;
  const int rc = replace ? ::rename(partial.c_str(), path.c_str())
                         : ::link(partial.c_str(), path.c_str());
  // Saved at once because the unlink below may change errno.
  const int error = errno;
  // After link the file has two names and the partial one must go; after a successful rename it is
  // already gone.
  if (!replace || rc != 0) ::unlink(partial.c_str());
  if (rc != 0) {
    *why = error == EEXIST ? "kept the file standing there (--force replaces it)"
                           : std::strerror(error);
    return false;
  }
  return true;
}

bool CopyModificationTime(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  // The access time is copied as well; utimensat expects it first.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::optional<std::uintmax_t> FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

bool MakeExecutableLike(const std::string& model, const std::string& path, std::string* why) {
  std::error_code ec;
  const fs::perms mode = fs::status(model, ec).permissions();
  // The model's permissions replace those of path, with execution by the owner added: a model of
  // 0644 gives 0744.
  if (!ec) fs::permissions(path, mode | fs::perms::owner_exec, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  return true;
}

std::optional<PathText> DosPathOfDirectory(const std::string& host_dir, std::string* why,
                                           bool hold) {
  const std::string full = Absolute(host_dir);
  if (full.empty() || KindOf(full) == Kind::kMissing) {
    *why = "no such directory";
    return std::nullopt;
  }
  if (KindOf(full) != Kind::kDirectory) {
    *why = "not a directory";
    return std::nullopt;
  }
  const char letter = LetterFor(full, hold);
  if (letter == 0) {
    *why = "too many directories at once: every drive letter holds one still in use";
    return std::nullopt;
  }
  return PathText(std::string(1, letter) + ":\\");
}

// The file itself need not exist, only its directory. A path that ends in a slash has no file name
// and is refused.
std::optional<PathText> DosPathOfFile(const std::string& host_path, std::string* why, bool hold) {
  const fs::path full(Absolute(host_path));
  if (full.empty() || !full.has_filename()) {
    *why = "not a file name";
    return std::nullopt;
  }
  std::optional<std::string> name = Utf8ToCp437(full.filename().string());
  // The 3 leaves room for the drive root in front of the name, as in "Z:\".
  if (!name || name->size() > kMaxPath - 3) {
    *why = "the file name cannot be written as a DOS name";
    return std::nullopt;
  }
  const std::string dir = full.parent_path().string();
  if (KindOf(dir) != Kind::kDirectory) {
    const std::string given = DirectoryOf(host_path);
    *why = "no such directory " + (given.empty() ? dir : given);
    return std::nullopt;
  }
  std::optional<PathText> drive = DosPathOfDirectory(dir, why, hold);
  if (!drive) return std::nullopt;
  return PathText(drive->view()) + *name;
}

std::string AbsolutePath(const std::string& path) {
  return Absolute(path);
}

// Takes no letter from the table, unlike DosPathOfFile. Trailing slashes are cut before the
// lookup, so "/data/in/" is asked for as "/data/in", while the root "/" stays whole.
std::optional<PathText> DosPathOnDrives(const std::string& host_path) {
  std::string host = Absolute(host_path);
  if (host.empty()) return std::nullopt;
  while (host.size() > 1 && host.ends_with('/')) host.pop_back();
  return dos::DosPathOf(host);
}

std::string Shown(const std::string& host_text) {
  return Utf8ToPrintable(host_text);
}

}  // namespace kelp::host
