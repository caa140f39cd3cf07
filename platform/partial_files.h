// Files a program is writing that must not outlive a break: a partial file
// that would take its final name once complete. While one is registered, an
// interrupt, termination or hang-up erases it before the program ends as the
// signal would have ended it.
//
// Registration is for the caller's thread; the erasing happens in the signal
// handler and uses only calls that are safe there.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelp::host {

// Erases the file at host_path if the program is stopped by a signal while
// the object lives; does nothing to the file otherwise.
class PartialFileGuard {
 public:
  explicit PartialFileGuard(const std::string& host_path);
  // Runs create, which makes the file and gives its host path (nothing when
  // it made none), with the break signals held back until the file is
  // registered: no break falls between its making and its guarding.
  explicit PartialFileGuard(const std::function<std::optional<std::string>()>& create);
  ~PartialFileGuard();
  PartialFileGuard(const PartialFileGuard&) = delete;
  PartialFileGuard& operator=(const PartialFileGuard&) = delete;

 private:
  void Register(const std::string& host_path);
  int slot_ = -1;
};

}  // namespace kelp::host
