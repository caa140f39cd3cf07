// The system's account of its last failed call, as the DOS extended-error
// service gives it: the DOS error number and the locus of the failure.
// The host layer records each failed file, directory or memory operation
// here, for the thread that called it; nothing else changes it.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace kelp {

// The DOS version this host reports (extended errors exist from 3.0 on).
inline constexpr int kHostDosMajorVersion = 5;

// Loci of a failure.
inline constexpr std::uint8_t kLocusUnspecified = 1;
inline constexpr std::uint8_t kLocusBlockDevice = 2;
inline constexpr std::uint8_t kLocusNetwork = 3;
inline constexpr std::uint8_t kLocusSerialDevice = 4;
inline constexpr std::uint8_t kLocusMemory = 5;

// Kinds of host operation, which decide the locus.
enum class HostOperation : std::uint8_t { kFile, kMemory, kOther };

struct ExtendedError {
  StatusCode code = 0;     // 0: no call has failed yet
  std::uint8_t locus = 0;  // one of the loci above when code is not 0
  int host_error = 0;      // the host's errno behind code; 0 when the host gave none
};

// Records a failed operation (code 0 is ignored: nothing failed), with the
// host's errno when the code came from one.
void RecordFailedOperation(StatusCode code, HostOperation kind, int host_error = 0);
// The last recorded failure; code 0 when none was recorded.
ExtendedError ExtendedErrorInfo();
// Forgets the last failure (tests).
void ClearExtendedError();

}  // namespace kelp
