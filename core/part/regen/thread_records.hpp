#pragma once
// Threads in the regeneration result: the CachedThread record of a thread,
// the swept groove of a modeled thread, and the measurement of threads that
// run through the whole bore of a tapped hole.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/values/hole_tables.hpp"
#include "core/part/values/thread_groove.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// The record of a thread as made: `through` false and `wall` 0 (the caller
// sets the wall radius; tapped holes set `through`).
CachedThread make_thread_record(std::string_view feature, std::string_view body, const ThreadSize& size,
                                double length, std::string_view thread_class, bool internal,
                                const core::Point3& origin, const core::Vector3& axis, bool modeled,
                                bool left_hand);

void push_thread_record(RegenState& state, CachedThread record);

// The groove solid of a modeled thread: the checked plan's section swept
// along its helix ("frenet"). Kernel failures read "modeled thread: {}".
std::expected<api::BodyHandle, std::string> sweep_thread_groove(const interface::Modeler& modeler,
                                                                const ThreadSize& size, bool internal,
                                                                const core::Point3& origin,
                                                                const core::Vector3& axis, double r, double length,
                                                                bool run_out_at_start, bool left_hand);

// Replaces the length of every thread record from index `first` on whose
// `through` flag is set by the farthest extent of its hole wall along its
// axis on the finished body, and clears the flag. Threads that cannot be
// measured keep their flag and length; nothing is reported.
void measure_through_threads(RegenState& state, std::size_t first);

}  // namespace lv::part
