// Status values: DOS error numbers, run-time input/output numbers and the
// archive layer's own codes, shared by every subsystem.
#pragma once

#include <cstdint>

namespace kelp {

using StatusCode = std::uint16_t;

inline constexpr StatusCode kOk = 0;
// DOS error numbers.
inline constexpr StatusCode kFileNotFound = 2;
inline constexpr StatusCode kPathNotFound = 3;
inline constexpr StatusCode kTooManyOpenFiles = 4;
inline constexpr StatusCode kAccessDenied = 5;
inline constexpr StatusCode kInvalidHandle = 6;
inline constexpr StatusCode kNotEnoughMemory = 8;
inline constexpr StatusCode kInvalidDrive = 15;
inline constexpr StatusCode kNotSameDevice = 17;
inline constexpr StatusCode kNoMoreFiles = 18;
inline constexpr StatusCode kWriteProtected = 19;
inline constexpr StatusCode kReadFault = 30;
inline constexpr StatusCode kGeneralFailure = 31;
inline constexpr StatusCode kSharingViolation = 32;
inline constexpr StatusCode kFileExists = 80;
inline constexpr StatusCode kCannotMakeDirectory = 82;
inline constexpr StatusCode kInvalidParameter = 87;
inline constexpr StatusCode kDiskFull = 98;
// Run-time input/output numbers.
inline constexpr StatusCode kReadBeyondEnd = 100;   // a read returned fewer bytes than asked
inline constexpr StatusCode kDiskWriteError = 101;  // a write wrote fewer bytes than asked
inline constexpr StatusCode kFileNotAssigned = 102;
inline constexpr StatusCode kFileNotOpen = 103;
inline constexpr StatusCode kDriveNotReady = 152;
// Archive layer codes.
inline constexpr StatusCode kArchiveExists = 9963;
inline constexpr StatusCode kBadArchiveHeader = 9964;
inline constexpr StatusCode kNotAnArchive = 9965;
inline constexpr StatusCode kNoFileMasks = 9967;
inline constexpr StatusCode kNoMatchingEntries = 19906;
inline constexpr StatusCode kUnknownMethod = 19960;
inline constexpr StatusCode kBadDataCrc = 19962;

}  // namespace kelp
