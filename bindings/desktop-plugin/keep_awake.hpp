#pragma once
// KeepAwake: one process-wide activity held while model work the user asked
// for runs, so that the system does not nap or throttle the program. The
// hold is counted: overlapping jobs share one activity, which starts with
// the first hold and ends with the last. What an activity is belongs to the
// platform; on Linux there is nothing to tell the system, so the default
// platform layer does nothing and only the count is kept.

#include <cstdint>
#include <functional>
#include <memory>

namespace lv::desktop_plugin {

// The platform's side: called under the hold's mutex, begin when the count
// leaves 0, end when it returns to 0.
struct ActivityPlatform {
  std::function<void()> begin_activity;
  std::function<void()> end_activity;
};

// Replaces the platform layer (tests observe activities through it); gives
// the one it replaced.
ActivityPlatform set_activity_platform(ActivityPlatform platform);

void keep_awake_begin();
void keep_awake_end();
// The number of live holds.
std::uint64_t keep_awake_holders();

// A scoped hold: begin on creation, end on destruction (also when a job
// unwinds through it).
class KeepAwake {
 public:
  KeepAwake() { keep_awake_begin(); }
  ~KeepAwake() { keep_awake_end(); }
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
};

// A type-erased hold for the operation runner's guard hook.
std::shared_ptr<void> new_keep_awake_guard();

}  // namespace lv::desktop_plugin
