#pragma once

// Choosing among the faces that a plane's face selector matched: the planar
// ones in id order, and whether several of them form one flat region. They
// work on the face records the kernel lists for a body; any record type with
// the members `id`, `planar`, `normal` (optional direction), `point`
// (optional point of the face's plane) and `loops` (boundary loops, each a
// list of points) serves. Points and directions may be the kernel's vector
// types or arrays of three numbers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lv::part {

namespace planar_detail {

// Plane tolerance relative to the distance of the farthest boundary point
// (at least 1); boundary points may lie ten times farther off the plane.
inline constexpr double kPlaneTolerance = 1e-6;
inline constexpr double kBoundaryFactor = 10.0;
// Normals closer than this to parallel count as the same direction.
inline constexpr double kSameNormal = 0.999999999;

template <class P>
std::array<double, 3> xyz(const P& p) {
  if constexpr (requires { p.x; p.y; p.z; }) {
    return {p.x, p.y, p.z};
  } else {
    return {p[0], p[1], p[2]};
  }
}

inline double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline bool close(const std::array<double, 3>& a, const std::array<double, 3>& b, double tol) {
  return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
}

}  // namespace planar_detail

// For each id in the given order, the first face with that id when it exists
// and is planar (an id given twice yields its face twice).
template <class Face>
std::vector<const Face*> planar_faces_by_id(std::span<const std::uint32_t> ids, std::span<const Face> faces) {
  std::vector<const Face*> kept;
  for (std::uint32_t id : ids) {
    const auto it = std::find_if(faces.begin(), faces.end(), [&](const Face& f) { return f.id == id; });
    if (it != faces.end() && it->planar) kept.push_back(&*it);
  }
  return kept;
}

template <class Face>
std::vector<std::uint32_t> face_ids_of(std::span<const Face* const> faces) {
  std::vector<std::uint32_t> ids;
  ids.reserve(faces.size());
  for (const Face* f : faces) ids.push_back(f->id);
  return ids;
}

// True when the faces lie in one plane (same normal direction) and form one
// piece connected along shared edges (two matching boundary points);
// faces that touch at a single corner are not connected.
template <class Face>
bool is_one_planar_region(std::span<const Face* const> faces) {
  using namespace planar_detail;
  if (faces.empty()) return false;
  const Face& first = *faces[0];
  if (!first.normal || !first.point) return false;
  const auto n0 = xyz(*first.normal);
  const double d0 = dot(n0, xyz(*first.point));

  double scale = 1.0;
  for (const Face* f : faces) {
    for (const auto& loop : f->loops) {
      for (const auto& q : loop) {
        const auto p = xyz(q);
        const double r = std::sqrt(dot(p, p));
        if (!std::isnan(r)) scale = std::max(scale, r);
      }
    }
  }
  const double plane_tol = kPlaneTolerance * scale;
  const double boundary_tol = kBoundaryFactor * plane_tol;

  for (const Face* f : faces) {
    if (!f->planar || !f->normal || !f->point) return false;
    if (!(dot(xyz(*f->normal), n0) > kSameNormal)) return false;
    if (!(std::fabs(dot(n0, xyz(*f->point)) - d0) <= plane_tol)) return false;
    for (const auto& loop : f->loops) {
      for (const auto& q : loop) {
        if (!(std::fabs(dot(n0, xyz(q)) - d0) <= boundary_tol)) return false;
      }
    }
  }

  const auto matches_boundary = [&](const Face& b, const std::array<double, 3>& p) {
    for (const auto& loop : b.loops) {
      for (const auto& q : loop) {
        if (close(p, xyz(q), boundary_tol)) return true;
      }
    }
    return false;
  };
  const auto adjacent = [&](const Face& a, const Face& b) {
    int shared = 0;
    for (const auto& loop : a.loops) {
      for (const auto& q : loop) {
        if (matches_boundary(b, xyz(q)) && ++shared >= 2) return true;
      }
    }
    return false;
  };

  std::vector<bool> reached(faces.size(), false);
  std::vector<std::size_t> stack{0};
  reached[0] = true;
  while (!stack.empty()) {
    const std::size_t a = stack.back();
    stack.pop_back();
    for (std::size_t b = 0; b < faces.size(); ++b) {
      if (reached[b] || !adjacent(*faces[a], *faces[b])) continue;
      reached[b] = true;
      stack.push_back(b);
    }
  }
  return std::all_of(reached.begin(), reached.end(), [](bool r) { return r; });
}

}  // namespace lv::part
