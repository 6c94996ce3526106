/*
 * Blends the selected edges of one shell by a round trip through the fillet engine. Control runs
 * through generic_fillet: the run-on check and the section count read the caller's own edges, then
 * everything moves to a copy whose curves may be replaced. The copy, the engine shell and the
 * result are tied together by edge identities, first from source edge to copy, then from copy to
 * engine edge. The EngineConversion filled on the way in supplies the records for the way back, so
 * one object has to serve both directions. Errors come back as values, and the caller's faces are
 * not written to.
 */
#include "kernel/fillet/generic_fillet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/boolean/exact_seams.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/engine_conversion.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/fillet_driver.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/topology/face_copy.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::fillet {

namespace {

using api::KernelError;

// An unselected edge continues a selected one tangentially when their
// leaving directions have a dot product at most this.
constexpr double kRunOnDot = -0.999999;
// Samples of the shape classification (32 segments).
constexpr std::size_t kShapeSegments = 32;
// The tolerance of the selected intersection edges' fits: this share of the
// part's size (vertex_extent, at least 1), so that a part is blended alike
// wherever it lies and however it is turned. The floor of 1e-6 stays
// four decades above the rounding of coordinates anywhere in the modelling
// range (1.2e-10 at 1e6 from the origin), so the place never has to coarsen
// it.
constexpr double kScaleTolerance = 1e-6;
// Spans of the intersection approximation: the first try, the last count
// that is still doubled, and the search's iterations.
constexpr std::size_t kFirstSpans = 8;
// With doubling from 8, a try with 256 spans is still followed by one with 512, and a failure
// there ends the search.
constexpr std::size_t kLastDoubledSpans = 256;
constexpr std::size_t kProjectionTrials = 100;
// Shorter derivatives give no tangent.
constexpr double kMinDerivative = 1e-300;
// The largest size an engine EdgeTooShort reports is shown a hair below the
// engine's bound.
constexpr double kLargestSizeFactor = 0.999999999;

// Shown for a vertex blend and also for each engine error that has no text of its own in
// engine_error_message.
constexpr std::string_view kCornerHint = "try fewer edges, a smaller size, or select edges that do not meet at a corner";
constexpr std::string_view kShortEdgeHint =
    "each end of an edge at a corner or at the end of the selection needs about one size of length; ends joined "
    "tangentially to another selected edge do not (select the whole tangent chain), as long as the size stays below "
    "the edge's own radius of curvature";
constexpr std::string_view kUnappliedHint = "the kernel cannot blend these edges; select other edges or use a smaller size";

bool touches(const topology::Edge& e, const topology::Vertex& v) { return e.front().same(v) || e.back().same(v); }

// The copy of every face in one sharing scope, and each source edge's copy.
struct WorkingCopy {
  std::vector<topology::Face> faces;
  // Keyed by the source edge's identity, which both orientations share; the value has the
  // orientation of the first boundary that held the edge, so a user has to compare orientations
  // before using it.
  std::unordered_map<const void*, topology::Edge> edge_of;
};

WorkingCopy working_copy(std::span<const topology::Face> faces) {
  WorkingCopy out;
  // One ElementCopy serves all the faces: an edge shared by two faces must stay one edge in the
  // copy, or the shell would fall apart along it.
  topology::ElementCopy copy;
  out.faces.reserve(faces.size());
  for (const topology::Face& f : faces) {
    cancel::check_cancelled();
    out.faces.push_back(copy.face(f));
    const topology::Face& made = out.faces.back();
    // Source and copy are paired by position, which relies on the copy keeping the order of
    // boundaries and of the edges within them.
    for (std::size_t w = 0; w < f.boundaries.size() && w < made.boundaries.size(); ++w) {
      const auto& source = f.boundaries[w].edges;
      const auto& copied = made.boundaries[w].edges;
      for (std::size_t i = 0; i < source.size() && i < copied.size(); ++i) {
        // An edge between two faces is met twice; try_emplace keeps the first copy and ignores the
        // second.
        out.edge_of.try_emplace(source[i].identity(), copied[i]);
      }
    }
  }
  return out;
}

// The distance from p to its foot on the surface; infinite when the search
// finds none.
double surface_deviation(const geometry::Surface& surface, core::Point3 p) {
  const auto uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kProjectionTrials);
  // Infinity exceeds every tolerance, so a point without a foot makes the fit that asked fail
  // instead of passing unmeasured.
  if (!uv) return std::numeric_limits<double>::infinity();
  return core::distance(geometry::surface_subs(surface, uv->first, uv->second), p);
}

// Ids 3 and 7 give "[3, 7]"; an empty list gives "[]".
std::string ids_text(std::span<const std::uint32_t> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{}", ids[i]);
  }
  out += "]";
  return out;
}

}  // namespace

// Both tangents at a shared vertex point away from it, so a smooth continuation shows as nearly
// opposite directions with a dot product near -1. The bound of -0.999999 admits a kink of about
// 0.0014 rad (0.08 degrees). Each end of each selected edge is held against the whole edge list of
// the shell.
std::expected<void, KernelError> check_tangent_run_on(std::span<const topology::Face> faces,
                                                     std::span<const topology::Edge> selected,
                                                     std::span<const std::uint32_t> ids, std::string_view label) {
  std::unordered_set<const void*> chosen;
  for (const auto& e : selected) chosen.insert(e.identity());
  const std::vector<topology::Edge> edges = shell_edge_list(faces);
  std::optional<adapter::SmoothEdgeMap> smooth;
  for (std::size_t k = 0; k < selected.size(); ++k) {
    cancel::check_cancelled();  // each selected edge meets every edge of the shell
    const topology::Edge& edge = selected[k];
    // A closed edge starts and ends at the same vertex, so it has no end at which a blend would
    // stop.
    if (edge.vertices[0].same(edge.vertices[1])) continue;
    for (const topology::Vertex& v : {edge.front(), edge.back()}) {
      const auto t = adapter::edge_tangent_at_vertex(edge, v);
      if (!t) continue;
      for (const topology::Edge& other : edges) {
        if (other.same(edge) || !touches(other, v)) continue;
        const auto t2 = adapter::edge_tangent_at_vertex(other, v);
        if (!t2 || core::dot(*t, *t2) > kRunOnDot) continue;
        // The blend goes on into a selected edge here, so this end is settled and the remaining
        // edges at the vertex are not looked at.
        if (chosen.contains(other.identity())) break;
        // The map covers the whole shell, so it is built only when an unselected continuation
        // first turns up, and then kept for the rest of the check.
        if (!smooth) smooth = adapter::smooth_edge_map(faces);
        if (smooth->smooth(other)) continue;
        // Without an id for this position, the message names the position itself.
        const std::uint32_t id = k < ids.size() ? ids[k] : static_cast<std::uint32_t>(k);
        return std::unexpected(KernelError::invalid(
            fmt::format("{}: edge {} runs on tangentially into an edge that is not selected; a blend cannot stop there",
                        label, id),
            "select the whole tangent chain"));
      }
    }
  }
  return {};
}

// For a quarter arc of radius 10 and size 2, the angle is 1.5708 and the step sqrt(10/12) * 0.04 =
// 0.03651, which gives 43.02 and so 44 sections. A full circle of the same radius needs 173 and is
// held to 96. An empty selection gives the minimum of 5.
std::uint64_t section_count(std::span<const topology::Edge> selected, double size) {
  std::uint64_t count = kMinSections;
  for (const auto& edge : selected) {
    const auto shape = adapter::classify_edge_shape(0, edge, kShapeSegments);
    std::uint64_t n = kOtherShapeSections;
    if (shape.shape == adapter::EdgeShape::Line) {
      n = kLineSections;
    } else if (shape.shape == adapter::EdgeShape::Circle && shape.radius) {
      const double r = *shape.radius;
      const double steps = std::ceil((shape.length / r) / (std::sqrt(r / (r + size)) * kSectionAngleStep));
      // A radius tiny against the size makes the step tiny and the quotient huge; a plain cast of
      // a double beyond the integer's range would be undefined, while the saturated one is simply
      // clamped below.
      n = core::saturating_cast<std::uint64_t>(steps);
    }
    count = std::max(count, n);
  }
  return std::clamp(count, kMinSections, kMaxSections);
}

KernelError engine_error_message(const FilletError& error, std::span<const std::uint32_t> ids, double size,
                                 std::string_view label) {
  if (std::holds_alternative<VertexBlendUnsupported>(error)) {
    return KernelError::invalid(
        fmt::format("{}: three or more selected edges meet at one vertex; the kernel cannot blend such corners yet",
                    label),
        std::string(kCornerHint));
  }
  if (const auto* shortage = std::get_if<EdgeTooShort>(&error)) {
    // The engine names the edge by its position in the list it was given, which follows the order
    // of the selection and hence of ids.
    const std::string id = shortage->edge < ids.size() ? fmt::format("{}", ids[shortage->edge])
                                                       : fmt::format("{}", shortage->edge);
    return KernelError::invalid(
        fmt::format("{} failed: edge {} is {} mm long, too short for size {}; the largest size it allows is {} mm",
                    label, id, core::format_fixed(shortage->length, 3), core::format_display(size),
                    core::format_fixed(shortage->max_radius * kLargestSizeFactor, 3)),
        std::string(kShortEdgeHint));
  }
  return KernelError::invalid(fmt::format("{} failed: {}", label, to_string(error)), std::string(kCornerHint));
}

// An edge counted (1, 1) is sound; a free border gives (1, 0), two faces running the same way (2,
// 0), and a third face on an edge (2, 1). A shell without any edges counts as closed.
bool engine_shell_closed(const FilletShell& shell) {
  // Uses of each edge: (forward, backward), as seen from the faces.
  std::unordered_map<EdgeId, std::pair<std::size_t, std::size_t>> uses;
  for (const FilletFace& f : shell.faces) {
    // The walks are taken by non-const reference because next() advances them.
    for (EdgeWalk& walk : face_boundary_walks(f)) {
      while (auto e = walk.next()) {
        auto& u = uses[e->identity()];
        (e->orientation ? u.first : u.second) += 1;
      }
    }
  }
  return std::all_of(uses.begin(), uses.end(), [](const auto& entry) {
    return entry.second.first == 1 && entry.second.second == 1;
  });
}

// An extent of 250 gives 2.5e-4; an extent of 0.2 is raised to 1 and gives 1e-6.
double intersection_fit_tolerance(std::span<const topology::Face> faces) {
  return std::max(vertex_extent(faces), 1.0) * kScaleTolerance;
}

std::optional<geometry::Curve> exact_intersection_edge(const topology::Edge& edge, double tol) {
  const boolean::ExactEdgeOutcome exact = boolean::exact_edge_curve(edge, tol);
  if (const auto* line = std::get_if<geometry::Line>(&exact)) return geometry::Curve{*line};
  if (const auto* arc = std::get_if<geometry::NurbsCurve>(&exact)) return geometry::Curve{*arc};
  return std::nullopt;
}

// Each span is a cubic Bézier piece through two neighbouring samples, with inner control points a
// third of the chord along the unit tangents. Neighbouring pieces share the tangent direction at
// their joint, though not the speed when their chords differ. The result runs the same way as the
// source curve but over [0, 1], not over the source's parameter range.
std::optional<geometry::Curve> approximate_intersection_edge(const geometry::IntersectionCurve& curve, double tol) {
  const geometry::Curve whole{curve};
  const auto range = geometry::curve_parameter_range(whole);
  if (range.first.kind == geometry::ParameterBound::Kind::Unbounded ||
      range.second.kind == geometry::ParameterBound::Kind::Unbounded) {
    return std::nullopt;
  }
  const double t0 = range.first.value;
  const double t1 = range.second.value;
  const geometry::Surface& s0 = *curve.surface0;
  const geometry::Surface& s1 = *curve.surface1;
  for (std::size_t n = kFirstSpans;; n *= 2) {
    const auto spans = static_cast<double>(n);
    std::vector<core::Point3> points(n + 1);
    std::vector<core::Vector3> tangents(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      // The last sample takes t1 itself, so that rounding cannot move the end of the curve off its
      // vertex.
      const double t = i == n ? t1 : t0 + static_cast<double>(i) * (t1 - t0) / spans;
      points[i] = geometry::curve_subs(whole, t);
      const core::Vector3 d = geometry::curve_der(whole, t);
      const double length = core::magnitude(d);
      // The negated comparison also refuses a NaN length; a vanishing derivative has no direction
      // to give to the spline.
      if (!core::all_finite(points[i]) || !core::all_finite(d) || !(length >= kMinDerivative)) return std::nullopt;
      tangents[i] = d / length;
    }
    // Triple inner knots make each span a separate Bézier piece. With 8 spans there are 4 + 7 * 3
    // + 4 = 29 knots for 3 * 8 + 1 = 25 control points, the 4 extra being the degree plus one.
    std::vector<double> knots{0.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 1; k < n; ++k) {
      const double value = static_cast<double>(k) / spans;
      knots.insert(knots.end(), {value, value, value});
    }
    knots.insert(knots.end(), {1.0, 1.0, 1.0, 1.0});
    std::vector<core::Point3> control;
    control.reserve(3 * n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double h = core::distance(points[i], points[i + 1]);
      control.push_back(points[i]);
      control.push_back(points[i] + tangents[i] * (h / 3.0));
      control.push_back(points[i + 1] - tangents[i + 1] * (h / 3.0));
    }
    control.push_back(points[n]);
    const geometry::Curve spline{
        geometry::BsplineCurve<core::Point3>{geometry::knot_vector_from_vec(std::move(knots)), std::move(control)}};
    double deviation = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      // The span ends interpolate the samples, so only the inside of each span is measured, 24
      // points for 8 spans. The measure is the distance to the two surfaces, not to the source
      // curve, since the edge has to lie on both.
      for (const double f : {0.25, 0.5, 0.75}) {
        const core::Point3 p = geometry::curve_subs(spline, (static_cast<double>(k) + f) / spans);
        const double d = core::fmax_skip_nan(surface_deviation(s0, p), surface_deviation(s1, p));
        if (!std::isnan(d)) deviation = std::max(deviation, d);
      }
    }
    if (deviation <= tol) return spline;
    if (n > kLastDoubledSpans) return std::nullopt;
  }
}

std::expected<std::vector<topology::Face>, KernelError> generic_fillet(std::span<const topology::Face> faces,
                                                                       std::span<const topology::Edge> selected,
                                                                       std::span<const std::uint32_t> ids, double size,
                                                                       bool chamfer, std::string_view label) {
  if (auto checked = check_tangent_run_on(faces, selected, ids, label); !checked) {
    return std::unexpected(checked.error());
  }
  const std::uint64_t sections = section_count(selected, size);

  // The curve cells set below belong to this copy, so a refused blend leaves the caller's edges as
  // they were.
  WorkingCopy copy = working_copy(faces);
  std::vector<topology::Edge> mapped;
  mapped.reserve(selected.size());
  for (const auto& e : selected) {
    const auto it = copy.edge_of.find(e.identity());
    if (it == copy.edge_of.end()) {
      // An edge that none of the faces holds has no copy; it is passed on as it is, and the lookup
      // in the conversion decides on it.
      mapped.push_back(e);
      continue;
    }
    // The stored copy may come from the face that runs the edge the other way, so it is turned to
    // match the selection.
    mapped.push_back(it->second.orientation == e.orientation ? it->second : it->second.inverse());
  }
  const double tol = intersection_fit_tolerance(copy.faces);

  for (const auto& e : mapped) {
    cancel::check_cancelled();
    // A repeated edge is fitted once: on its second turn the cell already holds the replacement,
    // which is no intersection curve.
    const geometry::Curve curve = e.curve();
    const auto* intersection = std::get_if<geometry::IntersectionCurve>(&curve);
    if (intersection == nullptr) continue;
    if (auto exact = exact_intersection_edge(e, tol)) {
      // The cell is shared by all uses of the edge, so both adjoining faces see the new curve.
      // This has to happen before faces_to_engine reads the copy.
      e.curve_cell.set(std::move(*exact));
    } else if (auto spline = approximate_intersection_edge(*intersection, tol)) {
      e.curve_cell.set(std::move(*spline));
    }
  }

  EngineConversion conversion;
  auto shell = faces_to_engine(copy.faces, conversion);
  if (!shell) return std::unexpected(engine_error_message(shell.error(), ids, size, label));
  cancel::check_cancelled();
  std::vector<EdgeId> engine_edges;
  engine_edges.reserve(mapped.size());
  // Each selected edge is its own conversion, found by the edge itself: the
  // ends alone do not tell apart two edges between the same two vertices,
  // such as the halves of a closed rim.
  for (const auto& e : mapped) {
    const auto found = conversion.edges.find(e.identity());
    if (found == conversion.edges.end()) {
      return std::unexpected(engine_error_message(FilletError{EdgeNotFound{}}, ids, size, label));
    }
    engine_edges.push_back(found->second.identity());
  }
  // The engine works on the shell in place, so its faces are set aside here for the strict mode's
  // rollback.
  const std::vector<FilletFace> kept = shell->faces;

  FilletOptions options;
  options.profile = chamfer ? FilletProfile{profile::Chamfer{}} : FilletProfile{profile::Round{}};
  options.radius = radius::Constant{size};
  options.sections = sections;
  if (auto done = fillet_edges(*shell, engine_edges, options); !done) {
    return std::unexpected(engine_error_message(done.error(), ids, size, label));
  }

  // Without the switch a non-closed result still goes on, to be judged by the checks after the
  // conversion back; a rolled-back shell passes through the same checks.
  if (!engine_shell_closed(*shell) && core::env_switch(kFilletStrictClosedSwitch)) {
    shell->faces = kept;
    if (fillet_debug_on()) {
      std::fputs("debug fillet generic: rollback to original shell (non-closed result, strict mode).\n", stderr);
    }
  }

  cancel::check_cancelled();
  auto back = faces_from_engine(*shell, conversion.records);
  if (!back) return std::unexpected(engine_error_message(back.error(), ids, size, label));
  cancel::check_cancelled();

  // The check takes the mapped edges, not the caller's, because the result descends from the copy.
  // It comes before the closedness check, so a selection that was not blended is reported by its
  // edge ids.
  const auto unapplied = adapter::unapplied_edge_ids(mapped, ids, mapped.size(), *back);
  if (!unapplied.empty()) {
    return std::unexpected(KernelError::invalid(
        fmt::format("{} could not be applied to edge(s) {}", label, ids_text(unapplied)), std::string(kUnappliedHint)));
  }
  if (topology::shell_condition(*back) != topology::ShellCondition::Closed) {
    return std::unexpected(KernelError::invalid(fmt::format("{} produced an open shell", label)));
  }
  return std::move(*back);
}

}  // namespace lv::fillet
