#pragma once
// Prisms rounded on every edge: the edges a designer's "all edges" takes,
// prisms over closed paths, and Steiner's formula for the volume of a prism
// shrunk by the radius and grown again by the ball.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/profile_face.hpp"

namespace lv::fillet::test {

// Every edge a designer's "all edges" takes: all but the smooth seams, on
// every shell of the body (ids run over the shells in order).
inline std::vector<std::uint32_t> sharp_edge_ids(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) throw std::runtime_error(solid.error().message);
  std::vector<std::uint32_t> ids;
  std::uint32_t offset = 0;
  for (const auto& shell : (*solid)->boundaries) {
    const auto smooth = adapter::smooth_edge_map(shell.faces);
    const auto edges = shell_edge_list(shell.faces);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!smooth.smooth(edges[i])) ids.push_back(offset + static_cast<std::uint32_t>(i));
    }
    offset += static_cast<std::uint32_t>(edges.size());
  }
  return ids;
}

// A prism over an axis-aligned polygon of height c, some vertical edges
// rounded with radius R, then every edge rounded with r. The result is the
// prism shrunk by r and grown again by a ball of radius r, whose volume is
// Steiner's: V' + S' r + M' r^2 + 4/3 pi r^3 over the shrunk prism (area A',
// perimeter P' of its plan, height c - 2r), with the integral of mean
// curvature M' = (pi/2) P' + pi (c - 2r) (the plan's boundary turns once).
// Shrinking moves each straight side in by r (area - P0 r + 4 r^2, perimeter
// - 8 r) and a round of radius R to R - r (convex) or R + r (concave).
struct Round {
  core::Point2 corner;
  bool convex = true;
};
inline double rounded_everywhere(double area0, double perimeter0, double c, double big, double r,
                          const std::vector<Round>& rounds) {
  double area = area0 - perimeter0 * r + 4 * r * r;
  double perimeter = perimeter0 - 8 * r;
  for (const Round& k : rounds) {
    const double rho = k.convex ? big - r : big + r;
    area += (k.convex ? -1 : 1) * (1 - core::kPi / 4) * rho * rho;
    perimeter += (core::kPi / 2 - 2) * rho;
  }
  const double h = c - 2 * r;
  return area * h + (2 * area + perimeter * h) * r + (core::kPi / 2 * perimeter + core::kPi * h) * r * r +
         4 * core::kPi * r * r * r / 3;
}

// The prism of a closed path in the xy plane from z = 0 to z = height.
inline api::BodyHandle path_prism(const modeling::profile::Segments& path, double height) {
  const modeling::PlaneFrame frame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto face = modeling::face_from_profile(frame, path, {});
  if (!face) throw std::runtime_error(face.error().message);
  auto body = modeling::extrude(*face, {0, 0, height});
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

// The area and length of a closed plan of lines and circular arcs, run
// counter-clockwise round the material (Green's theorem, piece by piece).
struct Plan {
  double area = 0;
  double perimeter = 0;
  void line(core::Point2 p, core::Point2 q) {
    area += (p.x * q.y - q.x * p.y) / 2;
    perimeter += std::hypot(q.x - p.x, q.y - p.y);
  }
  // About c with radius rho from angle t0 to t1 (t1 < t0 runs clockwise).
  void arc(core::Point2 c, double rho, double t0, double t1) {
    const double chord = c.x * (std::sin(t1) - std::sin(t0)) - c.y * (std::cos(t1) - std::cos(t0));
    area += (rho * rho * (t1 - t0) + rho * chord) / 2;
    perimeter += rho * std::fabs(t1 - t0);
  }
};

// A square convex corner c of an upright prism's plan chamfered with d on
// its three edges, at u = d - (depth below the top): the two sides moved in
// by u, cut by the upright edge's diagonal (d from the corner along each
// side) while it lasts (u < d / 2), since the three chamfers meet in a
// point. `in` is the direction the plan (counter-clockwise) arrives along,
// `out` the one it leaves along; the section's points there in order.
inline std::vector<core::Point2> chamfered_square_corner(core::Point2 c, core::Point2 in, core::Point2 out, double d,
                                                         double u) {
  const core::Point2 m_in{-in.y, in.x};
  const core::Point2 m_out{-out.y, out.x};
  if (u >= d / 2) return {{c.x + (m_in.x + m_out.x) * u, c.y + (m_in.y + m_out.y) * u}};
  return {{c.x + m_in.x * u - in.x * (d - u), c.y + m_in.y * u - in.y * (d - u)},
          {c.x + m_out.x * u + out.x * (d - u), c.y + m_out.y * u + out.y * (d - u)}};
}

// A prism of height c chamfered with d on every edge whose walls stand
// upright, by its slices: the chamfered plan through the middle and, towards
// the top and the bottom, the section at u = d - (depth below the top or
// height above the bottom), integrated by Simpson's rule over the pieces of
// [0, d] between the given points where the section's shape changes.
template <class Section>
double sliced_chamfered_prism(const Section& section, double c, double d, std::vector<double> splits = {}) {
  splits.insert(splits.begin(), 0.0);
  splits.push_back(d);
  double ends = 0;
  for (std::size_t i = 0; i + 1 < splits.size(); ++i) {
    const double lo = splits[i];
    const double hi = splits[i + 1];
    const int n = 256;
    const double h = (hi - lo) / n;
    double sum = section(lo) + section(hi);
    for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4 : 2) * section(lo + k * h);
    ends += sum * h / 3;
  }
  return section(0.0) * (c - 2 * d) + 2 * ends;
}

// Steiner's formula for a prism of height c whose plan, shrunk by r, has
// the given area and perimeter: the body rounded everywhere with r when all
// its edges are convex and the shrunk prism's reach is at least r.
inline double grown_prism(double area, double perimeter, double c, double r) {
  const double h = c - 2 * r;
  return area * h + (2 * area + perimeter * h) * r + (core::kPi / 2 * perimeter + core::kPi * h) * r * r +
         4 * core::kPi * r * r * r / 3;
}

}  // namespace lv::fillet::test
