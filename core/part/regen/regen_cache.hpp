#pragma once
// The feature-result cache: the state after each feature of one run, under
// the feature's fingerprint, and the finished display record of each result
// body under its body identity. The next regeneration, handed the caches of
// earlier runs, copies the stored state back for an unchanged prefix of the
// feature list instead of calling the kernel, and takes unchanged bodies'
// meshes from the table instead of tessellating them again.
//
// A run fills its own cache on its feature-loop thread, then freezes it into
// its outcome; frozen caches are only looked up, from any thread. Caches live
// in memory only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/report_records.hpp"

namespace lv::part {

// The state after one feature. Bodies share their handles with the run that
// made them; sketch results are shared and immutable.
struct RegenCacheEntry {
  bool failed = false;                 // counts as a failure of the feature
  std::optional<std::string> message;  // the feature report's message
  std::vector<RegenBody> bodies;
  std::uint64_t body_counter = 0;
  SketchTable sketch_profiles;
  PlaneTable plane_frames;
  std::vector<SketchReport> sketch_reports;
  std::vector<PlaneReport> plane_reports;
  std::vector<CachedHole> cached_holes;
  std::vector<CachedThread> cached_threads;
  std::vector<PickRecord> pick_records;
  std::vector<PickWarning> pick_warnings;
};

struct RegenCache {
  std::unordered_map<std::uint64_t, RegenCacheEntry> entries;  // by fingerprint
  // Every result body of the run by identity; each record holds its body's
  // handle, so an identity in the table never names a freed object.
  FinishedBodyTable mesh_table;
};

// The entry under `fingerprint` in the first cache that holds it, in the
// caller's order; null when none does. Null caches are passed over.
const RegenCacheEntry* find_cache_entry(std::span<const SharedRegenCache> caches, std::uint64_t fingerprint);

// Stores `entry` in the run's own cache, replacing one under the same
// fingerprint.
void store_cache_entry(RegenCache& cache, std::uint64_t fingerprint, RegenCacheEntry entry);

// The finished record of the body object in the first cache whose mesh table
// holds it; null when none does.
const FinishedBody* find_cached_body(std::span<const SharedRegenCache> caches, BodyIdentity body);

// The caches' mesh tables in the caller's order, as body finishing takes
// them.
std::vector<const FinishedBodyTable*> cached_mesh_tables(std::span<const SharedRegenCache> caches);

// The stored state of the running state after a feature: everything but the
// transient lists of one feature. Throws BorrowConflict while a stored list
// is borrowed.
RegenCacheEntry capture_cache_entry(const RegenState& state, bool failed, std::optional<std::string> message);

// Copies an entry's state into the running state (a cache hit). The
// transient lists are left as they are.
void restore_cache_entry(RegenState& state, const RegenCacheEntry& entry);

// After the bodies are finished: every finished body under its identity; a
// later body with an identity already present replaces the earlier record.
void fill_mesh_table(RegenCache& cache, std::span<const FinishedBody> bodies);

}  // namespace lv::part
