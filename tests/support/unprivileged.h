// Runs test code where file permissions hold: as an unprivileged user when
// the test runs as root, who ignores them.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/status.h"

namespace kelp::testing {

inline constexpr uid_t kNobody = 65534;

// Hands the tree below root to the user "nobody"; false when it cannot.
inline bool HandToNobody(const std::filesystem::path& root) {
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
  return chown(root.c_str(), kNobody, kNobody) == 0;
}

// Makes this process (a death test's child) one for which file permissions
// hold: as root, it hands the tree below root to "nobody" and becomes that
// user. False when it cannot.
inline bool DropPrivileges(const std::filesystem::path& root) {
  if (geteuid() != 0) return true;
  return HandToNobody(root) && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// Runs body, in a child process under the user "nobody" when the test is
// root (the tree below root is handed to that user first). Returns body's
// status, or 0xFFFF / 0xFFFE when the child could not be set up.
inline StatusCode RunWithoutPrivileges(const std::filesystem::path& root,
                                       const std::function<StatusCode()>& body) {
  if (geteuid() != 0) return body();
  if (!HandToNobody(root)) return 0xFFFF;
  int fds[2];
  if (pipe(fds) != 0) return 0xFFFF;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    StatusCode code = 0xFFFE;
    if (setgid(kNobody) == 0 && setuid(kNobody) == 0) code = body();
    ssize_t ignored = write(fds[1], &code, sizeof code);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  StatusCode code = 0xFFFF;
  if (read(fds[0], &code, sizeof code) != sizeof code) code = 0xFFFF;
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return code;
}

}  // namespace kelp::testing
