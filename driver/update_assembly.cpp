#include "driver/update_assembly.h"

#include <algorithm>

#include "catalogue/entry_files.h"
#include "driver/program_image.h"
#include "platform/dos_files.h"
#include "services/file_names.h"

namespace kelp {

namespace {

// Appends count bytes of from, read from its current position, to to.
StatusCode CopyBytes(dos::File& from, dos::File& to, std::uint32_t count) {
  std::vector<std::uint8_t> buffer(1 << 16);
  while (count > 0) {
    std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size()));
    if (StatusCode rc = from.ReadExact(buffer.data(), n)) return rc;
    if (StatusCode rc = to.WriteExact(buffer.data(), n)) return rc;
    count -= n;
  }
  return kOk;
}

// Writes the image and then the payload into a fresh file in dir, flushed
// to disk; *partial receives its name.
StatusCode WriteUpdate(const std::vector<std::uint8_t>& image, const PathText& payload,
                       const PathText& dir, PathText* partial) {
  dos::File data, out;
  std::uint32_t payload_size = 0;
  if (StatusCode rc = data.Open(payload, dos::OpenMode::kRead)) return rc;
  if (StatusCode rc = data.Size(&payload_size)) return rc;
  if (StatusCode rc = CreatePartialFile(dir, &out, partial)) return rc;
  StatusCode rc = out.WriteExact(image.data(), static_cast<std::uint32_t>(image.size()));
  if (rc == kOk) rc = CopyBytes(data, out, payload_size);
  if (rc == kOk) rc = out.Flush();
  if (StatusCode closed = out.Close(); rc == kOk) rc = closed;
  return rc;
}

AssemblyFault ProgramFault(std::string message, StatusCode status = kOk) {
  return AssemblyFault{AssemblyFault::kProgram, std::move(message), status};
}

}  // namespace

StatusCode ReadProgramImage(const PathText& program, std::uint32_t size,
                            std::vector<std::uint8_t>* image) {
  dos::File prog;
  if (StatusCode rc = prog.Open(program, dos::OpenMode::kRead)) return rc;
  image->resize(size);
  return prog.ReadExact(image->data(), size);
}

std::optional<AssemblyFault> AssembleUpdate(const UpdateParts& parts) {
  // Only the program's image is taken: a payload it already carries is replaced.
  const std::uint32_t image = ImageSize(parts.program);
  if (image == 0) return ProgramFault("not a program file (no MZ or ELF header)");
  if (image > parts.program_size) return ProgramFault("the program file is cut off");

  std::vector<std::uint8_t> bytes;
  if (StatusCode rc = ReadProgramImage(parts.program, image, &bytes)) return ProgramFault("", rc);
  // The update's record in the image says what the options say; without
  // them, nothing: the program then is the August 1997 update.
  const ManifestPlace place = FindManifestRecord(bytes);
  if (place.kind == ManifestPlace::kOne) {
    const std::vector<std::uint8_t> record = EncodeManifestRecord(parts.manifest);
    std::copy(record.begin(), record.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(place.offset));
  } else if (parts.manifest.Describes()) {
    return ProgramFault(place.kind == ManifestPlace::kNone
                            ? "the program has no record for an update's month, name and obsolete "
                              "list; take a kelp-update of this version"
                            : "the program holds more than one update record; take a kelp-update "
                              "of this version");
  }

  // The new file is written beside the output and takes its name in one step.
  PathText partial;
  StatusCode rc = WriteUpdate(bytes, parts.payload, AddBackslash(JustPathname(parts.out)), &partial);
  if (rc == kOk) rc = dos::ReplaceFile(partial, parts.out);
  if (rc != kOk) {
    if (!partial.empty()) dos::DeleteFile(partial);
    return AssemblyFault{AssemblyFault::kOut, "", rc};
  }
  return std::nullopt;
}

}  // namespace kelp
