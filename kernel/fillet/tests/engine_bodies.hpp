#pragma once
// Construction's bodies in the fillet engine's form and back, for the
// engine's tests: the shell of a body converted, edges found by their end
// points, the engine's result made a body again and measured.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::fillet::test {

// The prism of a closed plane profile in z = 0 extruded by h along z.
inline std::expected<api::BodyHandle, api::KernelError> prism(const modeling::ProfilePath& outer, double h,
                                                            const std::vector<modeling::ProfilePath>& holes = {}) {
  const modeling::PlaneFrame xy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto face = modeling::face_from_profile(xy, outer, holes);
  if (!face) return std::unexpected(face.error());
  return modeling::extrude(*face, {0, 0, h});
}

// The engine form of the first shell of a construction body.
inline FilletShell engine_shell(const std::expected<api::BodyHandle, api::KernelError>& body) {
  if (!body) throw std::runtime_error("test body: " + body.error().message);
  const auto solid = topology::solid_of(*body);
  if (!solid) throw std::runtime_error("test body is not a solid");
  auto shell = shell_to_engine((*solid)->boundaries.at(0));
  if (!shell) throw std::runtime_error("test body does not convert: " + to_string(shell.error()));
  return std::move(*shell);
}

inline bool same_point(core::Point3 a, core::Point3 b, double tol = 1e-6) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol && std::abs(a.z - b.z) <= tol;
}

// A prism 10 high over the regular hexagon of circumradius 10 about the z
// axis, a corner on the x axis.
inline FilletShell hexagonal_prism() {
  std::vector<core::Point2> corners;
  for (int k = 0; k < 6; ++k) {
    corners.push_back({10.0 * std::cos(k * std::numbers::pi / 3.0), 10.0 * std::sin(k * std::numbers::pi / 3.0)});
  }
  std::vector<modeling::ProfileSegment> sides;
  for (int k = 1; k <= 6; ++k) sides.push_back(modeling::profile::Line{corners[k % 6]});
  return engine_shell(prism(modeling::profile::Segments{corners[0], sides}, 10.0));
}

// The edges of the face of a shell whose vertices all lie above z = h
// (its top face), as the face walks them.
inline std::vector<EdgeId> top_face_walk(const FilletShell& shell, double h = 5.0) {
  for (const FilletFace& f : shell.faces) {
    bool high = true;
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) high = high && e.front().point().z > h;
    }
    if (!high) continue;
    std::vector<EdgeId> out;
    for (EdgeWalk& walk : face_boundary_walks(f)) {
      while (auto e = walk.next()) out.push_back(e->identity());
    }
    return out;
  }
  return {};
}

// The edge from a to b (either way round); a test failure when there is none.
inline EdgeId edge_between(const FilletShell& shell, core::Point3 a, core::Point3 b) {
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        const core::Point3 p = e.front().point();
        const core::Point3 q = e.back().point();
        if ((same_point(p, a) && same_point(q, b)) || (same_point(p, b) && same_point(q, a))) return e.identity();
      }
    }
  }
  ADD_FAILURE() << "no edge between the points";
  return nullptr;
}

// Every edge whose two end points both satisfy the predicate.
template <class Pred>
std::vector<EdgeId> edges_where(const FilletShell& shell, Pred pred) {
  std::vector<EdgeId> out;
  std::set<EdgeId> seen;
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        if (pred(e.front().point()) && pred(e.back().point()) && seen.insert(e.identity()).second) {
          out.push_back(e.identity());
        }
      }
    }
  }
  return out;
}

// The identity of every face's surface cell, wire by wire the identity of
// every edge: what "the shell is unchanged" compares.
inline std::vector<const void*> shell_fingerprint(const FilletShell& shell) {
  std::vector<const void*> out;
  for (const FilletFace& f : shell.faces) {
    out.push_back(f.surface_cell.address());
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) out.push_back(e.identity());
    }
  }
  return out;
}

struct EngineCounts {
  std::size_t faces = 0;
  std::size_t edges = 0;
  std::size_t vertices = 0;
  friend bool operator==(const EngineCounts&, const EngineCounts&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const EngineCounts& c) {
  return os << c.faces << " faces, " << c.edges << " edges, " << c.vertices << " vertices";
}

inline EngineCounts count_elements(const FilletShell& shell) {
  std::set<const void*> edges;
  std::set<const void*> vertices;
  for (const FilletFace& f : shell.faces) {
    for (const FilletWire& w : f.boundaries) {
      for (const FilletEdge& e : w.edges) {
        edges.insert(e.identity());
        vertices.insert(e.vertices[0].identity());
        vertices.insert(e.vertices[1].identity());
      }
    }
  }
  return {shell.faces.size(), edges.size(), vertices.size()};
}

// The engine's shell as a body: converted back and assembled into a solid; a
// test failure (and an empty handle) when either step fails.
inline api::BodyHandle body_from_engine(const FilletShell& shell) {
  auto back = shell_from_engine(shell);
  if (!back) {
    ADD_FAILURE() << to_string(back.error());
    return {};
  }
  std::vector<topology::Shell> shells{std::move(*back)};
  auto solid = adapter::solid_from_shells(std::move(shells), "fillet");
  if (!solid) {
    ADD_FAILURE() << solid.error().message;
    return {};
  }
  return modeling::solid_handle(std::move(*solid));
}

// Valid, closed and watertight, with the volume within the relative tolerance
// of the closed form.
inline void expect_sound_body(const FilletShell& shell, double volume, double relative = 5e-4) {
  const api::BodyHandle body = body_from_engine(shell);
  ASSERT_TRUE(body);
  modeling::testing::expect_valid(body, true);
  modeling::testing::expect_watertight(body);
  const auto props = adapter::body_mass_properties(body);
  ASSERT_TRUE(props.has_value()) << props.error().message;
  EXPECT_NEAR(props->volume, volume, relative * volume);
}

// Every face from `first_blend` on is a blend face whose wire's edges 0 and 2
// are its rails, each shared with another face. At 17 points of each rail the
// normals of blend and face differ by at most 0.01 degree and the rail lies
// within 1e-5 r of the face.
inline void expect_tangent_blends(const FilletShell& shell, std::size_t first_blend, double r) {
  const double cos_limit = std::cos(0.01 * std::numbers::pi / 180.0);
  const auto oriented = [](const FilletFace& f) {
    NurbsSurface s = f.surface();
    if (!f.orientation) geometry::bspline_surface_swap_axes(s);
    return s;
  };
  for (std::size_t b = first_blend; b < shell.faces.size(); ++b) {
    const FilletFace& blend = shell.faces[b];
    ASSERT_EQ(blend.boundaries.size(), 1u);
    ASSERT_EQ(blend.boundaries[0].edges.size(), 4u);
    const NurbsSurface blend_surface = oriented(blend);
    for (const std::size_t k : {0u, 2u}) {
      const FilletEdge& rail = blend.boundaries[0].edges[k];
      std::optional<std::size_t> other;
      for (std::size_t f = 0; f < shell.faces.size() && !other; ++f) {
        if (f == b) continue;
        for (const FilletWire& w : shell.faces[f].boundaries) {
          for (const FilletEdge& e : w.edges) {
            if (e.identity() == rail.identity()) other = f;
          }
        }
      }
      ASSERT_TRUE(other.has_value()) << "blend " << b << " rail " << k << " has no face";
      const NurbsSurface face_surface = oriented(shell.faces[*other]);
      const FilletCurve curve = rail.curve();
      const auto [t0, t1] = fillet_curve_range(curve);
      for (int i = 0; i <= 16; ++i) {
        SCOPED_TRACE(testing::Message() << "blend " << b << " rail " << k << " point " << i);
        const core::Point3 x = fillet_curve_subs(curve, t0 + (t1 - t0) * i / 16.0);
        const auto on_blend = nurbs_surface_nearest_parameter_in_fillet(blend_surface, x, std::nullopt, 100);
        const auto on_face = nurbs_surface_nearest_parameter_in_fillet(face_surface, x, std::nullopt, 100);
        ASSERT_TRUE(on_blend && on_face);
        const core::Point3 y = geometry::nurbs_surface_subs(face_surface, on_face->first, on_face->second);
        EXPECT_LE(core::distance(x, y), 1e-5 * r);
        const double c = std::abs(core::dot(geometry::nurbs_surface_normal(blend_surface, on_blend->first, on_blend->second),
                                            geometry::nurbs_surface_normal(face_surface, on_face->first, on_face->second)));
        EXPECT_GE(c, cos_limit);
      }
    }
  }
}

}  // namespace lv::fillet::test
