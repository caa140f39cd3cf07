#include "write_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_add.h"
#include "archive/archive_delete.h"
#include "archive/archive_rewrite.h"
#include "archive/entry_list.h"
#include "archive/file_masks.h"
#include "driver/topic_name.h"
#include "catalogue/entry_text.h"
#include "platform/cp437.h"
#include "platform/host_paths.h"
#include "platform/dos_file_facts.h"
#include "platform/dos_writer_lock.h"
#include "services/file_names.h"
#include "tool_support.h"

namespace kelp::tool {

namespace {

// A text of the command line for a header field, in code page 437; empty
// after a usage error when it cannot be written so or exceeds the capacity.
std::optional<std::string> FieldText(const std::string& command, const std::string& what,
                                     const std::string& utf8, std::size_t capacity) {
  std::optional<std::string> text = Utf8ToCp437(utf8);
  if (!text) {
    UsageFail(command, what, "the text cannot be written in code page 437");
    return std::nullopt;
  }
  if (text->size() > capacity) {
    UsageFail(command, what,
              "the text has " + std::to_string(text->size()) + " characters; at most " +
                  std::to_string(capacity) + " fit");
    return std::nullopt;
  }
  return text;
}

// An option of add for a catalogue field; empty text when not given.
std::optional<std::string> FieldOption(const Parsed& p, const std::string& option,
                                       std::size_t capacity) {
  return p.Has(option) ? FieldText("add", option, p.Value(option), capacity) : std::string();
}

// The archive a write command changes, found as every command finds it
// (ArchivePath). One reached through a symbolic link is the file the link
// points to, so that its directory is the one mapped and locked, and the
// link stays; *host_path, as shown, stays the name the user gave.
std::optional<PathText> WriteArchivePath(std::string* host_path) {
  if (!host::IsSymlink(*host_path)) return ArchivePath(host_path, true);
  // Each link on the way is followed only where another user cannot have planted it.
  std::string target, why;
  if (dos::FinalHostPath(*host_path, &target, &why) != kOk) {
    Fail(*host_path, why.empty() ? "the symbolic link points to no file" : why);
    return std::nullopt;
  }
  return ArchivePath(&target, true);
}

// Takes the writers' lock of the archive's directory for the whole command:
// a second writer of the archive, or of one whose temporary names are the
// same, waits here and says so.
bool LockForWriting(dos::WriterLock& lock, const PathText& path, const std::string& host_path) {
  StatusCode e = lock.Acquire(path, [&] {
    std::fprintf(stderr, "kelp-archive: %s: waiting for another writer to finish\n",
                 host_path.c_str());
  });
  if (e != kOk) {
    FailStatus(host_path, e);
    return false;
  }
  return true;
}

// Checks that the rewrite may use the temporary names beside the archive;
// false, with the file that stands in the way named, when it may not.
bool TemporaryNamesFree(const PathText& path, const std::string& host_path) {
  PathText foreign;
  if (CheckTemporaryNames(path, &foreign) == kOk) return true;
  if (foreign == path) {
    Fail(host_path,
         "the name ends in .)1( or .)2(, the names a rewrite works under; rename the archive "
         "first");
  } else {
    const std::string beside = host::Join(host::DirectoryOf(host_path), Utf8(JustFilename(foreign)));
    Fail(host_path, beside +
                        " is in the way: a rewrite works under that name and the file is not a "
                        "leftover of one; move or remove it first");
  }
  return false;
}

// Opens the archive for a change. An archive without entries (the
// terminator, and its header) holds no method ID; it is opened as empty.
bool OpenForWriting(const PathText& path, const std::string& host_path) {
  if (!RegularFileOrMissing(host_path)) return false;
  if (!TemporaryNamesFree(path, host_path)) return false;
  OpenArchive(path);
  if (OpenedEmptyArchive()) {
    Archive().just_created = true;  // nothing to walk
    return true;
  }
  if (ArchiveStatus() != kOk) {
    FailStatus(host_path, ArchiveStatus());
    CloseArchive();
    return false;
  }
  // A rewrite starts the new archive with the first entry: whatever lies
  // before it (a damaged first header, often) would be gone for good.
  if (std::uint32_t leading = Archive().first_entry_offset; leading > 0) {
    Fail(host_path, BytesText(leading) +
                        " before the first entry would be lost; the archive is damaged at its "
                        "start (see kelp-archive test)");
    CloseArchive();
    return false;
  }
  return true;
}

// The archive header of the open archive, with the defaults when it has none.
ArchiveHeader CurrentHeader() {
  ArchiveHeader header;
  StatusCode keep = ArchiveStatus();
  ReadArchiveHeader(header);
  ArchiveStatus() = keep;
  return header;
}

// Rewrites the open archive with every entry copied and the given header.
void RewriteWithHeader(const ArchiveHeader& header) {
  SetRewriteTrailer(header);
  if (!BeginRewrite()) return;
  if (!Archive().just_created) {
    Archive().read_position = Archive().first_entry_offset;
    EntryHeader h;
    std::uint32_t data = 0;
    ChainReader chain;
    while (ArchiveStatus() == kOk && chain.Next(h, data)) CopyEntry(h, data);
  }
  if (ArchiveStatus() == kOk) {
    CommitRewrite();
  } else {
    AbortRewrite();
  }
}

int CountEntries(const PathText& path) {
  OpenArchive(path, dos::OpenMode::kRead);
  std::uint32_t count = 0;
  if (ArchiveStatus() == kOk) FindArchiveEnd(&count);
  CloseArchive();
  return static_cast<int>(count);
}

// One file to add: where it is, the entry name it gets, its DOS path (of a
// staged copy, for a file converted by --text or named by --name).
struct SourceFile {
  std::string host;
  std::string name;  // code page 437, upper case as the entry will be named
  PathText dos;
};

// The entry name a file name gives ("README" is the entry "README."), upper
// case; empty when it is no DOS name.
std::optional<std::string> EntryNameOf(const std::string& cp437) {
  if (cp437.empty() || cp437.size() > static_cast<std::size_t>(kMaxEntryNameLength))
    return std::nullopt;
  SplitName parts = SplitPath(cp437);
  if (parts.name.size() + parts.extension.size() != cp437.size() || parts.name.empty() ||
      parts.name.size() > 8 || parts.extension.size() > 4 ||
      cp437.find_first_of("*? \\/:") != std::string::npos)
    return std::nullopt;
  return UpperText(cp437).str() + (parts.extension.empty() ? "." : "");
}

// Staged copies of files an add converts or renames, removed when done.
class Staging {
 public:
  ~Staging() {
    if (!dir_.empty()) host::RemoveTree(dir_);
  }
  // Writes bytes as the next staged file, with the time of the source; its
  // DOS path, or empty with a message.
  std::optional<PathText> Stage(const std::string& source, const std::string& bytes) {
    std::string why;
    if (dir_.empty()) {
      std::optional<std::string> made = host::MakeTempDirectory(&why);
      if (!made) {
        Fail(source, "no room to stage the file: " + why);
        return std::nullopt;
      }
      dir_ = *made;
    }
    const std::string path = host::Join(dir_, "S" + std::to_string(++count_) + ".TMP");
    if (!host::WriteNewFile(path, bytes, &why)) {
      Fail(source, "cannot stage the file: " + why);
      return std::nullopt;
    }
    host::CopyModificationTime(source, path);
    return DosFilePath(path, true);
  }

 private:
  std::string dir_;
  int count_ = 0;
};

// True when the open archive with the files added (a file replaces the entry
// of its name) holds no more entries than an archive header counts; else
// says so, or why the archive cannot be walked.
bool FitsEntryCount(const std::vector<SourceFile>& files, const std::string& archive_host,
                    std::map<std::string, EntryHeader>* held_headers) {
  if (Archive().just_created) return true;
  EntryList held;
  ScanOpenArchive(held);
  if (ArchiveStatus() != kOk && ArchiveStatus() != kNoMatchingEntries) {
    FailStatus(archive_host, ArchiveStatus());
    return false;
  }
  ArchiveStatus() = kOk;
  std::set<std::string> names;
  std::size_t total = 0;
  for (const EntryNode* n = held.first; n != nullptr; n = n->next, ++total) {
    names.insert(n->header.Name().str());
    held_headers->emplace(n->header.Name().str(), n->header);
  }
  for (const SourceFile& f : files) total += names.contains(f.name) ? 0 : 1;
  if (total <= kMaxArchiveEntries) return true;
  Fail(archive_host, "the archive would hold " + std::to_string(total) +
                         " entries; an archive header counts at most 65535");
  return false;
}

}  // namespace

int RunCreate(const Parsed& p) {
  std::string host = p.operands[0];
  std::optional<std::string> title = std::string("UNTITLED");
  if (p.Has("--title")) title = FieldText("create", "--title", p.Value("--title"), kTitleCapacity);
  if (!title) return cli::kUsageExit;
  std::optional<PathText> path = DosFilePath(host);
  if (!path) return 1;
  host = CreatedHostName(host, *path);  // a name without extension gets ".LZH"
  ResetArchiveUnit();
  dos::WriterLock lock;
  if (!LockForWriting(lock, *path, host)) return 1;
  if (!TemporaryNamesFree(*path, host)) return 1;
  CreateArchive(*path);
  if (ArchiveStatus() == kArchiveExists) return Fail(host, "the file exists already");
  if (ArchiveStatus() != kOk) return FailStatus(host, ArchiveStatus());
  ArchiveHeader header;
  header.SetBanner(kArchiveBanner);
  header.SetTitle(*title);
  RewriteWithHeader(header);
  if (ArchiveStatus() != kOk) {
    StatusCode failed = ArchiveStatus();
    dos::DeleteFile(Archive().archive_name);  // the empty file CreateArchive made
    return FailStatus(host, failed);
  }
  std::printf("created %s\n", host.c_str());
  return 0;
}

int RunAdd(const Parsed& p) {
  // Files are packed on this many threads; the cores available by default.
  unsigned jobs = 1;
  if (!JobsOption("add", p, &jobs)) return cli::kUsageExit;
  std::optional<std::string> topic = FieldOption(p, "--topic", kTopicFileCapacity);
  std::optional<std::string> subject = FieldOption(p, "--subject", kSubjectCapacity);
  std::optional<std::string> author = FieldOption(p, "--author", kAuthorCapacity);
  std::optional<std::string> keywords = FieldOption(p, "--keywords", kKeywordsCapacity);
  if (!topic || !subject || !author || !keywords) return cli::kUsageExit;
  // A topic given names the topic archive an update installs the entry into.
  if (!topic->empty()) {
    if (const TopicNameFault fault = CheckTopicName(*topic); fault != TopicNameFault::kNone)
      return UsageFail("add", "--topic",
                       "the topic file '" + Utf8(*topic) + "' " + TopicNameFaultText(fault));
  }
  // Keyed by the text unless a key is given: an update tells snippets apart by their keys.
  bool auto_key = true;
  std::uint32_t key = 0;
  if (auto it = p.options.find("--key"); it != p.options.end()) {
    if (it->second != "auto") {
      auto_key = false;
      const std::string& hex = it->second;
      bool ok = !hex.empty() && hex.size() <= 8;
      for (char c : hex) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
      if (!ok) return UsageFail("add", "--key", "give up to 8 hexadecimal digits or auto");
      key = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    }
  }

  std::string archive_host = p.operands[0];
  ResetArchiveUnit();
  std::optional<PathText> archive = WriteArchivePath(&archive_host);
  if (!archive) return 1;

  const bool as_text = p.Has("--text");
  std::optional<std::string> given_name;
  if (p.Has("--name")) {
    if (p.operands.size() != 2) return UsageFail("add", "--name", "names one FILE only");
    std::optional<std::string> cp437 = Utf8ToCp437(p.Value("--name"));
    if (cp437) given_name = EntryNameOf(*cp437);
    if (!given_name)
      return UsageFail("add", "--name",
                       "'" + p.Value("--name") + "' is no entry name (at most 8 characters, a "
                       "dot and 3 more)");
  }

  // The files: as they are, or staged as converted (--text) or renamed (--name).
  Staging staging;
  std::vector<SourceFile> files;
  std::vector<FileToAdd> named;
  for (std::size_t i = 1; i < p.operands.size(); ++i) {
    const std::string& host = p.operands[i];
    switch (host::KindOf(host)) {
      case host::Kind::kDirectory:
        return Fail(host, "is a directory");
      case host::Kind::kMissing:
        return Fail(host, "no such file");
      case host::Kind::kOther:
        return Fail(host, "not a regular file");
      case host::Kind::kRegular:
        break;
    }
    if (host::SameFile(host, archive_host)) return Fail(host, "is the archive itself");
    std::optional<std::string> own = Utf8ToCp437(host::FileNameOf(host));
    std::optional<std::string> name = given_name;
    if (!name) {
      if (own) name = EntryNameOf(*own);
      if (!name)
        return Fail(host, "not a DOS file name (at most 8 characters, a dot and 3 more); "
                          "--name gives the entry one");
    }
    SourceFile f{host, *name, PathText()};
    for (const SourceFile& other : files)
      if (other.name == f.name) return Fail(host, "a second file named " + Utf8(f.name));
    if (as_text) {
      std::string why;
      std::optional<std::string> utf8 = host::ReadWholeFile(host, &why);
      if (!utf8) return Fail(host, why);
      std::size_t bad_line = 0;
      std::optional<std::string> stored = StoredText(*utf8, &bad_line);
      if (!stored) {
        return Fail(host + ":" + std::to_string(bad_line),
                    "a character that code page 437 lacks, or no UTF-8; nothing was added");
      }
      std::optional<PathText> staged = staging.Stage(host, *stored);
      if (!staged) return 1;
      f.dos = *staged;
    } else if (std::string why; !own || !host::DosPathOfFile(host, &why, true)) {
      // A host name the DOS layer cannot reach as it stands is staged as a copy.
      std::optional<std::string> bytes = host::ReadWholeFile(host, &why);
      if (!bytes) return Fail(host, why);
      std::optional<PathText> staged = staging.Stage(host, *bytes);
      if (!staged) return 1;
      f.dos = *staged;
    } else {
      std::optional<PathText> dos = DosFilePath(host, true);
      if (!dos) return 1;
      // A name without an extension is the file README and the entry "README.".
      f.dos = *dos;
      if (SplitPath(*own).extension.empty()) f.dos = PathText(f.dos.view()) + ".";
    }
    named.push_back(FileToAdd{f.dos, PathText(f.name)});
    files.push_back(f);
  }

  dos::WriterLock lock;
  if (!LockForWriting(lock, *archive, archive_host)) return 1;
  // The archive as every command finds it: in any case, or as NAME.LZH.
  const bool existed = FileExists(*archive);
  // The entries a file replaces keep their catalogue fields unless new ones are given.
  std::map<std::string, EntryHeader> held_headers;
  if (existed) {
    if (!OpenForWriting(*archive, archive_host)) return 1;
    if (!FitsEntryCount(files, archive_host, &held_headers)) {
      CloseArchive();
      return 1;
    }
  } else {
    archive_host = CreatedHostName(archive_host, *archive);
    if (!TemporaryNamesFree(*archive, archive_host)) return 1;
    CreateArchive(*archive);
    if (ArchiveStatus() != kOk) return FailStatus(archive_host, ArchiveStatus());
    *archive = Archive().archive_name;
  }
  SetRewriteTrailer(CurrentHeader());
  SetArchiveOption(kStripDirectories);
  SetHeaderFiller([&](EntryHeader& h) {
    const SourceFile* file = nullptr;
    for (const SourceFile& f : files)
      if (h.Name() == f.name) file = &f;
    // The key of the bytes packed, never of a second reading of the file.
    std::uint32_t entry_key = auto_key ? AddedFileKey() : key;
    std::uint8_t attr = dos::kAttrArchive;
    if (file != nullptr) dos::GetAttributes(file->dos, &attr);
    h.SetAttribute(attr);
    h.SetEntryKey(entry_key);
    const auto old = held_headers.find(h.Name().str());
    const EntryHeader* before = old == held_headers.end() ? nullptr : &old->second;
    h.SetTopicFile(before && !p.Has("--topic") ? std::string(before->TopicFile()) : *topic);
    h.SetSubject(before && !p.Has("--subject") ? std::string(before->Subject()) : *subject);
    h.SetAuthor(before && !p.Has("--author") ? std::string(before->Author()) : *author);
    h.SetKeywords(before && !p.Has("--keywords") ? std::string(before->Keywords()) : *keywords);
  });
  // Exactly the files given, each under the host name given.
  SetPackingJobs(jobs);
  AddNamedFiles(named);
  StatusCode status = ArchiveStatus();
  SetPackingJobs(1);
  ClearHeaderFiller();
  if (status != kOk) {
    if (!existed) dos::DeleteFile(*archive);  // the empty file CreateArchive made
    std::string culprit = archive_host;
    for (const SourceFile& f : files)
      if (f.dos == AddedFileName()) culprit = f.host;
    if (status == kSourceTooLarge)
      return Fail(culprit, "the file is 4 GiB or larger; an entry holds less than 4 GiB");
    if (status == kSourceChanged)
      return Fail(culprit, "the file changed while it was being added; nothing was added");
    return FailStatus(archive_host, status);
  }
  std::string replaced;
  for (const SourceFile& f : files)
    if (held_headers.contains(f.name)) replaced += (replaced.empty() ? "" : ", ") + Utf8(f.name);
  if (!replaced.empty()) replaced = " (replaced " + replaced + ")";
  std::printf("added %zu file%s%s; %s holds %s\n", files.size(), files.size() == 1 ? "" : "s",
              replaced.c_str(), Shown(archive_host).c_str(),
              EntriesText(CountEntries(*archive)).c_str());
  return 0;
}

int RunDelete(const Parsed& p) {
  std::string archive_host = p.operands[0];
  ResetArchiveUnit();
  std::optional<PathText> archive = WriteArchivePath(&archive_host);
  if (!archive) return 1;
  FileMaskList masks;
  std::vector<FileMaskList> each(p.operands.size() - 1);
  for (std::size_t i = 1; i < p.operands.size(); ++i) {
    std::optional<std::string> name = Utf8ToCp437(p.operands[i]);
    if (!name || name->empty()) return Fail(p.operands[i], "not an entry name");
    std::optional<std::string> spec = EntryMask(*name, p.operands[i]);
    if (!spec) return 1;
    if (!AddFileMask(*spec, masks) || !AddFileMask(*spec, each[i - 1]))
      return FailStatus(p.operands[i], kNotEnoughMemory);
  }
  dos::WriterLock lock;
  if (!LockForWriting(lock, *archive, archive_host)) return 1;
  if (!OpenForWriting(*archive, archive_host)) return 1;
  // Every name must match an entry: nothing is deleted otherwise.
  if (Archive().just_created) {
    CloseArchive();
    return Fail(p.operands[1], "no such entry");
  }
  {
    for (std::size_t i = 0; i < each.size(); ++i) {
      EntryList matches;
      matches.name_filter = &each[i];
      ScanOpenArchive(matches);
      if (ArchiveStatus() == kNoMatchingEntries) {
        CloseArchive();
        return Fail(p.operands[i + 1], "no such entry");
      }
      if (ArchiveStatus() != kOk) {
        StatusCode failed = ArchiveStatus();
        CloseArchive();
        return FailStatus(archive_host, failed);
      }
    }
  }
  SetRewriteTrailer(CurrentHeader());
  DeleteEntries(masks);
  if (ArchiveStatus() != kOk) {
    StatusCode failed = ArchiveStatus();
    CloseArchive();
    return FailStatus(archive_host, failed);
  }
  std::printf("%s holds %s\n", archive_host.c_str(), EntriesText(CountEntries(*archive)).c_str());
  return 0;
}

int RunTitle(const Parsed& p) {
  std::string archive_host = p.operands[0];
  ResetArchiveUnit();
  if (p.operands.size() == 1) {
    // Showing the title reads the archive as the read commands do.
    if (!OpenForReading(&archive_host)) return 1;
    ArchiveHeader header = CurrentHeader();
    CloseArchive();
    std::printf("%s\n", Utf8(header.Title()).c_str());
    return 0;
  }
  std::optional<PathText> archive = WriteArchivePath(&archive_host);
  if (!archive) return 1;
  dos::WriterLock lock;
  if (!LockForWriting(lock, *archive, archive_host)) return 1;
  if (!OpenForWriting(*archive, archive_host)) return 1;
  ArchiveHeader header = CurrentHeader();
  std::optional<std::string> title = FieldText("title", "title", p.operands[1], kTitleCapacity);
  if (!title) {
    CloseArchive();
    return cli::kUsageExit;
  }
  header.SetTitle(*title);
  RewriteWithHeader(header);
  if (ArchiveStatus() != kOk) return FailStatus(archive_host, ArchiveStatus());
  return 0;
}

}  // namespace kelp::tool
