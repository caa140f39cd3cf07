#include "platform/extended_error.h"

namespace kelp {
namespace {

// Per thread, as errno is: a worker's failures are its own.
thread_local ExtendedError g_last;

}  // namespace

void RecordFailedOperation(StatusCode code, HostOperation kind, int host_error) {
  if (code == 0) return;
  g_last.code = code;
  g_last.host_error = host_error;
  switch (kind) {
    case HostOperation::kFile:
      g_last.locus = kLocusBlockDevice;
      break;
    case HostOperation::kMemory:
      g_last.locus = kLocusMemory;
      break;
    case HostOperation::kOther:
      g_last.locus = kLocusUnspecified;
      break;
  }
}

ExtendedError ExtendedErrorInfo() {
  return g_last;
}

void ClearExtendedError() {
  g_last = ExtendedError{};
}

}  // namespace kelp
