#pragma once
// Shared helpers of the modeling tests: point comparisons and counts of the
// distinct elements of faces and solids.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling::testing {

inline void expect_near(core::Point3 a, core::Point3 b, double tol, const std::string& what = "") {
  SCOPED_TRACE(what);
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

inline void expect_near(core::Vector3 a, core::Vector3 b, double tol, const std::string& what = "") {
  expect_near(core::to_point(a), core::to_point(b), tol, what);
}

struct ElementCounts {
  std::size_t faces = 0;
  std::size_t edges = 0;
  std::size_t vertices = 0;
  friend bool operator==(const ElementCounts&, const ElementCounts&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const ElementCounts& c) {
  return os << c.faces << " faces, " << c.edges << " edges, " << c.vertices << " vertices";
}

inline ElementCounts count_elements(const std::vector<topology::Face>& faces) {
  std::set<const void*> edges;
  std::set<const void*> vertices;
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        edges.insert(e.identity());
        vertices.insert(e.vertices[0].identity());
        vertices.insert(e.vertices[1].identity());
      }
    }
  }
  return {faces.size(), edges.size(), vertices.size()};
}

inline ElementCounts count_elements(const topology::Solid& solid) {
  std::vector<topology::Face> all;
  for (const auto& s : solid.boundaries) all.insert(all.end(), s.faces.begin(), s.faces.end());
  return count_elements(all);
}

// The curve's point at the fraction s of its parameter range.
inline core::Point3 curve_at(const geometry::Curve& c, double s) {
  const auto [t0, t1] = geometry::curve_range_tuple(c);
  return geometry::curve_subs(c, t0 + (t1 - t0) * s);
}

}  // namespace lv::modeling::testing
