/*
 * Compares two regeneration outcomes and stops at the first difference: feature reports first,
 * then the body count, then the bodies pair by pair. Both features and bodies are paired by
 * position, not looked up by id. Texts, counts and flags must be equal, while volumes and box
 * coordinates may differ within a tolerance that grows with their size.
 */
#include "core/part/regen/outcome_match.hpp"

#include <algorithm>
#include <cmath>

namespace lv::part {
namespace {

bool same_feature_reports(const RegenOutcome& cached, const RegenOutcome& fresh) {
  if (cached.features.size() != fresh.features.size()) return false;
  for (std::size_t i = 0; i < cached.features.size(); ++i) {
    const FeatureReport& a = cached.features[i];
    const FeatureReport& b = fresh.features[i];
    if (a.id != b.id || a.status != b.status || a.message != b.message) return false;
  }
  return true;
}

bool same_mesh(const FinishedBody& a, const FinishedBody& b) {
  // Equal pointers settle it without reading the mesh data and also cover both being null, so past
  // this line at most one is null.
  if (a.mesh == b.mesh) return true;
  if (!a.mesh || !b.mesh) return false;
  return *a.mesh == *b.mesh;
}

bool same_volume(const std::optional<double>& cached, const std::optional<double>& fresh) {
  if (!cached || !fresh) return !cached && !fresh;
  // A cached volume of 5000 allows a difference of 0.005. Below 1 the limit stays at 1e-6, so it
  // does not shrink to nothing for a volume near zero.
  return std::abs(*cached - *fresh) <= std::max(std::abs(*cached), 1.0) * kOutcomeMatchTolerance;
}

bool same_box(const api::BoundingBox& cached, const api::BoundingBox& fresh) {
  if (cached.is_empty() || fresh.is_empty()) return cached.is_empty() && fresh.is_empty();
  // One limit serves all six coordinates: a fresh box of 200 x 50 x 10 allows 0.0002 on each.
  const double extent = std::max({fresh.max.x - fresh.min.x, fresh.max.y - fresh.min.y, fresh.max.z - fresh.min.z});
  const double limit = std::max(1.0, extent) * kOutcomeMatchTolerance;
  const double cached_values[] = {cached.min.x, cached.min.y, cached.min.z, cached.max.x, cached.max.y, cached.max.z};
  const double fresh_values[] = {fresh.min.x, fresh.min.y, fresh.min.z, fresh.max.x, fresh.max.y, fresh.max.z};
  for (std::size_t i = 0; i < 6; ++i) {
    // Written so that a NaN on either side is a difference.
    if (!(std::abs(cached_values[i] - fresh_values[i]) <= limit)) return false;
  }
  return true;
}

bool same_body(const FinishedBody& a, const FinishedBody& b) {
  return a.id == b.id && a.name == b.name && a.exact == b.exact && same_mesh(a, b) && a.face_count == b.face_count &&
         a.edge_count == b.edge_count && same_volume(a.volume, b.volume) && same_box(a.bbox, b.bbox);
}

}  // namespace

bool regen_outcome_matches(const RegenOutcome& cached, const RegenOutcome& fresh) {
  if (!same_feature_reports(cached, fresh)) return false;
  if (cached.bodies.size() != fresh.bodies.size()) return false;
  for (std::size_t i = 0; i < cached.bodies.size(); ++i) {
    if (!same_body(cached.bodies[i], fresh.bodies[i])) return false;
  }
  return true;
}

}  // namespace lv::part
