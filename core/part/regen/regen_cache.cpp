/*
 * Looks up stored results across several caches and copies regeneration state into and out of
 * cache entries. Capture and restore form a pair over the same fields: a field added to only one
 * of them would be lost or go stale on a cache hit. The lookups take the first cache that has the
 * key, so the caller's order is the priority.
 */
#include "core/part/regen/regen_cache.hpp"

#include <utility>

namespace lv::part {

// The pointer refers into the cache itself, so the caller must keep that cache alive and unchanged
// while using it.
const RegenCacheEntry* find_cache_entry(std::span<const SharedRegenCache> caches, std::uint64_t fingerprint) {
  for (const SharedRegenCache& cache : caches) {
    if (!cache) continue;
    if (const auto it = cache->entries.find(fingerprint); it != cache->entries.end()) return &it->second;
  }
  return nullptr;
}

void store_cache_entry(RegenCache& cache, std::uint64_t fingerprint, RegenCacheEntry entry) {
  cache.entries.insert_or_assign(fingerprint, std::move(entry));
}

const FinishedBody* find_cached_body(std::span<const SharedRegenCache> caches, BodyIdentity body) {
  for (const SharedRegenCache& cache : caches) {
    if (!cache) continue;
    if (const auto it = cache->mesh_table.find(body); it != cache->mesh_table.end()) return &it->second;
  }
  return nullptr;
}

// Null caches leave no gap: for {A, null, B} the result has two tables, so its indexes need not
// match the span's.
std::vector<const FinishedBodyTable*> cached_mesh_tables(std::span<const SharedRegenCache> caches) {
  std::vector<const FinishedBodyTable*> tables;
  tables.reserve(caches.size());
  for (const SharedRegenCache& cache : caches) {
    if (cache) tables.push_back(&cache->mesh_table);
  }
  return tables;
}

RegenCacheEntry capture_cache_entry(const RegenState& state, bool failed, std::optional<std::string> message) {
  // The warnings come from the part-wide log, not from the current feature's own list, so a hit
  // brings back those of the earlier features too.
  return RegenCacheEntry{
      .failed = failed,
      .message = std::move(message),
      .bodies = state.bodies,
      .body_counter = state.body_counter,
      .sketch_profiles = state.sketch_profiles,
      .plane_frames = state.plane_frames,
      .sketch_reports = state.sketch_reports,
      .plane_reports = state.plane_reports,
      .cached_holes = state.cached_holes.snapshot(),
      .cached_threads = state.cached_threads.snapshot(),
      .pick_records = state.pick_records.snapshot(),
      .pick_warnings = state.pick_warning_log,
  };
}

void restore_cache_entry(RegenState& state, const RegenCacheEntry& entry) {
  // A conflict leaves the state unchanged.
  if (state.cached_holes.borrowed() || state.cached_threads.borrowed()) throw BorrowConflict(kBorrowConflictText);
  state.cached_holes.replace(entry.cached_holes);
  state.cached_threads.replace(entry.cached_threads);
  state.bodies = entry.bodies;
  state.body_counter = entry.body_counter;
  state.sketch_profiles = entry.sketch_profiles;
  state.plane_frames = entry.plane_frames;
  state.sketch_reports = entry.sketch_reports;
  state.plane_reports = entry.plane_reports;
  state.pick_records.replace(entry.pick_records);
  state.pick_warning_log = entry.pick_warnings;
}

void fill_mesh_table(RegenCache& cache, std::span<const FinishedBody> bodies) {
  for (const FinishedBody& body : bodies) cache.mesh_table.insert_or_assign(body_identity(body.handle), body);
}

}  // namespace lv::part
