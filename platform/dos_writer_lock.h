// The writers' lock of a directory: every rewrite of an archive holds it from
// its start to its commit or abort, so that two writers never rewrite the
// same archive at once, nor two archives whose temporary names coincide
// (B.KLP and B.BAK, or two long host names that agree in their first eight
// characters): all of them lie in the one directory. Readers take no lock.
//
// The lock is an exclusive flock(2) on the directory itself; no file is left
// behind and a process that dies gives it up. Within one process the lock
// nests: a tool can hold it around a whole command while the rewrite inside
// takes it again.
#pragma once

#include <cstdint>
#include <functional>

#include "common/status.h"
#include "common/text.h"

namespace kelp::dos {

// Acquire's answer when the lock was not had within the time allowed.
inline constexpr StatusCode kLockWaitOver = 9901;

class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock() { Release(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // Takes the lock of the directory that holds the file path names (the
  // file need not exist). When another process holds it, calls on_wait once
  // and waits for it, at most timeout_ms milliseconds when that is not
  // negative (0: not at all). 0, kLockWaitOver when the time ran out, or the
  // DOS error when the directory cannot be had.
  StatusCode Acquire(const PathText& path, const std::function<void()>& on_wait = {},
                     int timeout_ms = -1);
  // Gives the lock up (nothing when it is not held).
  void Release();
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace kelp::dos
