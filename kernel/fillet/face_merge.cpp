#include "kernel/fillet/face_merge.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/fillet/straight_blend_context.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;

// Union-find over face indices with full path compression.
class FaceSets {
 public:
  explicit FaceSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t find(std::size_t i) {
    std::size_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) {
      const std::size_t next = parent_[i];
      parent_[i] = root;
      i = next;
    }
    return root;
  }
  // True when the two were in different sets.
  bool join(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra == rb) return false;
    parent_[std::max(ra, rb)] = std::min(ra, rb);
    return true;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Largest |p| over the front vertices of every boundary edge (in each face's
// own sense); distances that are not numbers are skipped.
double boundary_scale(std::span<const topology::Face> faces) {
  double scale = 0.0;
  for (const auto& f : faces) {
    for (const auto& w : f.oriented_boundaries()) {
      for (const auto& e : w.edges) {
        const double d = core::magnitude(core::to_vector(e.front().point()));
        if (!std::isnan(d)) scale = std::max(scale, d);
      }
    }
  }
  return scale;
}

// The groups of the union-find, each ascending, ordered by first index.
std::vector<std::vector<std::size_t>> groups_of(FaceSets& sets, std::size_t n) {
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t i = 0; i < n; ++i) by_root[sets.find(i)].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  groups.reserve(by_root.size());
  for (auto& [root, members] : by_root) groups.push_back(std::move(members));
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return groups;
}

}  // namespace

std::optional<topology::Face> merge_face_group(std::span<const topology::Face> faces,
                                               std::span<const std::size_t> group,
                                               const OuterWireRule& outer_rule) {
  if (group.empty()) return std::nullopt;
  std::vector<topology::Edge> boundary;
  std::unordered_map<const void*, std::size_t> uses;
  for (const std::size_t i : group) {
    for (const auto& w : faces[i].oriented_boundaries()) {
      for (const auto& e : w.edges) {
        boundary.push_back(e);
        ++uses[e.identity()];
      }
    }
  }
  std::vector<topology::Edge> remaining;
  for (const auto& e : boundary) {
    if (uses[e.identity()] == 1) remaining.push_back(e);
  }
  std::unordered_map<const void*, std::size_t> starts;
  for (std::size_t k = 0; k < remaining.size(); ++k) {
    if (!starts.emplace(remaining[k].front().identity(), k).second) return std::nullopt;
  }
  std::vector<bool> used(remaining.size(), false);
  std::vector<topology::Wire> wires;
  for (std::size_t first = 0; first < remaining.size(); ++first) {
    if (used[first]) continue;
    topology::Wire wire;
    const void* start = remaining[first].front().identity();
    std::size_t current = first;
    while (true) {
      if (used[current]) return std::nullopt;
      used[current] = true;
      wire.edges.push_back(remaining[current]);
      const void* back = remaining[current].back().identity();
      if (back == start) break;
      const auto next = starts.find(back);
      if (next == starts.end()) return std::nullopt;
      current = next->second;
    }
    wires.push_back(std::move(wire));
  }
  const auto outer = outer_rule(wires);
  if (!outer || *outer >= wires.size()) return std::nullopt;
  std::swap(wires[0], wires[*outer]);

  const topology::Face& lead = faces[group.front()];
  topology::Face merged = lead;
  merged.surface_cell = topology::SharedCell<geometry::Surface>(lead.surface());
  merged.id = 0;
  if (lead.orientation) {
    merged.boundaries = std::move(wires);
  } else {
    merged.boundaries.clear();
    for (const auto& w : wires) merged.boundaries.push_back(w.inverse());
  }
  return merged;
}

std::vector<topology::Face> merge_coplanar_faces(std::span<const topology::Face> faces,
                                                 std::span<const topology::Edge> selected) {
  const std::size_t n = faces.size();
  std::vector<std::optional<FacePlane>> planes;
  planes.reserve(n);
  for (const auto& f : faces) planes.push_back(face_plane(f));

  std::unordered_set<const void*> chosen;
  for (const auto& e : selected) chosen.insert(e.identity());

  // Ordered by first use so that the visits are repeatable; the sets do not
  // depend on the order anyway.
  std::vector<const void*> edge_order;
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& w : faces[i].oriented_boundaries()) {
      for (const auto& e : w.edges) {
        auto [it, fresh] = edge_faces.try_emplace(e.identity());
        if (fresh) edge_order.push_back(e.identity());
        it->second.push_back(i);
      }
    }
  }
  const double tol = std::max(boundary_scale(faces), 1.0) * 1e-9;

  FaceSets sets(n);
  for (const void* id : edge_order) {
    const auto& users = edge_faces[id];
    if (chosen.contains(id) || users.size() != 2 || users[0] == users[1]) continue;
    const auto& pa = planes[users[0]];
    const auto& pb = planes[users[1]];
    if (!pa || !pb) continue;
    if (!(core::dot(pa->normal, pb->normal) > 0.999999999999)) continue;
    if (!(std::abs(core::dot(pa->normal, pb->origin - pa->origin)) <= tol)) continue;
    sets.join(users[0], users[1]);
  }

  const auto groups = groups_of(sets, n);
  if (groups.size() == n) return {faces.begin(), faces.end()};

  std::vector<topology::Face> out;
  out.reserve(n);
  for (const auto& group : groups) {
    if (group.size() == 1) {
      out.push_back(faces[group.front()]);
      continue;
    }
    const Vector3 normal = planes[group.front()]->normal;
    const OuterWireRule plane_rule = [normal](const std::vector<topology::Wire>& wires) -> std::optional<std::size_t> {
      std::optional<std::size_t> outer;
      for (std::size_t k = 0; k < wires.size(); ++k) {
        const std::vector<Point3> p = wire_sample_points(wires[k]);
        double area = -0.0;
        for (std::size_t i = 1; i + 1 < p.size(); ++i) area += core::dot(core::cross(p[i] - p[0], p[i + 1] - p[0]), normal);
        if (area > 0.0) {
          if (outer) return std::nullopt;
          outer = k;
        }
      }
      return outer;
    };
    if (auto merged = merge_face_group(faces, group, plane_rule)) {
      out.push_back(std::move(*merged));
    } else {
      for (const std::size_t i : group) out.push_back(faces[i]);
    }
  }
  return out;
}

}  // namespace lv::fillet
