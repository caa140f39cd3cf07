// DOS error numbers of host errno values, and DOS packed time stamps of host
// times and back. Each translated error is recorded as the last failed call.
#include <cerrno>
#include <ctime>

#include "common/dos_time.h"
#include "platform/dos_files_internal.h"
#include "platform/extended_error.h"

namespace kelp::dos::detail {

namespace {

StatusCode DosErrorOf(int e) {
  switch (e) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ENOSPC:
    case EDQUOT:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EXDEV:
      return kNotSameDevice;
    case EEXIST:
      return kFileExists;
    case EINVAL:
    case EOVERFLOW:
      return kInvalidParameter;
    case EIO:
      return kReadFault;
    default:
      return kGeneralFailure;
  }
}

}  // namespace

// Every host error that reaches a caller passes here: it becomes the
// system's last failed call.
StatusCode FromErrno(int e) {
  const StatusCode code = DosErrorOf(e);
  RecordFailedOperation(code, HostOperation::kFile, e);
  return code;
}

StatusCode LastError() {
  return FromErrno(errno);
}

std::uint32_t DosTimeOf(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return (1u << 5 | 1u) << 16;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00, the first DOS time
  if (year > 2107) {
    return ((127u << 9) | (12u << 5) | 31u) << 16 | (23u << 11) | (59u << 5) | 29u;
  }
  std::uint32_t date =
      static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  std::uint32_t time =
      static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

bool HostTimeOf(std::uint32_t dos_time, time_t* out) {
  if (!ValidDosTime(dos_time)) return false;
  std::uint32_t date = dos_time >> 16, time = dos_time & 0xFFFF;
  struct tm tm {};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  *out = mktime(&tm);
  return *out != static_cast<time_t>(-1);
}

}  // namespace kelp::dos::detail
