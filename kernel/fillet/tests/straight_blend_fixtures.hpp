#pragma once
// Construction bodies for the straight-edge blend tests: boxes and prisms,
// their edges picked by position, and the checks every built shell must
// pass (a valid solid, a closed tessellation, its volume).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/fillet/straight_blend_builder.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::fillet::test {

using core::Point3;
using core::Vector3;

// The faces of the first shell of a solid body.
inline std::vector<topology::Face> shell_faces(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  return (*solid)->boundaries.at(0).faces;
}

inline std::vector<topology::Face> box_faces(Point3 a, Point3 b) {
  const auto body = modeling::make_box(a, b);
  if (!body) throw std::runtime_error(body.error().message);
  return shell_faces(*body);
}

// The distinct edges of the faces (first met order) whose two end points
// pass the test.
inline std::vector<topology::Edge> edges_where(const std::vector<topology::Face>& faces,
                                               const std::function<bool(Point3, Point3)>& test) {
  std::vector<topology::Edge> out;
  std::set<const void*> seen;
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        if (!seen.insert(e.identity()).second) continue;
        if (test(e.vertices[0].point(), e.vertices[1].point())) out.push_back(e);
      }
    }
  }
  return out;
}

// The prism of a polygon in the xy plane (counter-clockwise) from z = 0 to
// z = height.
inline std::vector<topology::Face> prism_faces(const std::vector<core::Point2>& polygon, double height) {
  modeling::profile::Segments path{polygon.front(), {}};
  for (std::size_t i = 1; i < polygon.size(); ++i) path.segments.push_back(modeling::profile::Line{polygon[i]});
  const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = modeling::face_from_profile(frame, path, {});
  if (!face) throw std::runtime_error(face.error().message);
  const auto body = modeling::extrude(*face, {0, 0, height});
  if (!body) throw std::runtime_error(body.error().message);
  return shell_faces(*body);
}

// A closed polyhedron of planar faces, each a polygon of point indices
// counter-clockwise seen from outside; edges and vertices are shared.
inline std::vector<topology::Face> polyhedron(const std::vector<Point3>& points,
                                              const std::vector<std::vector<int>>& polygons) {
  std::vector<topology::Vertex> vertices;
  for (const Point3& p : points) vertices.emplace_back(p);
  std::map<std::pair<int, int>, topology::Edge> edges;
  std::vector<topology::Face> faces;
  for (const auto& poly : polygons) {
    topology::Wire wire;
    Vector3 n = Vector3::zero();
    for (std::size_t k = 0; k < poly.size(); ++k) {
      const int i = poly[k];
      const int j = poly[(k + 1) % poly.size()];
      const auto key = std::pair{std::min(i, j), std::max(i, j)};
      auto it = edges.find(key);
      if (it == edges.end()) {
        it = edges.emplace(key, modeling::new_edge_checked(vertices[key.first], vertices[key.second])).first;
      }
      wire.edges.push_back(i < j ? it->second : it->second.inverse());
      n = n + core::cross(core::to_vector(points[i]), core::to_vector(points[j]));
    }
    n = core::normalize(n);
    const Point3 o = points[poly[0]];
    const Vector3 e1 = core::normalize(points[poly[1]] - o);
    auto face = topology::Face::try_new({wire}, geometry::Plane{o, o + e1, o + core::cross(n, e1)});
    if (!face) throw std::runtime_error("polyhedron face");
    faces.push_back(std::move(*face));
  }
  return faces;
}

// The square pyramid over [-10, 10]^2 with its apex at height h.
inline std::vector<topology::Face> pyramid_faces(double h) {
  return polyhedron({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {0, 0, h}},
                    {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
}

// The edge from a to b (either way round).
inline topology::Edge edge_between(const std::vector<topology::Face>& faces, Point3 a, Point3 b) {
  const auto found = edges_where(faces, [&](Point3 p, Point3 q) {
    return (core::distance(p, a) < 1e-9 && core::distance(q, b) < 1e-9) ||
           (core::distance(p, b) < 1e-9 && core::distance(q, a) < 1e-9);
  });
  if (found.size() != 1) throw std::runtime_error("no such edge");
  return found.front();
}

inline std::vector<topology::Edge> all_edges(const std::vector<topology::Face>& faces) {
  return edges_where(faces, [](Point3, Point3) { return true; });
}

// The outcome's faces, or a failure naming the outcome.
inline std::vector<topology::Face> built_faces(const BlendOutcome& outcome) {
  if (const auto* b = std::get_if<Built>(&outcome)) return b->faces;
  if (const auto* u = std::get_if<Unsupported>(&outcome)) ADD_FAILURE() << "Unsupported: " << u->reason;
  if (const auto* f = std::get_if<Failed>(&outcome)) ADD_FAILURE() << "Failed: " << f->reason;
  return {};
}

// The message of a refused outcome and whether it was Unsupported.
struct Refusal {
  bool unsupported = false;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Refusal& r) {
  return os << (r.unsupported ? "Unsupported: " : "Failed: ") << r.message;
}
inline Refusal refusal(const BlendOutcome& outcome) {
  if (const auto* u = std::get_if<Unsupported>(&outcome)) return {true, u->reason};
  if (const auto* f = std::get_if<Failed>(&outcome)) return {false, f->reason};
  ADD_FAILURE() << "the blend was built";
  return {};
}

// The blended shell as a body: a valid solid that tessellates closed.
inline api::BodyHandle checked_body(const std::vector<topology::Face>& faces) {
  auto solid = adapter::solid_from_shells({topology::Shell{faces}}, "fillet");
  if (!solid) {
    ADD_FAILURE() << solid.error().message;
    return {};
  }
  const auto body = api::BodyHandle::make<topology::SolidBody>(std::move(*solid));
  modeling::testing::expect_valid(body, true);
  modeling::testing::expect_watertight(body);
  return body;
}

inline double body_volume(const api::BodyHandle& body) {
  const auto props = adapter::body_mass_properties(body);
  if (!props) {
    ADD_FAILURE() << props.error().message;
    return 0.0;
  }
  return props->volume;
}

// The number of torus faces of the body whose tube is wider than its ring.
inline std::size_t spindle_tori(const api::BodyHandle& body) {
  std::size_t n = 0;
  for (const auto& face : shell_faces(body)) {
    const geometry::Surface surface = face.surface();
    if (const auto* t = std::get_if<geometry::ToroidalSurface>(&surface)) {
      n += t->entity.small_radius > t->entity.large_radius ? 1 : 0;
    }
  }
  return n;
}

}  // namespace lv::fillet::test
