/*
 * Builds a closed solid through a series of planar sections, optionally with end conditions and
 * guides. Section segments become curves, matching control points are interpolated across the
 * sections into columns, and these columns form one surface patch per segment. Guide corrections
 * are added to patches and seams alike so that neighbouring faces keep a common border. The side
 * faces and two planar caps share vertices and edges, and the resulting solid is turned outward
 * and checked before a body is returned.
 */
#include "kernel/modeling/boundary_solid.hpp"

#include <cmath>
#include <memory>

#include <fmt/core.h>

#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/modeling/boundary_columns.hpp"
#include "kernel/modeling/boundary_conditions.hpp"
#include "kernel/modeling/boundary_guides.hpp"
#include "kernel/modeling/construction.hpp"
#include "kernel/modeling/section_curves.hpp"
#include "kernel/modeling/skin_faces.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;
using geometry::NurbsCurve;

// The three tolerances are relative: the first two are multiplied by the size of the sections, the
// closure one by the largest coordinate.
constexpr double kConditionTolerance = 1e-5;
constexpr double kGuideTolerance = 1e-7;
constexpr double kClosureTolerance = 1e-7;
constexpr std::size_t kMinLoopSegments = 2;

// Kinds 2 and 3 take their derivatives from faces of the target body, so they are the ones that
// can't be built without it.
bool continues_faces(std::uint64_t kind) { return kind == 2 || kind == 3; }

// Picks the condition for control point j out of the fitted control vectors. The fourth component
// is 0 because a derivative changes the position, not the weight. No first derivative means no
// condition, even if a second were given.
std::optional<ColumnCondition> condition_at(const std::optional<std::vector<Vector3>>& d,
                                            const std::optional<std::vector<Vector3>>& a, std::size_t j) {
  if (!d) return std::nullopt;
  ColumnCondition c{core::extend(d->at(j), 0.0), std::nullopt};
  if (a) c.second = core::extend(a->at(j), 0.0);
  return c;
}

// The same conversion for a value taken directly at a vertex, as the vertex columns use it.
std::optional<ColumnCondition> condition_of(const std::optional<ConditionValue>& v) {
  if (!v) return std::nullopt;
  ColumnCondition c{core::extend(v->d, 0.0), std::nullopt};
  if (v->a) c.second = core::extend(*v->a, 0.0);
  return c;
}


}  // namespace

std::expected<topology::Solid, api::KernelError> build_boundary_solid(const BoundaryArguments& args,
                                                                    const std::optional<api::BodyHandle>& target) {
  auto prepared = sections::build_boundary_surface(args.sections, args.guides);
  if (!prepared) return std::unexpected(api::KernelError::invalid(std::move(prepared.error())));
  return boundary_solid_from(*prepared, args, target);
}

// The order of the stages matters: conditions are evaluated at the vertices before they are fitted
// along segments, all columns are matched together before corrections are formed, and end vertices
// and edges exist before the seams that join them.
std::expected<topology::Solid, api::KernelError> boundary_solid_from(const sections::BoundarySkin& prep,
                                                                   const BoundaryArguments& args,
                                                                   const std::optional<api::BodyHandle>& target) {
  const std::size_t n = prep.loops.size();
  if (n < 2 || prep.params.size() != n || prep.normals.size() != n) {
    throw core::KernelFault("a prepared boundary needs two or more sections with their parameters and normals");
  }

  // Rounding error grows with the distance from the origin, so the closure tolerance follows the
  // largest absolute coordinate of the segment starts. A largest coordinate of 5000 allows a gap
  // of 5e-4; the floor of 1 keeps the tolerance from vanishing for small models.
  double big = 1.0;
  for (const auto& section : prep.loops) {
    for (const auto& loop : section) {
      for (const auto& seg : loop) {
        const Point3 p = sections::segment_start(seg);
        big = std::max({big, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
      }
    }
  }
  // For sections of size 200 this gives 2e-3 for conditions and 2e-5 for guides; below size 1 the
  // tolerances stop shrinking.
  const double scale = std::max(prep.size, 1.0);
  const double condition_tol = kConditionTolerance * scale;
  const double guide_tol = kGuideTolerance * scale;
  const double closure = kClosureTolerance * big;

  // Sampled once and shared by the records of both ends; stays null when neither end continues a
  // face.
  std::shared_ptr<const std::vector<TargetFace>> target_faces;
  if (continues_faces(args.start_kind) || continues_faces(args.end_kind)) {
    if (!target) {
      return std::unexpected(api::KernelError::invalid(fmt::format(
          "the {} condition continues a face of the target body, but there is no body yet (build the body first, or "
          "use \"normal\" / \"none\")",
          continues_faces(args.start_kind) ? "start" : "end")));
    }
    auto sampled = sample_target_faces(*target);
    if (!sampled) return std::unexpected(std::move(sampled.error()));
    target_faces = std::make_shared<const std::vector<TargetFace>>(std::move(*sampled));
  }

  const std::vector<BoundaryEndRecord> records = boundary_end_records(
      args.start_kind, args.start_weight, args.end_kind, args.end_weight, prep, target_faces, condition_tol);
  if (auto e = check_record_weights(records)) return std::unexpected(std::move(*e));
  for (const auto& r : records) {
    // The kind arrives as a plain integer, so values outside the enumeration are possible and must
    // be refused before a derivative is asked for.
    if (r.kind > 3) {
      return std::unexpected(
          api::KernelError::invalid(fmt::format("the {} condition has an unknown kind ({})", r.label, r.kind)));
    }
  }

  // Section curves, per section, per loop, per segment.
  std::vector<std::vector<std::vector<NurbsCurve>>> curves(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t l = 0; l < prep.loops[k].size(); ++l) {
      std::vector<NurbsCurve> loop;
      for (const auto& seg : prep.loops[k][l]) {
        auto c = segment_to_curve(seg, core::Matrix4::identity());
        if (!c) return std::unexpected(std::move(c.error()));
        // A segment can convert successfully and still yield no curve. It is left out, which is
        // why the count below looks at the curves and not at the segments.
        if (*c) loop.push_back(std::move(**c));
      }
      // A single segment's edge would join its vertex to itself.
      if (loop.size() < kMinLoopSegments) {
        return std::unexpected(
            api::KernelError::invalid(fmt::format("section {} loop {} has fewer than two segments", k, l)));
      }
      curves[k].push_back(std::move(loop));
    }
  }
  const std::size_t loop_count = curves[0].size();
  // The preparation gives every section the same loops; a record made
  // otherwise is a broken invariant, not a geometry to build.
  for (std::size_t k = 0; k < n; ++k) {
    bool same = curves[k].size() == loop_count;
    for (std::size_t l = 0; same && l < loop_count; ++l) same = curves[k][l].size() == curves[0][l].size();
    if (!same) throw core::KernelFault("the prepared boundary's sections differ in their loops");
  }
  for (const auto& guide : prep.guides) {
    // A guide needs one length per section, and its vertex must index the first loop, since that
    // is the loop whose columns it corrects.
    if (guide.params.size() != n || guide.vertex >= curves[0][0].size()) {
      throw core::KernelFault("a prepared guide does not match the sections");
    }
  }

  // Vertex values of every record: per loop, per vertex.
  std::vector<std::vector<std::vector<ConditionValue>>> vertex_values(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (const auto& loop : curves[records[r].section]) {
      std::vector<ConditionValue> values;
      for (const auto& c : loop) {
        // The first control point serves as the segment's start, so entry v belongs to the vertex
        // where segment v begins.
        auto v = end_condition_derivative(records[r], core::to_point(c.control_points.front()));
        if (!v) return std::unexpected(std::move(v.error()));
        values.push_back(*v);
      }
      vertex_values[r].push_back(std::move(values));
    }
  }
  if (!prep.guides.empty() && !records.empty()) {
    if (auto e = check_guide_tangency(prep, records)) return std::unexpected(std::move(*e));
  }
  // Returns an index into records, which also addresses vertex_values; an empty result means that
  // this section has no condition.
  const auto record_for = [&](std::size_t section) -> std::optional<std::size_t> {
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (records[r].section == section) return r;
    }
    return std::nullopt;
  };
  const std::optional<std::size_t> start_record = record_for(0);
  const std::optional<std::size_t> end_record = n > 1 ? record_for(n - 1) : std::nullopt;

  // Patch columns: per loop, per segment, per control point; with the
  // matched u knots and the Greville abscissae.
  struct Patch {
    geometry::KnotVec u_knots;
    std::vector<double> greville;
    std::vector<std::size_t> columns;  // indices into all_columns
  };
  // One flat list for patch, vertex and guide columns, so that a single call can match them all.
  // The other containers hold indices because the elements move when the vector grows.
  std::vector<NurbsCurve> all_columns;
  std::vector<std::vector<Patch>> patches(loop_count);
  for (std::size_t l = 0; l < loop_count; ++l) {
    for (std::size_t k = 0; k < curves[0][l].size(); ++k) {
      std::vector<NurbsCurve> column;
      // Copies are matched here; the curves themselves stay as they were for the vertices, the
      // section edges and the closure test.
      for (std::size_t s = 0; s < n; ++s) column.push_back(curves[s][l][k]);
      // After this, control point j means the same place along the segment in every section, which
      // is what allows interpolating across the sections point by point.
      if (auto ok = make_curves_compatible(column); !ok) {
        return std::unexpected(
            api::KernelError::invalid(fmt::format("cannot match section curves: {}", geometry::to_string(ok.error()))));
      }
      const std::size_t m = curves[0][l].size();
      // Fits one field of a condition along the segment. The outer result carries a failure; an
      // empty inner value just means that there is nothing to impose.
      const auto fit = [&](const std::optional<std::size_t>& record, const NurbsCurve& curve, ConditionField field)
          -> std::expected<std::optional<std::vector<Vector3>>, api::KernelError> {
        if (!record) return std::nullopt;
        const ConditionValue& v0 = vertex_values[*record][l][k];
        // The segment after the last one starts at vertex 0, so the index wraps round the loop.
        const ConditionValue& v1 = vertex_values[*record][l][(k + 1) % m];
        // A second derivative is imposed only if both ends of the segment have one, since the fit
        // needs a value at each end.
        if (field == ConditionField::Curvature && (!v0.a || !v1.a)) return std::nullopt;
        const Vector3 a = field == ConditionField::Derivative ? v0.d : *v0.a;
        const Vector3 b = field == ConditionField::Derivative ? v1.d : *v1.a;
        auto r = fit_end_condition_field(records[*record], curve, a, b, field);
        if (!r) return std::unexpected(std::move(r.error()));
        return std::optional{std::move(*r)};
      };
      // The fit runs on the matched curve, not the original one, so that its control vectors line
      // up with the control points j used below.
      auto start_d = fit(start_record, column.front(), ConditionField::Derivative);
      if (!start_d) return std::unexpected(std::move(start_d.error()));
      auto start_a = fit(start_record, column.front(), ConditionField::Curvature);
      if (!start_a) return std::unexpected(std::move(start_a.error()));
      auto end_d = fit(end_record, column.back(), ConditionField::Derivative);
      if (!end_d) return std::unexpected(std::move(end_d.error()));
      auto end_a = fit(end_record, column.back(), ConditionField::Curvature);
      if (!end_a) return std::unexpected(std::move(end_a.error()));

      Patch patch;
      patch.u_knots = column.front().knot_vec;
      const std::size_t points = column.front().control_points.size();
      // One column per control point, running through the sections at their parameters and leaving
      // the ends with the fitted derivatives.
      for (std::size_t j = 0; j < points; ++j) {
        std::vector<Vector4> values;
        for (const auto& c : column) values.push_back(c.control_points.at(j));
        auto col = interpolate_boundary_column(prep.params, values, condition_at(*start_d, *start_a, j),
                                               condition_at(*end_d, *end_a, j));
        if (!col) return std::unexpected(std::move(col.error()));
        // The index is taken before the push, so it is the position that the new column gets.
        patch.columns.push_back(all_columns.size());
        all_columns.push_back(std::move(*col));
      }
      patch.greville =
          normalised_greville(patch.u_knots, geometry::bspline_curve_degree(column.front()), points);
      patches[l].push_back(std::move(patch));
    }
  }

  // Vertex columns: per loop, per vertex.
  std::vector<std::vector<std::size_t>> vertex_columns(loop_count);
  // The seams get columns of their own, interpolated from the same vertex points and vertex
  // conditions that the patch borders start from.
  for (std::size_t l = 0; l < loop_count; ++l) {
    for (std::size_t v = 0; v < curves[0][l].size(); ++v) {
      std::vector<Vector4> values;
      for (std::size_t s = 0; s < n; ++s) values.push_back(curves[s][l][v].control_points.front());
      const auto start = start_record ? std::optional{vertex_values[*start_record][l][v]} : std::nullopt;
      const auto end = end_record ? std::optional{vertex_values[*end_record][l][v]} : std::nullopt;
      auto col = interpolate_boundary_column(prep.params, values, condition_of(start), condition_of(end));
      if (!col) return std::unexpected(std::move(col.error()));
      vertex_columns[l].push_back(all_columns.size());
      all_columns.push_back(std::move(*col));
    }
  }

  std::vector<std::size_t> guide_columns;
  // The guide columns must join the list before the common matching, because their refined knots
  // have to be present in every other column too.
  for (std::size_t g = 0; g < prep.guides.size(); ++g) {
    auto col = fit_guide_column(prep, g, prep.guides[g], guide_tol);
    if (!col) return std::unexpected(std::move(col.error()));
    guide_columns.push_back(all_columns.size());
    all_columns.push_back(std::move(*col));
  }

  // Brings every column to one knot vector and one point count. Corrections subtract and add
  // columns point by point, and all patches use the same v knots, so nothing below works on
  // unmatched columns. The stored indices still refer to the same columns afterwards.
  if (auto ok = make_curves_compatible(all_columns); !ok) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("cannot match boundary curves: {}", geometry::to_string(ok.error()))));
  }
  const geometry::KnotVec v_knots = all_columns.front().knot_vec;
  const std::size_t column_points = all_columns.front().control_points.size();

  // Corrections: only the first loop carries guides.
  std::vector<std::vector<CorrectionRow>> corrections(loop_count);
  for (std::size_t l = 0; l < loop_count; ++l) {
    if (l == 0 && !prep.guides.empty()) {
      std::vector<NurbsCurve> guides_matched;
      for (const std::size_t i : guide_columns) guides_matched.push_back(all_columns[i]);
      std::vector<NurbsCurve> vertices_matched;
      for (const std::size_t i : vertex_columns[0]) vertices_matched.push_back(all_columns[i]);
      const auto rows = guide_corrections(guides_matched, vertices_matched, prep.guides);
      corrections[0] = vertex_corrections(prep.loops[0][0], prep.guides, rows, column_points);
    } else {
      // Zero rows let the seam and patch code below treat loops without guides in the same way as
      // the first one.
      corrections[l].assign(curves[0][l].size(), CorrectionRow(column_points, Vector4::zero()));
    }
  }

  // End sections: vertices and section edges of the first and last section.
  struct EndTopology {
    std::vector<std::vector<topology::Vertex>> vertices;
    std::vector<EdgeLoop> edges;
  };
  // Makes the vertices of one end section first and then the edges between them, so that
  // neighbouring edges refer to the same vertex.
  const auto end_topology = [&](std::size_t s) -> std::expected<EndTopology, api::KernelError> {
    EndTopology top;
    for (std::size_t l = 0; l < loop_count; ++l) {
      const auto& loop = curves[s][l];
      const std::size_t m = loop.size();
      std::vector<topology::Vertex> vertices;
      for (const auto& c : loop) vertices.emplace_back(core::to_point(c.control_points.front()));
      EdgeLoop edges;
      for (std::size_t v = 0; v < m; ++v) {
        // Each curve must end where the next one starts, within the closure tolerance, because the
        // edge is attached to the next curve's vertex whatever the small gap. The negated
        // comparison makes a NaN distance count as open.
        if (!(core::distance(core::to_point(loop[v].control_points.back()), vertices[(v + 1) % m].point()) <= closure)) {
          return std::unexpected(
              api::KernelError::invalid(fmt::format("section {} loop {} is not closed at segment {}", s, l, v)));
        }
        edges.push_back(topology::Edge::make(vertices[v], vertices[(v + 1) % m], curve_from_bspline(loop[v])));
      }
      top.vertices.push_back(std::move(vertices));
      top.edges.push_back(std::move(edges));
    }
    return top;
  };
  // Called once per end and then reused: a second call would create new vertices and edges, and
  // the side faces, seams and caps would no longer share theirs.
  auto first = end_topology(0);
  if (!first) return std::unexpected(std::move(first.error()));
  auto last = end_topology(n - 1);
  if (!last) return std::unexpected(std::move(last.error()));

  std::vector<std::vector<topology::Edge>> seams(loop_count);
  for (std::size_t l = 0; l < loop_count; ++l) {
    for (std::size_t v = 0; v < curves[0][l].size(); ++v) {
      const NurbsCurve& column = all_columns[vertex_columns[l][v]];
      // Uses the same corrections as the patches, so a seam follows the surface border after the
      // guides have pulled it. The matched knots and point count are kept, so the curve can be
      // formed without an error path.
      const NurbsCurve seam =
          geometry::bspline_curve_new_or_panic(v_knots, add_rows(column.control_points, corrections[l][v]));
      seams[l].push_back(topology::Edge::make(first->vertices[l][v], last->vertices[l][v], curve_from_bspline(seam)));
    }
  }

  std::vector<topology::Face> faces;
  for (std::size_t l = 0; l < loop_count; ++l) {
    const std::size_t m = curves[0][l].size();
    for (std::size_t k = 0; k < m; ++k) {
      const Patch& patch = patches[l][k];
      // Rows run along the segment and the entries within a row across the sections, matching the
      // order of the knot pair passed to the surface.
      std::vector<std::vector<Vector4>> net;
      for (std::size_t j = 0; j < patch.columns.size(); ++j) {
        const auto& column = all_columns[patch.columns[j]].control_points;
        const double g = patch.greville[j];
        std::vector<Vector4> row(column.size());
        for (std::size_t i = 0; i < column.size(); ++i) {
          // Blends the corrections of the segment's two vertices. A control point at g = 0.25
          // takes three quarters from vertex k and one quarter from the next; at g = 0 and g = 1
          // just one remains, the one that the seam on that side has.
          row[i] = column[i] + corrections[l][k].at(i) * (1.0 - g) + corrections[l][(k + 1) % m].at(i) * g;
        }
        net.push_back(std::move(row));
      }
      auto surface = geometry::bspline_surface_new(std::pair{patch.u_knots, v_knots}, std::move(net));
      if (!surface) {
        return std::unexpected(
            api::KernelError::invalid(fmt::format("boundary surface: {}", geometry::to_string(surface.error()))));
      }
      // The boundary runs along the first section, up the next vertex's seam, back along the last
      // section and down this vertex's seam. A seam is therefore used forwards by one patch and
      // backwards by its neighbour, as a closed shell requires.
      topology::Wire wire;
      wire.edges.push_back(first->edges[l][k]);
      wire.edges.push_back(seams[l][(k + 1) % m]);
      wire.edges.push_back(last->edges[l][k].inverse());
      wire.edges.push_back(seams[l][k].inverse());
      std::vector<topology::Wire> wires;
      wires.push_back(std::move(wire));
      faces.push_back(assembled_face(std::move(wires), geometry::Surface{std::move(*surface)}, true));
    }
  }

  const std::vector<sections::SkinSection> cap_sections = sections::skin_sections_from_loops(prep.loops);
  auto start_plane = section_cap_plane(cap_sections, 0, true);
  if (!start_plane) return std::unexpected(std::move(start_plane.error()));
  auto end_plane = section_cap_plane(cap_sections, n - 1, false);
  if (!end_plane) return std::unexpected(std::move(end_plane.error()));
  // The side faces use the first section's edges forwards, so the start cap takes them inverted.
  // They use the last section's edges inverted, so the end cap takes those as they are.
  faces.push_back(assembled_face(inverted_wire_copies(first->edges), *start_plane, true));
  faces.push_back(assembled_face(wire_copies(last->edges), *end_plane, true));

  std::vector<topology::Shell> shells;
  shells.push_back(topology::Shell{std::move(faces)});
  auto solid = adapter::solid_from_shells(std::move(shells), kBoundaryLabel);
  if (!solid) return std::unexpected(std::move(solid.error()));
  // The wires only make the faces agree with one another; whether they face out or in depends on
  // the direction of the sections, so this is settled on the finished solid.
  return adapter::orient_outward(std::move(*solid));
}

// Collects the arguments, builds under the guard and hands over to the validity check only if a
// solid came back.
std::expected<api::BodyHandle, api::KernelError> boundary_surface(std::uint64_t start_kind, double start_weight,
                                                                std::uint64_t end_kind, double end_weight,
                                                                const std::vector<sections::PlanarProfile>& sections,
                                                                const std::vector<sections::GuideCurve>& guides,
                                                                const std::optional<api::BodyHandle>& target) {
  const BoundaryArguments args{start_kind, start_weight, end_kind, end_weight, sections, guides};
  auto solid = api::run_guarded(kBoundaryLabel, [&] { return build_boundary_solid(args, target); });
  if (!solid) return std::unexpected(std::move(solid.error()));
  return checked_boundary_body(std::move(*solid));
}

// The check works on a body handle, so the solid is wrapped first; the handle is returned only
// when the report is valid. If the report names no problem, the message ends after the colon and
// the hint still goes with it.
std::expected<api::BodyHandle, api::KernelError> checked_boundary_body(topology::Solid solid) {
  api::BodyHandle body = solid_handle(std::move(solid));
  const adapter::ValidityReport report = adapter::check_validity(body);
  if (report.valid) return body;
  return std::unexpected(api::KernelError::invalid(
      fmt::format("the boundary solid is invalid: {}", report.problem.value_or("")), std::string(kBoundaryHint)));
}

}  // namespace lv::modeling
