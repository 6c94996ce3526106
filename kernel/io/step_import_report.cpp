/*
 * Turns the faces of a STEP shell into a compressed shell of shared vertices, edges and faces, and
 * tallies what was seen, converted and lost. ShellConverter walks the faces in three stages that
 * must run in order: vertices get indices, edges refer to those indices, and faces refer to the
 * indices of the edges. An item that cannot be converted is normally recorded as an issue and left
 * out while the rest goes on. A reference of an unsupported kind where a vertex, point, curve or
 * surface is needed ends the whole shell through an exception, which step_import_report turns into
 * an error. The lookup functions before the class resolve inline values and references alike and
 * report failure in their return values.
 */
#include "kernel/io/step_import_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_edge_curve.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/geometry/curve2d.hpp"

namespace lv::io {

namespace st = step_types;

// ---- The report ---------------------------------------------------------------------

void report_count_seen(ShellReport& report, ReportKind kind, std::uint64_t n) { report.tallies[kind].seen += n; }

void report_count_converted(ShellReport& report, ReportKind kind, std::uint64_t n) {
  report.tallies[kind].converted += n;
}

// Issues are grouped by kind and code. The first occurrence supplies the entity and detail kept
// for the group; later ones only raise the count, so three failed curves give one entry with count
// 3 and the first curve's id.
void report_record_issue(ShellReport& report, ReportKind kind, IssueCode code, std::optional<std::uint64_t> entity,
                         std::optional<std::string> detail) {
  const auto [it, inserted] = report.issues.try_emplace({kind, code});
  if (inserted) {
    it->second = Issue{1, entity, std::move(detail)};
  } else {
    ++it->second.count;
  }
}

namespace {

// The kind is read only after the field is known to be a reference. Inline values and references
// of other kinds both give false, so callers test for an inline value first where they accept one.
bool is_entity_reference(const auto& field) {
  return field.is_reference() && field.reference_kind() == ReferenceKind::Entity;
}

// A reference of another kind where a vertex, point, curve or surface is
// needed: ends the conversion of the whole shell.
struct UnsupportedShellReference {};

// Separates the one read error that ends a shell from those that cost only the item being read.
bool is_unsupported(const RecordReadError& error) {
  return std::holds_alternative<record_error::UnsupportedReference>(error);
}

// The newline is appended first so that text and line end go out in a single write. The text is
// written as data, so percent signs in it are harmless.
void echo_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// ---- Vertex points --------------------------------------------------------------------

namespace {

// The point of a DEGENERATE_PCURVE in the file's coordinates: its surface
// at the start of its curve of parameters (at its parameter 0 where the
// curve, a line, has no start), which the surface collapses to one point.
Resolved<core::Point3> degenerate_pcurve_point(const StepModel& model, const st::PcurveHolder& holder) {
  // Either step can fail: the error of the resolution is passed on unchanged, while a conversion
  // error is wrapped with the entity's type name so the report says where it came from.
  auto pcurve = resolve_holder(model, holder);
  if (!pcurve) return std::unexpected(std::move(pcurve.error()));
  auto converted = convert_pcurve(*pcurve);
  if (!converted) {
    return std::unexpected(RecordReadError{record_error::Deserialize{"DEGENERATE_PCURVE: " + to_string(converted.error())}});
  }
  const auto [t0, t1] = geometry::curve2d_range_tuple(converted->first);
  const core::Point2 w = geometry::curve2d_subs(converted->first, std::isfinite(t0) ? t0 : 0.0);
  const core::Point3 p = step_surface_subs(converted->second, w.x, w.y);
  // The conversion scales lengths as the vertex's position will again.
  const double s = step_length_scale();
  // With a length scale of 25.4, a converted x of 50.8 is returned as 2, and vertex_position
  // brings it back to 50.8. Without the division the scale would be applied twice.
  return s == 1.0 ? p : core::Point3{p.x / s, p.y / s, p.z / s};
}

}  // namespace

// Coordinates are returned as the file gives them, unscaled; vertex_position applies the length
// scale. The point may be inline, a referenced CARTESIAN_POINT or a referenced DEGENERATE_PCURVE,
// tried in that order.
Resolved<VertexPoint> resolve_vertex_point(const st::VertexPointHolder& vertex, const StepModel& model) {
  VertexPoint out;
  out.label = std::string(vertex.name.view());
  const auto& geometry = vertex.vertex_geometry;
  if (const st::CartesianPointHolder* inline_point = geometry.owned()) {
    out.point_label = std::string(inline_point->name.view());
    out.coordinates.assign(inline_point->coordinates.begin(), inline_point->coordinates.end());
    return out;
  }
  // This is the error that is_unsupported looks for, so during a shell conversion it ends the
  // whole shell and not just the vertex.
  if (!is_entity_reference(geometry)) return std::unexpected(RecordReadError{record_error::UnsupportedReference{}});
  // A CARTESIAN_POINT first, as nearly every vertex names one.
  auto point = find_holder_by_id(model, geometry.reference_id());
  if (point) {
    out.point_label = std::move(point->label);
    out.coordinates.assign(point->coordinates.begin(), point->coordinates.end());
    return out;
  }
  if (const st::PcurveHolder* degenerate = model.degenerate_pcurve.find(geometry.reference_id())) {
    auto at = degenerate_pcurve_point(model, *degenerate);
    // From here on the entity is known to be a degenerate pcurve, so its own error is more telling
    // than that of the point lookup and is the one returned.
    if (!at) return std::unexpected(std::move(at.error()));
    out.point_label = std::string(degenerate->name.view());
    out.coordinates = {at->x, at->y, at->z};
    return out;
  }
  // Neither table had a usable entry, so the error of the first lookup is reported.
  return std::unexpected(std::move(point.error()));
}

Resolved<VertexPoint> vertex_point_by_id(const StepModel& model, std::uint64_t id) {
  const st::VertexPointHolder* vertex = model.vertex_point.find(id);
  if (vertex == nullptr) return std::unexpected(lookup_failed(id));
  return resolve_vertex_point(*vertex, model);
}

// The counterpart of the division in degenerate_pcurve_point: every vertex passes through here
// once on its way from file coordinates to model lengths.
core::Point3 vertex_position(std::span<const double> coordinates) noexcept {
  const core::Point3 p = point3_of(coordinates);
  const double s = step_length_scale();
  return s == 1.0 ? p : core::Point3{p.x * s, p.y * s, p.z * s};
}

// ---- Lookups --------------------------------------------------------------------------

FaceLookup lookup_face_any(const st::PlaceHolder<st::FaceAnyHolder>& face, const StepModel& model) {
  // The pointers returned lead into the inline face or the model's tables and own nothing, so both
  // must outlive the result.
  if (const st::FaceAnyHolder* inline_face = face.owned()) {
    const auto& choice = static_cast<const std::variant<st::Box<st::FaceSurfaceHolder>, st::Box<st::OrientedFaceHolder>>&>(
        *inline_face);
    if (const auto* plain = std::get_if<st::Box<st::FaceSurfaceHolder>>(&choice)) return &plain->get();
    return &std::get<st::Box<st::OrientedFaceHolder>>(choice).get();
  }
  if (!is_entity_reference(face)) return std::monostate{};
  const std::uint64_t id = face.reference_id();
  // The oriented table is asked first; an id found there is not looked up among the plain faces.
  if (const auto* oriented = model.oriented_face.find(id)) return oriented;
  if (const auto* plain = model.advanced_face.find(id)) return plain;
  return std::monostate{};
}

// A plain face counts as oriented true; an oriented face brings its own flag and the face beneath
// it. One layer is unwrapped: the element must be an inline face or an id in the advanced_face
// table, and anything else gives nullopt.
std::optional<ResolvedFace> face_with_orientation(const FaceLookup& face, const StepModel& model) {
  if (const auto* plain = std::get_if<const st::FaceSurfaceHolder*>(&face)) return ResolvedFace{true, *plain};
  const auto* oriented = std::get_if<const st::OrientedFaceHolder*>(&face);
  if (oriented == nullptr) return std::nullopt;
  const auto& element = (*oriented)->face_element;
  if (const st::FaceSurfaceHolder* inline_face = element.owned()) {
    return ResolvedFace{(*oriented)->orientation, inline_face};
  }
  if (!is_entity_reference(element)) return std::nullopt;
  const auto* target = model.advanced_face.find(element.reference_id());
  if (target == nullptr) return std::nullopt;
  return ResolvedFace{(*oriented)->orientation, target};
}

// Gives exactly one entry per bound, in file order, including those that fail. A null bound
// pointer marks a failure, and the id is kept when there was one so that the report can name it.
std::vector<BoundEntry> resolve_face_bounds(const st::FaceSurfaceHolder& face, const StepModel& model) {
  std::vector<BoundEntry> out;
  out.reserve(face.bounds.size());
  for (const auto& bound : face.bounds) {
    if (const st::FaceBoundHolder* inline_bound = bound.owned()) {
      out.push_back({std::nullopt, inline_bound});
    } else if (is_entity_reference(bound)) {
      out.push_back({bound.reference_id(), model.face_bound.find(bound.reference_id())});
    } else {
      out.push_back({std::nullopt, nullptr});
    }
  }
  return out;
}

// Four outcomes are told apart for the report: an edge loop, a vertex loop, an id that is neither,
// and a field with no usable id at all. Only the first can become a wire.
LoopLookup resolve_bound_loop(const st::FaceBoundHolder& bound, const StepModel& model) {
  const auto& loop = bound.bound;
  if (const st::EdgeLoopHolder* inline_loop = loop.owned()) return inline_loop;
  if (!is_entity_reference(loop)) return UnresolvedLoop{};
  const std::uint64_t id = loop.reference_id();
  if (const auto* edge_loop = model.edge_loop.find(id)) return edge_loop;
  if (model.vertex_loop.contains(id)) return VertexLoopMark{id};
  return UnresolvedLoop{id};
}

// The id returned is that of the EDGE_CURVE, not of the oriented edge. If oriented edges #20 and
// #21 both name #10, both uses yield id 10, which lets the stages convert the shared curve once.
std::optional<EdgeUse> resolve_edge_use(const st::PlaceHolder<st::EdgeAnyHolder>& use, const StepModel& model) {
  if (!is_entity_reference(use)) return std::nullopt;
  const std::uint64_t id = use.reference_id();
  if (const auto* oriented = model.oriented_edge.find(id)) {
    const auto& element = oriented->edge_element;
    if (is_entity_reference(element)) {
      if (const auto* edge = model.edge_curve.find(element.reference_id())) return EdgeUse{element.reference_id(), edge};
    }
  }
  // Reached when the id is no oriented edge, or is one that leads to no edge curve; the use may
  // name an edge curve directly.
  if (const auto* edge = model.edge_curve.find(id)) return EdgeUse{id, edge};
  return std::nullopt;
}

// ---- The shell conversion ---------------------------------------------------------------

namespace {

using FaceList = std::span<const st::PlaceHolder<st::FaceAnyHolder>>;

// Holds the state of one conversion. The faces and the model are only viewed, so they must outlive
// the converter, and run is meant to be called once, since it moves the shell and the report out.
class ShellConverter {
 public:
  ShellConverter(FaceList faces, const StepModel& model) : faces_(faces), model_(model) {}

  StepShellConversion run() {
    vertex_stage();
    edge_stage();
    face_stage();
    return {std::move(shell_), std::move(report_)};
  }

 private:
  // Every edge use that leads to an EDGE_CURVE, through the faces, bounds and
  // EDGE_LOOPs that resolve; everything else is skipped silently.
  template <class F>
  void for_each_edge_use(F&& on_edge) const {
    // An edge shared by two faces is passed on twice, so callers that want it once must remember
    // the ids they have met. Failures are silent here because the face stage resolves the same
    // items again and records them; reporting in both places would count them double.
    for (const auto& entry : faces_) {
      const auto face = face_with_orientation(lookup_face_any(entry, model_), model_);
      if (!face) continue;
      for (const BoundEntry& bound : resolve_face_bounds(*face->face, model_)) {
        if (bound.bound == nullptr) continue;
        const LoopLookup loop = resolve_bound_loop(*bound.bound, model_);
        const auto* edge_loop = std::get_if<const st::EdgeLoopHolder*>(&loop);
        if (edge_loop == nullptr) continue;
        for (const auto& use : (*edge_loop)->edge_list) {
          if (const auto edge = resolve_edge_use(use, model_)) on_edge(*edge);
        }
      }
    }
  }

  void vertex_stage() {
    // Ids go in before the lookup, so a vertex that fails is also counted and reported once,
    // however many edges name it.
    std::unordered_set<std::uint64_t> met;
    for_each_edge_use([&](const EdgeUse& use) {
      for (const auto* vertex : {&use.edge->edge_start, &use.edge->edge_end}) {
        // Such a vertex has no id to remember, so it is counted again for every edge use that
        // meets it.
        if (!is_entity_reference(*vertex)) {
          report_count_seen(report_, ReportKind::Vertices, 1);
          report_record_issue(report_, ReportKind::Vertices, IssueCode::VertexUnresolved, std::nullopt,
                              "the vertex is not an entity reference");
          continue;
        }
        const std::uint64_t id = vertex->reference_id();
        if (!met.insert(id).second) continue;
        report_count_seen(report_, ReportKind::Vertices, 1);
        auto point = vertex_point_by_id(model_, id);
        if (!point) {
          // Thrown before anything is echoed or recorded, as the report is discarded along with
          // the shell.
          if (is_unsupported(point.error())) throw UnsupportedShellReference{};
          const std::string text = to_string(point.error());
          echo_line(text);
          report_record_issue(report_, ReportKind::Vertices, IssueCode::VertexUnresolved, id, text);
          continue;
        }
        // The index is the size before the push_back, so it is the position the vertex is about to
        // take: the first kept vertex gets 0. Failed vertices take no index and leave no gap.
        vertex_index_.emplace(id, shell_.vertices.size());
        report_count_converted(report_, ReportKind::Vertices, 1);
        shell_.vertices.push_back(vertex_position(point->coordinates));
      }
    });
  }

  // Reads the vertex afresh instead of looking in the vertex stage's results, because an inline
  // vertex never entered them and its edge must still be tried. Unsupported references throw;
  // other errors go back to the caller.
  Resolved<VertexPoint> edge_vertex(const st::PlaceHolder<st::VertexPointHolder>& vertex) const {
    // A starting value only: the first two branches overwrite it and the third throws.
    Resolved<VertexPoint> point = std::unexpected(lookup_failed(0));
    if (const st::VertexPointHolder* inline_vertex = vertex.owned()) {
      point = resolve_vertex_point(*inline_vertex, model_);
    } else if (is_entity_reference(vertex)) {
      point = vertex_point_by_id(model_, vertex.reference_id());
    } else {
      throw UnsupportedShellReference{};
    }
    if (!point && is_unsupported(point.error())) throw UnsupportedShellReference{};
    return point;
  }

  // A referenced curve is resolved with the surface memo that the face stage also uses; an inline
  // curve is resolved without it.
  Resolved<st::CurveAny> edge_curve(const st::PlaceHolder<st::CurveAnyHolder>& curve) {
    if (const st::CurveAnyHolder* inline_curve = curve.owned()) return resolve_inline_curve(model_, *inline_curve);
    if (!is_entity_reference(curve)) throw UnsupportedShellReference{};
    return resolve_geometry_holder(model_, curve.reference_id(), surfaces_);
  }

  // Converts one distinct edge and adds it to the shell, or records exactly one issue. The checks
  // run in a fixed order (start, end, curve, conversion, vertex indices), and the first to fail
  // decides the issue code.
  void convert_edge(std::uint64_t id, const st::EdgeCurveHolder& edge) {
    // Asked once per distinct edge, before the costly curve work, so that a long import can be
    // stopped between edges.
    cancel::check_cancelled();
    report_count_seen(report_, ReportKind::Edges, 1);
    const auto unresolved = [&](const RecordReadError& error) {
      const std::string text = to_string(error);
      echo_line(text);
      report_record_issue(report_, ReportKind::Edges, IssueCode::EdgeUnresolved, id, text);
    };
    auto start = edge_vertex(edge.edge_start);
    if (!start) return unresolved(start.error());
    auto end = edge_vertex(edge.edge_end);
    if (!end) return unresolved(end.error());
    // (A named-value point behind a vertex ends the shell in edge_vertex.)
    auto curve = edge_curve(edge.edge_geometry);
    if (!curve) return unresolved(curve.error());
    const core::Point3 a = vertex_position(start->coordinates);
    const core::Point3 b = vertex_position(end->coordinates);
    // With same_sense false the curve runs from edge_end to edge_start, so the ends are handed
    // over in the curve's own direction and the flag says that they were swapped.
    auto converted = edge.same_sense ? convert_edge_curve(*curve, a, b, true) : convert_edge_curve(*curve, b, a, false);
    if (!converted) {
      const std::string text = to_string(converted.error());
      echo_line(text);
      report_record_issue(report_, ReportKind::Edges, IssueCode::CurveFailed, id, text);
      return;
    }
    // Tested after the conversion, so an edge with an inline vertex and a bad curve is reported as
    // CurveFailed. With a good curve it is still dropped, because only vertices with an entity id
    // were given an index.
    if (!is_entity_reference(edge.edge_start) || !is_entity_reference(edge.edge_end)) {
      report_record_issue(report_, ReportKind::Edges, IssueCode::EdgeVertexMissing, id,
                          "edge_start or edge_end is not an entity reference");
      return;
    }
    const std::uint64_t start_id = edge.edge_start.reference_id();
    const std::uint64_t end_id = edge.edge_end.reference_id();
    const auto front = vertex_index_.find(start_id);
    const auto back = vertex_index_.find(end_id);
    // An id is in the map only if the vertex stage kept that vertex; storing the edge without both
    // indices would leave it pointing at nothing.
    if (front == vertex_index_.end() || back == vertex_index_.end()) {
      report_record_issue(report_, ReportKind::Edges, IssueCode::EdgeVertexMissing, id,
                          fmt::format("no kept vertex for #{} or #{}", start_id, end_id));
      return;
    }
    // An edge enters the map only after every check has passed, so in the face stage finding an id
    // here means the edge exists in the shell.
    edge_index_.emplace(id, shell_.edges.size());
    report_count_converted(report_, ReportKind::Edges, 1);
    // The pair is always start then end, whatever same_sense says; the swap above concerns only
    // the curve conversion.
    shell_.edges.push_back(StepCompressedEdge{{front->second, back->second}, std::move(*converted)});
  }

  void edge_stage() {
    std::unordered_set<std::uint64_t> met;
    for_each_edge_use([&](const EdgeUse& use) {
      // Uses are keyed by the edge curve's id, so an edge between two faces is converted on its
      // first use and skipped on the second, even if it failed.
      if (met.insert(use.id).second) convert_edge(use.id, *use.edge);
    });
    // The face stage refers to edges only, so the vertex map is dropped here to free its memory.
    vertex_index_ = {};
  }

  // Resolves the face's surface, then converts it; the two failures carry different issue codes.
  // An empty result means the issue is already recorded and the caller need only skip the face.
  std::optional<step_geometry::Surface> convert_face_surface(const st::FaceSurfaceHolder& face) {
    const auto& geometry = face.face_geometry;
    // Stays empty for an inline surface, which has no id for the issue to name.
    std::optional<std::uint64_t> entity;
    Resolved<st::SurfaceAny> resolved = std::unexpected(lookup_failed(0));
    if (const st::SurfaceAnyHolder* inline_surface = geometry.owned()) {
      resolved = resolve_inline_surface(model_, *inline_surface);
    } else if (is_entity_reference(geometry)) {
      entity = geometry.reference_id();
      resolved = resolve_surface_by_id(model_, *entity, surfaces_);
    } else {
      throw UnsupportedShellReference{};
    }
    if (!resolved) {
      const std::string text = to_string(resolved.error());
      echo_line(text);
      report_record_issue(report_, ReportKind::Faces, IssueCode::SurfaceUnresolved, entity, text);
      return std::nullopt;
    }
    auto surface = convert_step_surface(*resolved);
    if (!surface) {
      const std::string text = to_string(surface.error());
      echo_line(text);
      report_record_issue(report_, ReportKind::Faces, IssueCode::SurfaceFailed, entity, text);
      return std::nullopt;
    }
    return std::move(*surface);
  }

  // Expects a loop that is not an edge loop: with the vertex mark ruled out, the std::get below
  // would throw on anything but an unresolved loop.
  void record_loop_failure(const LoopLookup& loop) {
    if (const auto* mark = std::get_if<VertexLoopMark>(&loop)) {
      report_record_issue(report_, ReportKind::Bounds, IssueCode::VertexLoopBound, mark->id, std::nullopt);
      return;
    }
    const auto& unresolved = std::get<UnresolvedLoop>(loop);
    if (unresolved.id) {
      // The id exists in the file but as an entity the reader does not know, so the issue quotes
      // the start of its text. An id found nowhere falls through to BoundUnresolved.
      if (const UnknownEntity* raw = model_.unknown_entities.find(*unresolved.id)) {
        report_record_issue(report_, ReportKind::Bounds, IssueCode::BoundNotLoop, unresolved.id,
                            first_characters(raw->diagnostic_text, kDiagnosticTextChars));
        return;
      }
    }
    report_record_issue(report_, ReportKind::Bounds, IssueCode::BoundUnresolved, unresolved.id, std::nullopt);
  }

  // The first n characters of UTF-8 text (whole characters; bytes that are
  // no lead byte count as characters of their own).
  static std::string first_characters(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    std::size_t chars = 0;
    while (i < text.size() && chars < n) {
      // The lead byte gives the expected length of the character: 0xC3 promises two bytes, 0xE2
      // three, 0xF0 four. ASCII and stray continuation bytes stay at one.
      const auto lead = static_cast<unsigned char>(text[i]);
      std::size_t len = 1;
      if (lead >= 0xF0) {
        len = 4;
      } else if (lead >= 0xE0) {
        len = 3;
      } else if (lead >= 0xC0) {
        len = 2;
      }
      // Takes only the continuation bytes that are really there, so a sequence cut short ends at
      // the next lead byte or at the end of the text. For the bytes 61 C3 A9 62 and n = 2, i goes
      // 0, 1, 3 and the first three bytes are returned.
      std::size_t j = i + 1;
      while (j < text.size() && j < i + len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
      i = j;
      ++chars;
    }
    return std::string(text.substr(0, i));
  }

  // Builds the wire of one loop from edges already in the shell. With loop_flag false the loop is
  // walked backwards, which takes two changes: every edge flag is inverted and the order of the
  // edges is reversed.
  std::vector<topology::CompressedEdgeIndex> convert_wire(const st::EdgeLoopHolder& loop, bool loop_flag) {
    std::vector<topology::CompressedEdgeIndex> wire;
    wire.reserve(loop.edge_list.size());
    for (const auto& use : loop.edge_list) {
      if (!is_entity_reference(use)) {
        report_record_issue(report_, ReportKind::EdgeUses, IssueCode::EdgeUseUnresolved, std::nullopt,
                            "the edge use is not an entity reference");
        continue;
      }
      const std::uint64_t n = use.reference_id();
      if (const auto* oriented = model_.oriented_edge.find(n)) {
        const auto& element = oriented->edge_element;
        // An edge that failed in the edge stage is missing from the map too, so each of its uses
        // is recorded here as unresolved, under the id of the oriented edge.
        const auto found = is_entity_reference(element) ? edge_index_.find(element.reference_id()) : edge_index_.end();
        if (found == edge_index_.end()) {
          report_record_issue(report_, ReportKind::EdgeUses, IssueCode::EdgeUseUnresolved, n, std::nullopt);
        } else {
          // Equal flags give a forward edge: a reversed use in a reversed loop (false == false)
          // runs forward again.
          wire.push_back({found->second, loop_flag == oriented->orientation});
        }
        continue;
      }
      if (const auto found = edge_index_.find(n); found != edge_index_.end()) {
        // The use names an edge curve directly and has no flag of its own, so it counts as
        // oriented true and takes the loop's flag.
        wire.push_back({found->second, loop_flag});
        continue;
      }
      report_record_issue(report_, ReportKind::EdgeUses, IssueCode::EdgeUseUnresolved, n, std::nullopt);
    }
    // Counts the uses that reached the wire. The caller counted the whole loop as seen, so the
    // difference is the number of uses recorded as unresolved.
    report_count_converted(report_, ReportKind::EdgeUses, wire.size());
    // Two forward edges A, B under a false loop_flag were collected as A reversed, B reversed;
    // turned round they read B reversed, A reversed and join end to end again.
    if (!loop_flag && wire.size() >= 2) std::reverse(wire.begin(), wire.end());
    return wire;
  }

  void face_stage() {
    for (const auto& entry : faces_) {
      const FaceLookup lookup = lookup_face_any(entry, model_);
      // Counted before the lookup is judged, so a face that cannot be resolved still shows as seen
      // but not converted.
      report_count_seen(report_, ReportKind::Faces, 1);
      const auto face = face_with_orientation(lookup, model_);
      if (!face) {
        report_record_issue(report_, ReportKind::Faces, IssueCode::FaceUnresolved, std::nullopt, std::nullopt);
        continue;
      }
      cancel::check_cancelled();
      auto surface = convert_face_surface(*face->face);
      // The issue was recorded by convert_face_surface. The bounds of a dropped face are never
      // counted, so they do not appear as losses of their own.
      if (!surface) continue;
      // The face agrees with its surface when both flags are equal: same_sense false inside an
      // oriented face with orientation false gives true.
      StepCompressedFace out{{}, face->face->same_sense == face->orientation, std::move(*surface)};
      const std::vector<BoundEntry> bounds = resolve_face_bounds(*face->face, model_);
      report_count_seen(report_, ReportKind::Bounds, bounds.size());
      for (const BoundEntry& bound : bounds) {
        if (bound.bound == nullptr) {
          report_record_issue(report_, ReportKind::Bounds, IssueCode::BoundUnresolved, bound.id, std::nullopt);
          continue;
        }
        const LoopLookup loop = resolve_bound_loop(*bound.bound, model_);
        const auto* edge_loop = std::get_if<const st::EdgeLoopHolder*>(&loop);
        if (edge_loop == nullptr) {
          record_loop_failure(loop);
          continue;
        }
        report_count_seen(report_, ReportKind::EdgeUses, (*edge_loop)->edge_list.size());
        // The wire is reversed when exactly one of the face's combined flag and the bound's flag
        // is false. A face with flag false and a bound with flag true gives false == true, so that
        // loop is walked backwards.
        out.boundaries.push_back(convert_wire(**edge_loop, out.orientation == bound.bound->orientation));
        report_count_converted(report_, ReportKind::Bounds, 1);
      }
      // A face is kept once its surface has converted, even if some of its bounds failed; those
      // losses show only under Bounds and EdgeUses.
      report_count_converted(report_, ReportKind::Faces, 1);
      shell_.faces.push_back(std::move(out));
    }
  }

  FaceList faces_;
  const StepModel& model_;
  ShellReport report_;
  StepCompressedShell shell_;
  // From the entity id of a vertex to its position in shell_.vertices; filled by the vertex stage
  // and read by the edge stage.
  std::unordered_map<std::uint64_t, std::uint64_t> vertex_index_;
  // From the id of an EDGE_CURVE, never of an oriented edge, to its position in shell_.edges.
  std::unordered_map<std::uint64_t, std::uint64_t> edge_index_;
  // The surfaces the edges' curves (their pcurves) and the faces name.
  SurfaceResolutionMemo surfaces_;
};

}  // namespace

std::expected<StepShellConversion, std::string> step_import_report(FaceList faces, const StepModel& model) {
  try {
    // The shell and report are local to the converter, so when it throws, the partly built results
    // go with it and the caller gets only the message. Exceptions of other types pass through.
    return ShellConverter(faces, model).run();
  } catch (const UnsupportedShellReference&) {
    return std::unexpected(std::string(kUnsupportedReferenceMessage));
  }
}

std::expected<StepShellConversion, std::string> convert_oriented_shell(const st::OrientedShellHolder& shell,
                                                                       const StepModel& model) {
  const auto& element = shell.shell_element;
  // Only a reference to an entity in the closed_shell table is followed; an inline shell or an
  // unknown id leaves the pointer null and ends in the error below.
  const st::ShellHolder* target = is_entity_reference(element) ? model.closed_shell.find(element.reference_id()) : nullptr;
  if (target == nullptr) return std::unexpected(std::string(kFailedToReferenceShell));
  auto converted = step_import_report(target->cfs_faces, model);
  // A reversed shell is converted as it stands and then has the flag of every face flipped. The
  // wires, edges and tallies are left as they are, since the surfaces and the loops on them do not
  // change.
  if (converted && !shell.orientation) {
    for (auto& face : converted->shell.faces) face.orientation = !face.orientation;
  }
  return converted;
}

}  // namespace lv::io
