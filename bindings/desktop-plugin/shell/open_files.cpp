/*
 * Holds paths until the first take; the flag and the list change under one mutex, so no path can
 * slip in after that take and be left behind.
 */
#include "bindings/desktop-plugin/shell/open_files.hpp"

#include <algorithm>
#include <utility>

namespace lv::shell {

// An empty list also gives true before the first take.
bool OpenFilesQueue::queue_if_not_delivered(const std::vector<std::string>& paths) {
  const std::lock_guard lock(mutex_);
  if (delivered_) return false;
  for (const std::string& path : paths) {
    if (std::find(pending_.begin(), pending_.end(), path) == pending_.end()) pending_.push_back(path);
  }
  return true;
}

std::vector<std::string> OpenFilesQueue::take_pending_paths() {
  const std::lock_guard lock(mutex_);
  delivered_ = true;
  return std::exchange(pending_, {});
}

bool OpenFilesQueue::delivered() const {
  const std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace lv::shell
