/*
 * Turns line, cubic and arc segments into homogeneous NURBS curves placed in space, and brings
 * corresponding curves to a common form in which their control points pair up index by index.
 * sections_to_curves runs segment_to_curve over every loop with the section's own transform and
 * stops at the first error. make_curves_compatible then works in place and in a fixed order:
 * degrees are raised first, knots are normalised to one range, and the knot vectors are merged
 * pairwise through the first curve. Bad input comes back as an error value, while a curve without
 * a parameter range at the merging stage is thrown as a fault.
 */
#include "kernel/modeling/section_curves.hpp"

#include <cmath>
#include <numbers>

#include <fmt/core.h>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/arc_frame.hpp"
#include "kernel/geometry/degree_elevation.hpp"
#include "kernel/geometry/knot_insertion.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector4;
using geometry::NurbsCurve;

// Arcs get one rational span per started quarter turn; the slack keeps an
// exact half turn at two spans.
constexpr double kQuarterTurnSweep = std::numbers::pi / 2.0;
constexpr double kSpanSlack = 1e-9;
// Knots closer than this are one knot when two knot vectors are merged; the
// last knot is recognised to a tighter tolerance.
constexpr double kSameKnot = 1e-6;
constexpr double kLastKnot = 1e-12;

Vector4 placed(const core::Matrix4& m, Point3 p) { return core::to_homogeneous(core::transform_point(m, p)); }

// Throws instead of returning an error because segment_to_curve already drops curves whose knots
// span no range, so a failure here means a caller broke that rule.
void normalize_or_fault(NurbsCurve& c) {
  if (!geometry::knot_vector_normalize(c.knot_vec)) {
    throw core::KernelFault("a section curve has no parameter range");
  }
}

}  // namespace

std::expected<std::optional<NurbsCurve>, api::KernelError> segment_to_curve(const sections::Segment3& segment,
                                                                           const core::Matrix4& m) {
  NurbsCurve curve;
  if (const auto* l = std::get_if<sections::segment::Line>(&segment)) {
    curve = NurbsCurve{geometry::KnotVec{{0, 0, 1, 1}}, {placed(m, l->from), placed(m, l->to)}};
  } else if (const auto* c = std::get_if<sections::segment::Cubic>(&segment)) {
    curve = NurbsCurve{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}},
                       {placed(m, c->p0), placed(m, c->p1), placed(m, c->p2), placed(m, c->p3)}};
  } else {
    const auto& a = std::get<sections::segment::Arc>(segment);
    const auto frame = geometry::arc_from_three_points(a.start, a.through, a.end);
    if (!frame) return std::unexpected(api::KernelError::invalid("degenerate arc in a section"));
    // A sweep of 200 degrees gives 200 / 90 = 2.22 and so 3 spans of 66.7 degrees. The lower bound
    // of 1 keeps a tiny sweep from yielding zero spans and a division by zero in the step.
    const std::size_t spans =
        std::max<std::size_t>(1, core::saturating_cast<std::size_t>(std::ceil(frame->sweep / kQuarterTurnSweep - kSpanSlack)));
    const double step = frame->sweep / static_cast<double>(spans);
    // Weight of each span's middle control point. A span covers a quarter turn at most, so the
    // half angle stays within 45 degrees and the weight at or above about 0.707, which keeps the
    // division by w below harmless.
    const double w = std::cos(step / 2.0);
    const auto at = [&](double angle, double scale) {
      return frame->center + (frame->x_axis * std::cos(angle) + frame->y_axis * std::sin(angle)) * (frame->radius * scale);
    };
    std::vector<Vector4> points{placed(m, at(0.0, 1.0))};
    std::vector<double> knots{0, 0, 0};
    for (std::size_t i = 0; i < spans; ++i) {
      // The middle control point sits where the end tangents of the span meet, at radius / w from
      // the centre: for radius 10 and a quarter turn, 14.142. It is mapped as a plain position
      // first and multiplied by its weight afterwards, since homogeneous points store x * w.
      const Point3 q = core::transform_point(m, at((static_cast<double>(i) + 0.5) * step, 1.0 / w));
      points.push_back(Vector4{q.x * w, q.y * w, q.z * w, w});
      points.push_back(placed(m, at(static_cast<double>(i + 1) * step, 1.0)));
      // Each interior joint is a double knot, as degree 2 needs for the curve to pass through the
      // point on the arc there. Three spans give 7 points and the 10 knots 0, 0, 0, 1/3, 1/3, 2/3,
      // 2/3, 1, 1, 1, which satisfies points + degree + 1.
      if (i + 1 < spans) {
        const double k = static_cast<double>(i + 1) / static_cast<double>(spans);
        knots.push_back(k);
        knots.push_back(k);
      }
    }
    knots.insert(knots.end(), {1, 1, 1});
    auto checked = geometry::bspline_curve_new(geometry::KnotVec{std::move(knots)}, std::move(points));
    if (!checked) {
      return std::unexpected(api::KernelError::invalid(fmt::format("arc curve: {}", geometry::to_string(checked.error()))));
    }
    curve = std::move(*checked);
  }
  if (!(std::abs(curve.knot_vec.back() - curve.knot_vec.front()) > geometry::kKnotTolerance)) return std::nullopt;
  return curve;
}

std::expected<std::vector<std::vector<std::vector<NurbsCurve>>>, api::KernelError> sections_to_curves(
    const std::vector<sections::SkinSection>& sections) {
  std::vector<std::vector<std::vector<NurbsCurve>>> out;
  out.reserve(sections.size());
  for (const auto& s : sections) {
    std::vector<std::vector<NurbsCurve>> loops;
    loops.reserve(s.loops.size());
    for (const auto& loop : s.loops) {
      std::vector<NurbsCurve> curves;
      curves.reserve(loop.size());
      for (const auto& seg : loop) {
        auto c = segment_to_curve(seg, s.transform);
        if (!c) return std::unexpected(std::move(c.error()));
        // A skipped segment leaves no gap, so an index into this list need not equal the segment's
        // index in its loop.
        if (*c) curves.push_back(std::move(**c));
      }
      loops.push_back(std::move(curves));
    }
    out.push_back(std::move(loops));
  }
  return out;
}

// Walks both vectors with one shared index and inserts the smaller value into the curve that lacks
// it. With interior knots 0.5 in a and 0.25 in b, index 2 puts 0.25 into a, index 3 puts 0.5 into
// b, and both end as 0, 0, 0.25, 0.5, 1, 1. The curves must already share a degree, otherwise
// their end knots repeat a different number of times and do not line up.
void synchronize_knot_vectors(NurbsCurve& a, NurbsCurve& b) {
  normalize_or_fault(a);
  normalize_or_fault(b);
  // Every step either advances or inserts one knot below the current index
  // of both vectors' combined length; the bound only guards the walk.
  const std::size_t limit = 4 * (a.knot_vec.size() + b.knot_vec.size()) + 8;
  for (std::size_t i = 0, steps = 0; steps < limit; ++steps) {
    if (i >= a.knot_vec.size() || i >= b.knot_vec.size()) break;
    const double x = a.knot_vec[i];
    const double y = b.knot_vec[i];
    if (std::abs(x - 1.0) <= kLastKnot && std::abs(y - 1.0) <= kLastKnot) break;
    // Values within the tolerance count as matching but are not made equal, so the two vectors may
    // still differ by up to 1e-6 at an index. After an insertion both hold the same knot here,
    // which is why the index advances in every case.
    if (x - y > kSameKnot) {
      geometry::insert_knot_value(a, y);
    } else if (y - x > kSameKnot) {
      geometry::insert_knot_value(b, x);
    }
    ++i;
  }
  // Both at their last value: the shorter gets the end value as often as
  // the lengths differ.
  while (a.knot_vec.size() < b.knot_vec.size()) geometry::insert_knot_value(a, 1.0);
  while (b.knot_vec.size() < a.knot_vec.size()) geometry::insert_knot_value(b, 1.0);
}

std::expected<void, geometry::GeometryError> make_curves_compatible(std::vector<NurbsCurve>& curves) {
  if (curves.empty()) return std::unexpected(geometry::GeometryError{geometry::EmptyControlPoints{}});
  if (curves.size() == 1) {
    normalize_or_fault(curves[0]);
    return {};
  }
  // Degrees are settled before any knots are compared, because raising a degree also raises the
  // multiplicity of the knots.
  std::size_t degree = 0;
  for (const auto& c : curves) degree = std::max(degree, geometry::bspline_curve_degree(c));
  for (auto& c : curves) {
    while (geometry::bspline_curve_degree(c) < degree) geometry::bspline_curve_elevate_degree(c);
  }
  for (auto& c : curves) normalize_or_fault(c);
  // Twice, so that knots later pairs brought into the first curve reach the
  // curves synchronised before them.
  for (int pass = 0; pass < 2; ++pass) {
    // With interior knots none, 0.5 and 0.3 in three curves, the first pass gives curve 0 both
    // values but leaves the second curve without 0.3; the second pass supplies it.
    for (std::size_t i = 1; i < curves.size(); ++i) synchronize_knot_vectors(curves[0], curves[i]);
  }
  return {};
}

}  // namespace lv::modeling
