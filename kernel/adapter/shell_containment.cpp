/*
 * Asks of one candidate shell after another whether it encloses the tested shell, cheapest check
 * first: indices, then bounding boxes, then a vote of sampled vertices. The triangles for the vote
 * are built on first need and left in the caller's ShellSet, so later iterators over that set
 * reuse them. Testing therefore writes to shared state without a lock.
 */
#include "kernel/adapter/shell_containment.hpp"

#include <cmath>

namespace lv::adapter {
namespace {

// The box slack as a fraction of the candidate's box diagonal.
constexpr double kBoxSlackRatio = 1e-6;

std::optional<api::BoundingBox> box_at(const ShellSet& s, std::size_t i) {
  return i < s.boxes.size() ? s.boxes[i] : std::nullopt;
}

}  // namespace

std::optional<std::size_t> ContainingShells::next() {
  while (next_ < last_) {
    const std::size_t i = next_++;
    if (contains(i)) return i;
  }
  return std::nullopt;
}

bool ContainingShells::contains(std::size_t i) {
  if (i == tested_ || i >= shells_.faces.size() || tested_ >= shells_.faces.size()) return false;
  const auto outer = box_at(shells_, i);
  const auto inner = box_at(shells_, tested_);
  if (!outer || !inner) return false;
  const double slack = outer->is_empty() ? 0.0 : kBoxSlackRatio * core::distance(outer->min, outer->max);
  for (std::size_t k = 0; k < 3; ++k) {
    // The negated comparisons make a NaN coordinate fail. With a box diagonal of 1000 the slack is
    // 0.001, so an overhang of 0.0005 still passes.
    if (!(inner->min[k] >= outer->min[k] - slack) || !(inner->max[k] <= outer->max[k] + slack)) return false;
  }
  if (shells_.classifiers.size() < shells_.faces.size()) shells_.classifiers.resize(shells_.faces.size());
  auto& classifier = shells_.classifiers[i];
  if (!classifier) {
    const topology::Shell shell{shells_.faces[i]};
    classifier = shells_boundary_triangles(std::span(&shell, 1));
  }
  // The first vertex of each edge in its wire's direction, walking the
  // tested shell's faces, wires and edges in order.
  std::vector<core::Point3> samples;
  for (const auto& face : shells_.faces[tested_]) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        if (samples.size() < kContainmentSamples) samples.push_back(edge.front().point());
      }
    }
  }
  std::size_t inside = 0;
  for (const core::Point3& p : samples) {
    if (point_in_solid_votes(*classifier, p, kContainmentRays)) ++inside;
  }
  // A strict majority: of 15 samples 8 must lie inside, and of 4 samples 3, because 2 * 2 > 4 is
  // false.
  return !samples.empty() && 2 * inside > samples.size();
}

}  // namespace lv::adapter
