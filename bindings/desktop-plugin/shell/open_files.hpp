#pragma once
// Files handed to the program from outside (the command line, the operating
// system, a later launch) wait in the queue until the page takes it once;
// from then on every new file is sent to the page at once as
// `lumovessa://open-files`.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

inline constexpr std::string_view kOpenFilesEvent = "lumovessa://open-files";

class OpenFilesQueue {
 public:
  OpenFilesQueue() = default;
  OpenFilesQueue(const OpenFilesQueue&) = delete;
  OpenFilesQueue& operator=(const OpenFilesQueue&) = delete;

  // Before the first take: appends each path not pending yet (exact text),
  // in order, and gives true. After it: changes nothing and gives false
  // (the caller sends the paths as an event).
  bool queue_if_not_delivered(const std::vector<std::string>& paths);
  // Marks the queue delivered and gives every pending path in arrival order,
  // leaving none.
  std::vector<std::string> take_pending_paths();
  bool delivered() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pending_;
  bool delivered_ = false;
};

}  // namespace lv::shell
