/*
 * Takes shells from an edit to a finished solid body, or to an error at the first check that
 * fails. finish_direct_edit assembles the solid, tests its faces one by one, turns the result
 * outwards and judges validity last. The face test flattens the loops of a planar face into
 * polygons, picks the largest as the outer one, looks for openings that start outside it, then
 * sweeps the sides of all the loops together for crossings. Nothing is kept between calls.
 */
#include "kernel/adapter/edited_solid.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>

#include <fmt/format.h>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point2;

// Signed area, positive for a counter-clockwise polygon. The square (0,0), (1,0), (1,1), (0,1)
// sums to 0 + 1 + 1 + 0 = 2 and gives 1. An empty polygon gives 0, because the loop with its
// modulo never runs.
double shoelace(const std::vector<Point2>& poly) {
  double sum = 0.0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point2& a = poly[i];
    const Point2& b = poly[(i + 1) % poly.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2.0;
}

// Even-odd rule with a ray towards growing x.
bool inside(const std::vector<Point2>& poly, const Point2& p) {
  bool in = false;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Point2& a = poly[i];
    const Point2& b = poly[(i + 1) % poly.size()];
    // A side counts when exactly one end is strictly above p. That leaves out horizontal sides, so
    // the division below never has a zero divisor, and a corner at the height of p is not counted
    // twice where the outline passes through it.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

// Has opposite signs for points c on the two sides of the line through a and b, and is zero on the
// line.
double orient(const Point2& a, const Point2& b, const Point2& c) { return core::cross(b - a, c - a); }

// One polygon side. The polygon and index tell tested which sides are neighbours; lo and hi are
// the x range the sweep sorts and stops by.
struct Segment {
  Point2 a;
  Point2 b;
  std::size_t polygon;
  std::size_t index;
  double lo;  // smallest x
  double hi;  // largest x
};

// The ends of each segment must lie strictly on opposite sides of the other. (0,0)-(2,2) and
// (0,2)-(2,0) give 4 * -4 and -4 * 4, both negative, so they cross. A touching end or a collinear
// overlap makes a product zero and does not count.
bool crosses(const Segment& s, const Segment& t) {
  return orient(s.a, s.b, t.a) * orient(s.a, s.b, t.b) < 0.0 && orient(t.a, t.b, s.a) * orient(t.a, t.b, s.b) < 0.0;
}

// Segments of one polygon that follow each other are never tested, nor
// those of a polygon of three points or fewer.
bool tested(const Segment& s, const Segment& t, const std::vector<std::vector<Point2>>& polys) {
  if (s.polygon != t.polygon) return true;
  const std::size_t n = polys[s.polygon].size();
  if (n <= 3) return false;
  // The sweep delivers pairs in x order, so the indices are put in order before they are compared.
  const std::size_t i = std::min(s.index, t.index);
  const std::size_t j = std::max(s.index, t.index);
  // The second condition is the closing pair: with n = 5, sides 4 and 0 share a corner just as 0
  // and 1 do, while 0 and 2 are tested.
  return j != i + 1 && !(i == 0 && j == n - 1);
}

// Whether any two tested segments cross. Only the existence matters (the
// message names the face alone), so the pairs are found by a sweep along x
// instead of all against all.
bool any_crossing(const std::vector<std::vector<Point2>>& polys) {
  std::vector<Segment> segments;
  for (std::size_t p = 0; p < polys.size(); ++p) {
    const auto& poly = polys[p];
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point2& a = poly[i];
      const Point2& b = poly[(i + 1) % poly.size()];
      segments.push_back({a, b, p, i, std::min(a.x, b.x), std::max(a.x, b.x)});
    }
  }
  std::vector<std::size_t> order(segments.size());
  std::iota(order.begin(), order.end(), 0);
  // A plain < is no strict weak ordering once a NaN is among the keys, and stable_sort requires
  // one.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return core::total_order_less(segments[a].lo, segments[b].lo); });
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Segment& s = segments[order[k]];
    const double s_ylo = std::min(s.a.y, s.b.y);
    const double s_yhi = std::max(s.a.y, s.b.y);
    for (std::size_t m = k + 1; m < order.size(); ++m) {
      const Segment& t = segments[order[m]];
      // Sorted by lo: once t starts beyond s's end no later one overlaps.
      // A NaN end compares false and ends nothing early.
      if (t.lo > s.hi) break;
      // Segments with separate y ranges cannot cross, which spares them the four orientation
      // products. Ranges that merely touch go on to the full test.
      if (std::max(t.a.y, t.b.y) < s_ylo || std::min(t.a.y, t.b.y) > s_yhi) continue;
      if (tested(s, t, polys) && crosses(s, t)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> check_planar_boundaries(const topology::Face& face, std::uint32_t face_id) {
  const geometry::Surface surface = face.surface();
  const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface));
  if (plane == nullptr) return std::nullopt;
  // The two plane vectors are used at their own length. This stretches the polygons but scales all
  // their areas alike, so which loop is largest, what lies inside and what crosses stay the same.
  const core::Vector3 pu = plane->p - plane->o;
  const core::Vector3 pv = plane->q - plane->o;
  std::vector<std::vector<Point2>> polys;
  for (const topology::Wire& wire : face.boundaries) {
    std::vector<Point2> poly;
    for (const topology::Edge& use : wire.edges) {
      const auto points = meshing::edge_sample_points(use, kPlanarBoundarySteps);
      // The last sample is dropped because the next edge starts there. Writing i + 1 on the left
      // keeps an empty sample list from wrapping the unsigned size.
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const core::Vector3 d = points[i] - plane->o;
        poly.push_back({core::dot(d, pu), core::dot(d, pv)});
      }
    }
    polys.push_back(std::move(poly));
  }
  if (polys.empty()) return std::nullopt;
  std::size_t outer = 0;
  // Below any area, so that a loop of zero area can still be chosen.
  double largest = -1.0;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    // Among equal areas the later loop wins.
    const double area = std::abs(shoelace(polys[i]));
    if (area >= largest) {
      largest = area;
      outer = i;
    }
  }
  // An outer polygon of two points or fewer encloses nothing, and the test would then refuse each
  // opening.
  if (polys[outer].size() > 2) {
    for (std::size_t i = 0; i < polys.size(); ++i) {
      if (i == outer || polys[i].empty()) continue;
      // One point per opening is enough here: a loop that starts inside and runs out across the
      // outline is left to the crossing test below.
      if (!inside(polys[outer], polys[i].front())) {
        return fmt::format("an opening of face {} would lie outside the face (a moved or resized feature runs off its "
                           "face)",
                           face_id);
      }
    }
  }
  if (any_crossing(polys)) {
    return fmt::format("the boundary of face {} would cross itself (a moved or resized feature runs off its face)",
                       face_id);
  }
  return std::nullopt;
}

std::expected<api::BodyHandle, api::KernelError> finish_direct_edit(std::vector<topology::Shell> shells,
                                                                    std::string_view label) {
  auto solid = solid_from_shells(std::move(shells), label);
  if (!solid) return std::unexpected(solid.error());
  // Counts on across shells: after a first shell of 6 faces, the second one starts at face 6.
  std::uint32_t face_id = 0;
  for (const topology::Shell& shell : solid->boundaries) {
    for (const topology::Face& face : shell.faces) {
      if (auto problem = check_planar_boundaries(face, face_id)) {
        return std::unexpected(api::KernelError::invalid(fmt::format("{}: {}", label, *problem)));
      }
      ++face_id;
    }
  }
  // Turned before the check, so that the body judged is the very body returned.
  api::BodyHandle body = api::BodyHandle::make<topology::SolidBody>(orient_outward(std::move(*solid)));
  const ValidityReport report = check_validity(body);
  if (!report.valid) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("{} produced an invalid solid: {}", label, report.problem.value_or(""))));
  }
  return body;
}

}  // namespace lv::adapter
