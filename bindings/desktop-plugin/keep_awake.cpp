#include "bindings/desktop-plugin/keep_awake.hpp"

#include <mutex>
#include <utility>

namespace lv::desktop_plugin {
namespace {

struct HoldState {
  std::mutex mutex;
  std::uint64_t holders = 0;
  ActivityPlatform platform;
};

HoldState& hold_state() {
  static HoldState state;
  return state;
}

}  // namespace

ActivityPlatform set_activity_platform(ActivityPlatform platform) {
  HoldState& s = hold_state();
  const std::lock_guard lock(s.mutex);
  return std::exchange(s.platform, std::move(platform));
}

void keep_awake_begin() {
  HoldState& s = hold_state();
  const std::lock_guard lock(s.mutex);
  // The platform call is made under the mutex so that a begin racing the
  // last end never sees the count at 0 while the old activity still ends.
  if (s.holders == 0 && s.platform.begin_activity) s.platform.begin_activity();
  ++s.holders;
}

void keep_awake_end() {
  HoldState& s = hold_state();
  const std::lock_guard lock(s.mutex);
  if (s.holders == 0) return;  // an unpaired end changes nothing
  if (--s.holders == 0 && s.platform.end_activity) s.platform.end_activity();
}

std::uint64_t keep_awake_holders() {
  HoldState& s = hold_state();
  const std::lock_guard lock(s.mutex);
  return s.holders;
}

std::shared_ptr<void> new_keep_awake_guard() { return std::make_shared<KeepAwake>(); }

}  // namespace lv::desktop_plugin
