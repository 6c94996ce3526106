#pragma once
// Construction's bodies in the fillet engine's form and back, for the
// engine's tests: the shell of a body converted, edges found by their end
// points, the engine's result made a body again and measured.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/tests/test_support.hpp"
#include "kernel/topology/body.hpp"

namespace lv::fillet::test {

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

}  // namespace lv::fillet::test
