/*
 * Turns section outlines into one solid made of side faces and, for an open skin, two planar caps.
 * build_skin converts the sections to curves and refuses mismatched input, makes vertices and
 * edges for each break section, then walks the spans between neighbouring breaks. In each span the
 * matching segments of all sections form a column, which yields one rail edge and one side face.
 * Neighbouring faces use the same break edges and rails in opposite directions, so the order of
 * the wires matters throughout. The first failure ends the build and no partial solid is returned.
 */
#include "kernel/modeling/skin.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/core.h>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/modeling/coaxial_span.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/derivative_rows.hpp"
#include "kernel/modeling/section_curves.hpp"
#include "kernel/modeling/section_interpolation.hpp"
#include "kernel/modeling/skin_faces.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector4;
using geometry::NurbsCurve;

// The closure tolerance relative to the skin scale.
constexpr double kClosure = 1e-7;
constexpr std::size_t kSkinMinLoopSegments = 2;

// Per section, per loop, per segment.
using SectionCurves = std::vector<std::vector<std::vector<NurbsCurve>>>;

// Edges and vertices of one break section, shared by the spans on both sides of it. In loop l,
// vertex k is the start of segment k, and edge k runs from it to vertex k + 1, wrapping to 0 after
// the last.
struct BreakTopology {
  std::vector<std::vector<topology::Vertex>> vertices;  // per loop
  std::vector<EdgeLoop> edges;                          // per loop
};

// One NaN or infinite component is enough to refuse the curve, and the homogeneous weight counts
// as a component.
bool finite_curve(const NurbsCurve& c) {
  return std::all_of(c.control_points.begin(), c.control_points.end(), [](const Vector4& h) {
    return std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z) && std::isfinite(h.w);
  });
}

// Picks the end condition for control point j of segment k. An empty result leaves that end of the
// interpolation free. Curvature is filled in when the rows carry it, otherwise the datum holds a
// tangent alone.
std::optional<EndDatum> datum_at(const std::optional<std::vector<EndDerivativeRows>>& rows, std::size_t k,
                                 std::size_t j) {
  if (!rows) return std::nullopt;
  const EndDerivativeRows& r = rows->at(k);
  EndDatum d;
  d.tangent = r.tangent.at(j);
  if (r.curvature) {
    d.has_curvature = true;
    d.curvature = r.curvature->at(j);
  }
  return d;
}

// The conditions are worked out for the whole loop first, then each segment derives its rows from
// that common result. The rows come back in segment order, so datum_at can index them by k. The
// frame's spec is dereferenced without a test and must be set.
std::expected<std::vector<EndDerivativeRows>, api::KernelError> end_rows(const LoftEndFrame& frame,
                                                                        const std::vector<NurbsCurve>& curves) {
  auto conditions = section_vertex_conditions(*frame.spec, frame.direction, curves);
  if (!conditions) return std::unexpected(std::move(conditions.error()));
  std::vector<EndDerivativeRows> rows;
  rows.reserve(curves.size());
  for (std::size_t k = 0; k < curves.size(); ++k) {
    auto r = end_derivative_rows(frame, *conditions, k, curves[k]);
    if (!r) return std::unexpected(std::move(r.error()));
    rows.push_back(std::move(*r));
  }
  return rows;
}

}  // namespace

std::expected<topology::Solid, api::KernelError> build_skin(const sections::SkinInput& input, const LoftEndSpec* start,
                                                          const LoftEndSpec* end) {
  const std::size_t n = input.sections.size();
  // The three lists are indexed side by side below, so a length mismatch is refused here too,
  // under the same message as too few sections.
  if (n < 2 || input.breaks.size() != n || input.params.size() != n) {
    return std::unexpected(api::KernelError::invalid("a skin needs at least two sections"));
  }
  // The producers guarantee these; the skin is also reachable with a record
  // of its own, which must not make it build edges from missing curves.
  if (auto problem = sections::check_skin_input(input)) return std::unexpected(api::KernelError::invalid(*problem));

  auto converted = sections_to_curves(input.sections);
  if (!converted) return std::unexpected(std::move(converted.error()));
  const SectionCurves& curves = *converted;
  // Each section is compared with section 0, which lets the code below take loop and segment
  // counts from one section and index the others with them.
  for (std::size_t s = 0; s < n; ++s) {
    if (curves[s].size() != curves[0].size()) {
      return std::unexpected(api::KernelError::invalid(fmt::format("section {} has a different loop structure", s)));
    }
    for (std::size_t l = 0; l < curves[s].size(); ++l) {
      // A single segment's edge would join its vertex to itself.
      if (curves[s][l].size() < kSkinMinLoopSegments) {
        return std::unexpected(
            api::KernelError::invalid(fmt::format("section {} loop {} has fewer than two segments", s, l)));
      }
      if (curves[s][l].size() != curves[0][l].size()) {
        return std::unexpected(api::KernelError::invalid(fmt::format("section {} has a different loop structure", s)));
      }
      for (const auto& c : curves[s][l]) {
        if (!finite_curve(c)) {
          return std::unexpected(
              api::KernelError::invalid("skin produced coordinates that are not finite (the model is too large)"));
        }
      }
    }
  }

  // Breaks are kept as ascending section indices. Flags {true, false, true, true} give 0, 2, 3 and
  // so two spans, sections 0 to 2 and 2 to 3.
  std::vector<std::size_t> breaks;
  for (std::size_t s = 0; s < n; ++s) {
    if (input.breaks[s]) breaks.push_back(s);
  }
  // A closed skin's rails would otherwise run from a vertex to itself.
  if (input.closed && breaks.size() < 3) {
    return std::unexpected(api::KernelError::invalid("a closed skin needs a break between its first and last sections"));
  }

  // The scale is the largest coordinate magnitude among the segment start points, but at least 1,
  // so small models keep an absolute tolerance. A largest coordinate of 250 gives a closure
  // tolerance of 2.5e-5.
  double scale = 1.0;
  for (const auto& section : curves) {
    for (const auto& loop : section) {
      for (const auto& c : loop) {
        const Point3 p = core::to_point(c.control_points.front());
        for (const double x : {p.x, p.y, p.z}) {
          if (!std::isnan(x)) scale = std::max(scale, std::abs(x));
        }
      }
    }
  }
  const double closure = scale * kClosure;

  std::vector<std::optional<BreakTopology>> tops(n);
  for (const std::size_t s : breaks) {
    // The last section of a closed skin takes over the vertices and edges of section 0, so the
    // final span ends on the topology where the first began. Section 0 comes first in the break
    // list and is already filled in by then.
    if (input.closed && s == n - 1) {
      tops[s] = tops[0];
      continue;
    }
    BreakTopology top;
    for (std::size_t l = 0; l < curves[s].size(); ++l) {
      const auto& loop = curves[s][l];
      const std::size_t count = loop.size();
      std::vector<topology::Vertex> vertices;
      vertices.reserve(count);
      for (const auto& c : loop) vertices.emplace_back(core::to_point(c.control_points.front()));
      EdgeLoop edges;
      edges.reserve(count);
      for (std::size_t k = 0; k < count; ++k) {
        const Point3 end_point = core::to_point(loop[k].control_points.back());
        // Vertices come from segment start points, so each segment's end is measured against the
        // next one's start, with the last wrapping to the first. Written as a negation, the test
        // also refuses a NaN distance.
        if (!(core::distance(end_point, vertices[(k + 1) % count].point()) <= closure)) {
          return std::unexpected(
              api::KernelError::invalid(fmt::format("section {} loop {} is not closed at segment {}", s, l, k)));
        }
        edges.push_back(topology::Edge::make(vertices[k], vertices[(k + 1) % count], curve_from_bspline(loop[k])));
      }
      top.vertices.push_back(std::move(vertices));
      top.edges.push_back(std::move(edges));
    }
    tops[s] = std::move(top);
  }

  std::vector<topology::Face> faces;
  for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
    const std::size_t first = breaks[b];
    const std::size_t last = breaks[b + 1];
    const double length = input.params[last] - input.params[first];
    // Parameters must rise from one break to the next. The negated comparison catches equal,
    // falling and NaN values alike.
    if (!(length > 0.0)) return std::unexpected(consecutive_sections_error());
    const std::vector<double> params = span_params(input, first, last, length);

    std::optional<LoftEndFrame> start_frame;
    std::optional<LoftEndFrame> end_frame;
    // A condition applies to the span that touches the matching end of the skin. With a single
    // span both frames can be set; spans in the middle get neither.
    if (first == 0 && !input.closed && start != nullptr) {
      auto f = condition_at_start(input, first, last, length, *start);
      if (!f) return std::unexpected(std::move(f.error()));
      start_frame = *f;
    }
    if (last == n - 1 && !input.closed && end != nullptr) {
      auto f = condition_at_end(input, first, last, length, *end);
      if (!f) return std::unexpected(std::move(f.error()));
      end_frame = *f;
    }
    // This one flag governs both the rails and the faces of the span, so the straight or curved
    // form of a rail agrees with the surfaces it borders.
    const bool smooth = last - first + 1 > 2 || start_frame || end_frame;
    const BreakTopology& top_first = *tops[first];
    const BreakTopology& top_last = *tops[last];

    for (std::size_t l = 0; l < curves[first].size(); ++l) {
      const std::size_t count = curves[first][l].size();
      // Column k holds segment k of each section in the span. Making its curves compatible comes
      // before everything else, because the surface code takes the control point count and the
      // knot vector from the first curve and applies them to the whole column.
      std::vector<std::vector<NurbsCurve>> columns(count);
      for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t s = first; s <= last; ++s) columns[k].push_back(curves[s][l][k]);
        if (auto ok = make_curves_compatible(columns[k]); !ok) {
          return std::unexpected(api::KernelError::invalid(
              fmt::format("cannot match section curves: {}", geometry::to_string(ok.error()))));
        }
      }
      std::optional<std::vector<EndDerivativeRows>> start_rows;
      std::optional<std::vector<EndDerivativeRows>> end_rows_list;
      // The rows are computed from the already matched curves, so their index j refers to the same
      // control points as the interpolation below.
      if (start_frame) {
        std::vector<NurbsCurve> at;
        for (const auto& col : columns) at.push_back(col.front());
        auto r = end_rows(*start_frame, at);
        if (!r) return std::unexpected(std::move(r.error()));
        start_rows = std::move(*r);
      }
      if (end_frame) {
        std::vector<NurbsCurve> at;
        for (const auto& col : columns) at.push_back(col.back());
        auto r = end_rows(*end_frame, at);
        if (!r) return std::unexpected(std::move(r.error()));
        end_rows_list = std::move(*r);
      }

      // Rail k follows the start of segment k. It uses the same parameters, first control points
      // and end data as row 0 of face k, so the edge lies on that face's border.
      std::vector<topology::Edge> rails;
      rails.reserve(count);
      for (std::size_t k = 0; k < count; ++k) {
        const topology::Vertex& a = top_first.vertices[l][k];
        const topology::Vertex& z = top_last.vertices[l][k];
        if (!smooth) {
          rails.push_back(topology::Edge::make(a, z, geometry::Line{a.point(), z.point()}));
          continue;
        }
        auto rail = interpolate_section_column(params, first_control_points(columns[k]), datum_at(start_rows, k, 0),
                                               datum_at(end_rows_list, k, 0));
        if (!rail) return std::unexpected(std::move(rail.error()));
        rails.push_back(topology::Edge::make(a, z, curve_from_bspline(*rail)));
      }

      for (std::size_t k = 0; k < count; ++k) {
        cancel::check_cancelled();
        const std::vector<NurbsCurve>& column = columns[k];
        std::optional<geometry::Surface> surface;
        if (!smooth) {
          // A ruled patch tries its exact forms first: a surface for a pair of arcs, then a plane.
          // If neither applies, surface stays empty and the general B-spline below is built.
          surface = ruled_arc_pair_surface(input.sections[first].loops[l][k], input.sections[first].transform,
                                           input.sections[last].loops[l][k], input.sections[last].transform, column,
                                           scale);
          const NurbsCurve& c0 = column.front();
          const NurbsCurve& c1 = column.back();
          if (!surface && c0.control_points.size() == 2 && geometry::bspline_curve_degree(c0) == 1 &&
              c1.control_points.size() == 2 && geometry::bspline_curve_degree(c1) == 1 &&
              ruled_patch_is_planar(c0.control_points, c1, scale)) {
            const Point3 a0 = core::to_point(c0.control_points[0]);
            const Point3 a1 = core::to_point(c0.control_points[1]);
            const Point3 b0 = core::to_point(c1.control_points[0]);
            const Point3 b1 = core::to_point(c1.control_points[1]);
            // The plane's third point comes from the longer of the two sides, since a side of zero
            // length would leave the plane without a second direction. With a0 = (0,0,0), a1 =
            // (4,0,0), b0 = (1,0,2) and b1 = (8,0,3) the sides measure about 2.24 and 5, so q = a0
            // + (4,0,3).
            const Point3 q = core::distance(a0, b0) >= core::distance(a1, b1) ? b0 : a0 + (b1 - a1);
            surface = geometry::Plane{a0, a1, q};
          }
        }
        if (!surface) {
          std::optional<geometry::KnotVec> v_knots;
          std::vector<std::vector<Vector4>> grid;
          const std::size_t points = column.front().control_points.size();
          grid.reserve(points);
          // Row j interpolates control point j through the sections, which makes u run along the
          // segment and v across the sections. The v knots are taken from the first row, so all
          // rows must share them; they are given the same parameters and the same kinds of end
          // data.
          for (std::size_t j = 0; j < points; ++j) {
            auto row = interpolate_section_column(params, control_point_column(column, j),
                                                  datum_at(start_rows, k, j), datum_at(end_rows_list, k, j));
            if (!row) return std::unexpected(std::move(row.error()));
            if (!v_knots) v_knots = row->knot_vec;
            grid.push_back(std::move(row->control_points));
          }
          auto nurbs = geometry::bspline_surface_new(std::pair{column.front().knot_vec, v_knots.value_or(geometry::KnotVec{})},
                                                     std::move(grid));
          if (!nurbs) {
            return std::unexpected(
                api::KernelError::invalid(fmt::format("skin surface: {}", geometry::to_string(nurbs.error()))));
          }
          surface = geometry::Surface{std::move(*nurbs)};
        }
        topology::Wire wire;
        // The wire runs head to tail: along the first section, up the next segment's rail, back
        // along the last section, down its own rail. In a loop of four, segment 3 closes with rail
        // 0.
        wire.edges.push_back(top_first.edges[l][k]);
        wire.edges.push_back(rails[(k + 1) % count]);
        wire.edges.push_back(top_last.edges[l][k].inverse());
        wire.edges.push_back(rails[k].inverse());
        std::vector<topology::Wire> wires;
        wires.push_back(std::move(wire));
        faces.push_back(assembled_face(std::move(wires), std::move(*surface), true));
      }
    }
  }

  // Side faces use the first section's edges forward and the last section's inverted. The caps
  // take the opposite sense at each end, so a cap and a side face never run along an edge in the
  // same direction. Each loop becomes a wire of the cap. On a closed skin the first and last spans
  // meet on the same edges and no cap is needed.
  if (!input.closed) {
    auto start_plane = section_cap_plane(input.sections, 0, true);
    if (!start_plane) return std::unexpected(std::move(start_plane.error()));
    auto end_plane = section_cap_plane(input.sections, n - 1, false);
    if (!end_plane) return std::unexpected(std::move(end_plane.error()));
    faces.push_back(assembled_face(inverted_wire_copies(tops[0]->edges), *start_plane, true));
    faces.push_back(assembled_face(wire_copies(tops[n - 1]->edges), *end_plane, true));
  }

  std::vector<topology::Shell> shells;
  shells.push_back(topology::Shell{std::move(faces)});
  auto solid = adapter::solid_from_shells(std::move(shells), kSkinLabel);
  if (!solid) return std::unexpected(std::move(solid.error()));
  return adapter::orient_outward(std::move(*solid));
}

}  // namespace lv::modeling
