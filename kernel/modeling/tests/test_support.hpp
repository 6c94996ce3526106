#pragma once
// Shared helpers of the modeling tests: point comparisons and counts of the
// distinct elements of faces and solids.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling::testing {

using core::test::expect_near;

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

// The validity check's verdict: valid, and without warnings unless allowed.
inline void expect_valid(const api::BodyHandle& body, bool warnings_allowed = false) {
  const auto report = adapter::check_validity(body);
  EXPECT_TRUE(report.valid) << report.problem.value_or("");
  EXPECT_EQ(report.problem, std::nullopt);
  if (!warnings_allowed) {
    EXPECT_EQ(report.warnings, std::nullopt) << report.warnings.value_or("");
  }
}

// The mass properties' volume and centroid against the closed form, to the
// relative tolerance (of the volume; of the box diagonal for the centroid).
inline void expect_mass(const api::BodyHandle& body, double volume, core::Point3 centroid, double relative) {
  const auto props = adapter::body_mass_properties(body);
  ASSERT_TRUE(props.has_value()) << props.error().message;
  EXPECT_NEAR(props->volume, volume, relative * std::fabs(volume));
  const double diagonal = core::distance(props->bbox_min, props->bbox_max);
  expect_near(props->centroid, centroid, relative * diagonal, "centroid");
}

// What the display tessellation of a body says about it.
struct MeshReport {
  // Every welded triangle edge used once each way.
  bool watertight = false;
  // The triangles' area vectors cancel (to 1e-6 of the area): nothing is
  // missing, though zero-area slits may remain (as along the straight
  // generators of a cone, where collinear triangles are dropped).
  bool closed = false;
  double volume = 0.0;
  core::Point3 centroid;
  std::size_t triangles = 0;
};

// Tessellates the body at the chord tolerance and welds the corners by their
// exact float coordinates (neighbouring faces share their edge polylines).
inline MeshReport mesh_report(const api::BodyHandle& body, double tolerance = 0.01) {
  const auto mesh = meshing::tessellate_body(body, tolerance);
  if (!mesh) {
    ADD_FAILURE() << "tessellation failed: " << mesh.error().message;
    return {};
  }
  std::map<std::array<std::uint32_t, 3>, std::uint32_t> welded;
  std::vector<std::uint32_t> id(mesh->vertex_count());
  for (std::size_t i = 0; i < id.size(); ++i) {
    const std::array<std::uint32_t, 3> key{std::bit_cast<std::uint32_t>(mesh->positions[3 * i]),
                                           std::bit_cast<std::uint32_t>(mesh->positions[3 * i + 1]),
                                           std::bit_cast<std::uint32_t>(mesh->positions[3 * i + 2])};
    id[i] = welded.emplace(key, static_cast<std::uint32_t>(welded.size())).first->second;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = id[mesh->indices[t + k]];
      const std::uint32_t b = id[mesh->indices[t + (k + 1) % 3]];
      if (a != b) ++uses[{a, b}];
    }
  }
  bool watertight = !uses.empty();
  for (const auto& [edge, n] : uses) {
    const auto back = uses.find({edge.second, edge.first});
    if (n != 1 || back == uses.end() || back->second != 1) watertight = false;
  }
  core::Vector3 net = core::Vector3::zero();
  double area = 0.0;
  const auto at = [&](std::uint32_t i) {
    return core::Point3{mesh->positions[3 * i], mesh->positions[3 * i + 1], mesh->positions[3 * i + 2]};
  };
  for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
    const core::Point3 a = at(mesh->indices[t]);
    const core::Vector3 n = core::cross(at(mesh->indices[t + 1]) - a, at(mesh->indices[t + 2]) - a) * 0.5;
    net += n;
    area += core::magnitude(n);
  }
  const bool closed = mesh->triangle_count() > 0 && core::magnitude(net) <= 1e-6 * area;
  const api::MeshBuffers one[] = {*mesh};
  const auto props = api::mesh_mass_properties(one);
  return {watertight, closed, props.volume, props.centroid, mesh->triangle_count()};
}

// The same solid with every face stored turned over: its surface with the
// parameters exchanged (a processor surface's orientation flag toggled),
// its wires reversed and the face used reversed, as a boolean or a blend
// may leave it. Each face keeps its side and its boundary.
inline api::BodyHandle faces_turned_over(const api::BodyHandle& body) {
  std::vector<topology::Shell> shells;
  for (const auto& shell : topology::solid_of(body).value()->boundaries) {
    std::vector<topology::Face> faces;
    for (const auto& f : shell.faces) {
      std::vector<topology::Wire> stored;
      for (const auto& w : f.boundaries) stored.push_back(w.inverse());
      faces.push_back(topology::Face::try_new(stored, geometry::surface_inverted(f.surface()), !f.orientation).value());
    }
    shells.push_back(topology::Shell{std::move(faces)});
  }
  return solid_handle(topology::Solid::make(std::move(shells)));
}

// Closed and watertight display tessellation.
inline void expect_watertight(const api::BodyHandle& body) {
  const MeshReport r = mesh_report(body);
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(r.watertight);
}

}  // namespace lv::modeling::testing
