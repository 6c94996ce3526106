#include "kernel/meshing/face_mesh_memo.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/core/first_use.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/domain_projection.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_append.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::meshing {

namespace {

// Every switch traced() reads is named "KN_...".
static_assert(std::string_view(geometry::kCurveDivisionTraceSwitch).starts_with("KN_"));
static_assert(std::string_view(geometry::kProjectionDebugSwitch).starts_with("KN_"));

bool traced() {
  // Asked for every face and edge looked up: when no variable's name starts
  // with the switches' "KN_", none of them is set, found in one pass over
  // the environment instead of one for each switch.
  if (!core::env_has_name_prefix("KN_")) return false;
  return mesh_trace_enabled() || face_drop_trace_enabled() || core::env_switch("KN_DEBUG_BOUNDARY_PROJECTION") ||
         core::env_switch_utf8(geometry::kCurveDivisionTraceSwitch) ||
         core::env_switch(geometry::kProjectionDebugSwitch);
}

void put(geometry::ContentHasher& h, std::uint64_t v) { h.write(&v, sizeof v); }
void put(geometry::ContentHasher& h, double d) { put(h, std::bit_cast<std::uint64_t>(d)); }
void put(geometry::ContentHasher& h, core::Point3 p) {
  put(h, p.x);
  put(h, p.y);
  put(h, p.z);
}

std::size_t mesh_bytes(const std::optional<FaceMesh>& m) {
  if (!m) return 64;
  return 64 + m->positions.size() * sizeof(core::Point3) + m->uvs.size() * sizeof(core::Point2) +
         m->normals.size() * sizeof(core::Vector3) + m->triangles.size() * sizeof(mesh::MeshTriangle) +
         m->quads.size() * sizeof(mesh::MeshQuad) + m->polygons.size() * 4 * sizeof(mesh::StandardVertex);
}

// One lock each, as these memos are asked once per face of a run: the mesh
// memo counts the bytes of its meshes, the integral memo counts its entries
// (one "byte" each).
geometry::DigestMemo<SharedFaceMesh, 1>& memo() {
  static geometry::DigestMemo<SharedFaceMesh, 1> m(kFaceMeshMemoBytes);
  return m;
}

geometry::DigestMemo<std::optional<SurfaceIntegrals>, 1>& integral_memo() {
  static geometry::DigestMemo<std::optional<SurfaceIntegrals>, 1> m(kFaceIntegralMemoEntries);
  return m;
}

// Each face's triangles are looked up once per display, as its mesh is.
geometry::DigestMemo<std::shared_ptr<const api::MeshBuffers>, 1>& display_memo() {
  static geometry::DigestMemo<std::shared_ptr<const api::MeshBuffers>, 1> m(kFaceDisplayMemoBytes);
  return m;
}

std::size_t display_bytes(const api::MeshBuffers& part) {
  return 64 + (part.positions.size() + part.normals.size()) * sizeof(float) +
         part.indices.size() * sizeof(std::uint32_t);
}

geometry::DigestMemo<EdgeDivision>& edge_division_memo() {
  static geometry::DigestMemo<EdgeDivision> m(kEdgeDivisionMemoBytes);
  return m;
}

bool remembered_curve_kind(const geometry::Curve& curve) {
  const geometry::Curve::variant& v = curve;
  if (std::holds_alternative<geometry::NurbsCurve>(v)) return true;
  // Intersection and parameter curves locate every sample on their
  // surfaces; their cells' digests are taken for the face mesh keys anyway.
  if (std::holds_alternative<geometry::IntersectionCurve>(v) || std::holds_alternative<geometry::ParameterCurve>(v)) {
    return true;
  }
  const auto* b = std::get_if<geometry::BsplineCurve<core::Point3>>(&v);
  // Degree one: as many knots as points plus two.
  return b != nullptr && b->knot_vec.size() != b->control_points.size() + 2;
}

}  // namespace

geometry::WideDigest face_content_digest(const topology::Face& face) {
  // Kept per thread, so that a face with hundreds of edges allocates nothing.
  thread_local core::FirstUse vertices;
  thread_local core::FirstUse edges;
  std::size_t uses = 0;
  for (const topology::Wire& wire : face.boundaries) uses += wire.edges.size();
  vertices.reset(uses);
  edges.reset(uses);
  geometry::ContentHasher h(true);
  put(h, std::uint64_t{face.orientation ? 1u : 0u});
  h.write(face.surface_cell.digest());
  put(h, std::uint64_t{face.boundaries.size()});
  for (const topology::Wire& wire : face.boundaries) {
    put(h, std::uint64_t{wire.edges.size()});
    for (const topology::Edge& edge : wire.edges) {
      const auto [e, fresh] = edges.number(edge.identity());
      put(h, e);
      put(h, std::uint64_t{edge.orientation ? 1u : 0u});
      if (fresh) h.write(edge.curve_cell.digest());
      for (const topology::Vertex& v : edge.vertices) {
        const auto [k, first] = vertices.number(v.identity());
        put(h, k);
        if (first) put(h, v.point());
      }
    }
  }
  return h.wide_digest();
}

struct FaceDigests::State {
  std::mutex mutex;
  std::vector<std::optional<geometry::WideDigest>> digests;
};

FaceDigests::FaceDigests(std::size_t faces) : size_(faces), state_(std::make_shared<State>()) {
  state_->digests.resize(faces);
}

geometry::WideDigest FaceDigests::of(std::size_t n, const topology::Face& face) const {
  if (n >= size_) return face_content_digest(face);
  if (const auto digest = known(n)) return *digest;
  // Taken outside the lock: the faces of a body are keyed on the pool.
  const geometry::WideDigest digest = face_content_digest(face);
  seed(n, digest);
  return digest;
}

std::optional<geometry::WideDigest> FaceDigests::known(std::size_t n) const {
  if (n >= size_) return std::nullopt;
  const std::lock_guard lock(state_->mutex);
  return state_->digests[n];
}

void FaceDigests::seed(std::size_t n, const geometry::WideDigest& digest) const {
  if (n >= size_) return;
  const std::lock_guard lock(state_->mutex);
  state_->digests[n] = digest;
}

std::shared_ptr<const FaceDigests> solid_face_digests(const topology::Solid& solid, const topology::SolidMemo* memo) {
  if (memo == nullptr) return nullptr;
  return memo->get<FaceDigests>(topology::SolidMemo::Slot::FaceDigests, [&] {
    std::size_t faces = 0;
    for (const topology::Shell& shell : solid.boundaries) faces += shell.faces.size();
    return FaceDigests(faces);
  });
}

geometry::WideDigest face_digest(const FaceDigests* digests, std::size_t n, const topology::Face& face) {
  return digests != nullptr ? digests->of(n, face) : face_content_digest(face);
}

std::shared_ptr<const FaceDigests> kept_face_digests(const topology::SolidMemo* memo) {
  if (memo == nullptr) return nullptr;
  return memo->find<FaceDigests>(topology::SolidMemo::Slot::FaceDigests);
}

MemoSwitches memo_switches() {
  MemoSwitches switches;
  switches.traced = traced();
  if (!switches.traced) switches.revolution_fast_path = geometry::revolution_fast_path_switch_set();
  return switches;
}

std::optional<geometry::WideDigest> face_mesh_key(const topology::Face& face, const TessellationParams& params,
                                                  bool robust) {
  const MemoSwitches switches = memo_switches();
  if (switches.traced) return std::nullopt;
  return face_mesh_key(face_content_digest(face), params, robust, switches);
}

std::optional<geometry::WideDigest> face_mesh_key(const geometry::WideDigest& content,
                                                  const TessellationParams& params, bool robust,
                                                  const MemoSwitches& switches) {
  if (switches.traced) return std::nullopt;
  geometry::ContentHasher h(true);
  put(h, std::uint64_t{robust ? 2u : 1u});
  // The surface search's switch changes its answers; it is read at each
  // search, so it is part of the key.
  put(h, std::uint64_t{switches.revolution_fast_path ? 1u : 0u});
  put(h, std::uint64_t{params.angle_limit.has_value() ? 1u : 0u});
  put(h, params.angle_limit.value_or(0.0));
  for (const double d : {params.quad_plane_tolerance, params.quad_score_tolerance, params.filter_normal_angle,
                         params.filter_min_area, params.filter_max_corner_angle, params.chord_tolerance,
                         params.model_tolerance}) {
    put(h, d);
  }
  put(h, std::uint64_t{params.post_filter});
  put(h, params.search_iterations);
  put(h, std::uint64_t{params.extrusions_by_ends ? 1u : 0u});
  put(h, std::uint64_t{params.vertex_normals ? 1u : 0u});
  // Written only for a mesh without its read-out: the keys of the others
  // stay as they were.
  if (!params.read_out_vertices) put(h, std::uint64_t{5u});
  // Written only below unit size, as the others' keys were.
  if (params.judging_length != 1.0) {
    put(h, std::uint64_t{11u});
    put(h, params.judging_length);
  }
  if (params.closed_form_arcs) put(h, std::uint64_t{9u});
  // Written only where there is one: the keys of meshes without a near
  // region stay as they were.
  if (params.near) {
    put(h, std::uint64_t{3u});
    // The region and each region beyond it, the latter after a marker
    // (none is written for a region without one).
    for (const NearRegion* region = &*params.near; region != nullptr; region = region->beyond.get()) {
      if (region != &*params.near) put(h, std::uint64_t{9u});
      put(h, region->lo);
      put(h, region->hi);
      put(h, region->far_chord_tolerance);
      // The boxes of a region made of several, after their count; none is
      // written for a region of one box.
      if (!region->parts.empty()) {
        put(h, std::uint64_t{region->parts.size()});
        for (const NearBox& b : region->parts) {
          put(h, b.lo);
          put(h, b.hi);
          // A part's sheet after a marker, none for a part without.
          if (b.sheet) {
            put(h, std::uint64_t{4u} + static_cast<std::uint64_t>(b.sheet->kind));
            put(h, b.sheet->origin);
            put(h, core::Point3{b.sheet->axis.x, b.sheet->axis.y, b.sheet->axis.z});
            for (const double d : {b.sheet->radius, b.sheet->slope, b.sheet->minor, b.sheet->reach}) put(h, d);
          }
        }
      }
    }
  }
  h.write(content);
  return h.wide_digest();
}

SharedFaceMesh remembered_face_mesh(const geometry::WideDigest& key) {
  auto known = memo().find(key);
  return known ? std::move(*known) : nullptr;
}

void remember_face_mesh(const geometry::WideDigest& key, const SharedFaceMesh& mesh) {
  if (mesh == nullptr) return;
  memo().store(key, mesh, mesh_bytes(*mesh));
}

std::shared_ptr<const api::MeshBuffers> face_display_part(const MeshedFace& face) {
  const auto make = [&] {
    auto part = std::make_shared<api::MeshBuffers>();
    if (face.mesh) {
      face.mesh->read([&](const std::optional<FaceMesh>& mesh) {
        if (mesh) append_face_mesh(*part, *mesh, face.orientation, appended_area_floor(face.judging_length));
      });
    }
    return std::shared_ptr<const api::MeshBuffers>(std::move(part));
  };
  if (!face.mesh || !face.mesh->key()) return make();
  geometry::ContentHasher h(true);
  put(h, std::uint64_t{face.orientation ? 1u : 0u});
  h.write(geometry::WideDigest{(*face.mesh->key())[0], (*face.mesh->key())[1]});
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = display_memo().find(key)) return std::move(*known);
  auto part = make();
  display_memo().store(key, part, display_bytes(*part));
  return part;
}

std::optional<SurfaceIntegrals> remembered_face_integrals(const topology::Face& face, const core::Point3& reference) {
  return remembered_face_integrals(face, face_content_digest(face), reference);
}

std::optional<SurfaceIntegrals> remembered_face_integrals(const topology::Face& face,
                                                          const geometry::WideDigest& digest,
                                                          const core::Point3& reference) {
  geometry::ContentHasher h(true);
  put(h, reference);
  h.write(digest);
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = integral_memo().find(key)) return *known;
  auto value = exact_face_integrals(face, reference);
  integral_memo().store(key, value, 1);
  return value;
}

namespace {

// The key of a curve's division: the settings and the curve's wide digest
// (as its cell keeps it).
geometry::WideDigest edge_division_key(const geometry::WideDigest& curve, std::optional<double> angle_limit,
                                       double chord_tolerance, EdgeArcs arcs) {
  geometry::ContentHasher h(true);
  put(h, std::uint64_t{angle_limit.has_value() ? 1u : 0u});
  put(h, angle_limit.value_or(0.0));
  put(h, chord_tolerance);
  // Written only for the closed form: the adaptive divisions' keys stay as
  // they were.
  if (arcs == EdgeArcs::ClosedForm) put(h, std::uint64_t{2u});
  h.write(curve);
  return h.wide_digest();
}

}  // namespace

std::vector<core::Point3> remembered_edge_division(const topology::Edge& edge, std::optional<double> angle_limit,
                                                   double chord_tolerance) {
  const bool kind = edge.curve_cell.with([](const geometry::Curve& c) { return remembered_curve_kind(c); });
  if (!kind || traced()) return divide_edge_curve(edge.curve(), angle_limit, chord_tolerance);
  return remembered_edge_division(edge, angle_limit, chord_tolerance, MemoSwitches{});
}

std::vector<core::Point3> remembered_edge_division(const topology::Edge& edge, std::optional<double> angle_limit,
                                                   double chord_tolerance, const MemoSwitches& switches) {
  return remembered_edge_samples(edge, angle_limit, chord_tolerance, switches).points;
}

EdgeDivision remembered_edge_samples(const topology::Edge& edge, std::optional<double> angle_limit,
                                     double chord_tolerance, const MemoSwitches& switches, EdgeArcs arcs) {
  // Only the curves whose points know surface parameters keep their own.
  const auto [kind, with_parameters] = edge.curve_cell.with([](const geometry::Curve& c) {
    return std::pair{remembered_curve_kind(c), edge_points_know_surface_parameters(c)};
  });
  if (!kind || switches.traced) {
    return divide_edge_curve_with_parameters(edge.curve(), angle_limit, chord_tolerance, with_parameters, arcs);
  }
  const geometry::WideDigest key = edge_division_key(edge.curve_cell.digest(), angle_limit, chord_tolerance, arcs);
  if (auto known = edge_division_memo().find(key)) return std::move(*known);
  EdgeDivision division =
      divide_edge_curve_with_parameters(edge.curve(), angle_limit, chord_tolerance, with_parameters, arcs);
  edge_division_memo().store(key, division,
                             64 + division.points.size() * sizeof(core::Point3) +
                                 division.parameters.size() * sizeof(double));
  return division;
}

namespace {

// The boundary segments by edge curve and face surface. At most this many
// bytes.
constexpr std::size_t kBoundarySegmentMemoBytes = std::size_t{4} << 20;

geometry::DigestMemo<std::optional<geometry::Line2D>>& boundary_segment_memo() {
  static geometry::DigestMemo<std::optional<geometry::Line2D>> memo(kBoundarySegmentMemoBytes);
  return memo;
}

}  // namespace

std::optional<geometry::Line2D> remembered_net_boundary_segment(const topology::Edge& edge,
                                                                const topology::Face& face) {
  // The kinds the rule answers for, read before any content is hashed.
  const bool net = face.surface_cell.with([](const geometry::Surface& s) {
    return std::holds_alternative<geometry::NurbsSurface>(static_cast<const geometry::Surface::variant&>(s));
  });
  if (!net) return std::nullopt;
  const bool spline = edge.curve_cell.with([](const geometry::Curve& c) {
    const geometry::Curve::variant& kind = c;
    return std::holds_alternative<geometry::BsplineCurve<core::Point3>>(kind) ||
           std::holds_alternative<geometry::NurbsCurve>(kind);
  });
  if (!spline) return std::nullopt;
  geometry::ContentHasher h(true);
  h.write(edge.curve_cell.digest());
  h.write(face.surface_cell.digest());
  const geometry::WideDigest key = h.wide_digest();
  if (auto known = boundary_segment_memo().find(key)) return *known;
  std::optional<geometry::Line2D> segment;
  edge.curve_cell.with([&](const geometry::Curve& c) {
    face.surface_cell.with([&](const geometry::Surface& s) {
      if (const auto pc = geometry::net_boundary_segment(c, s)) {
        if (const auto* line = std::get_if<geometry::Line2D>(&static_cast<const geometry::Curve2D::variant&>(pc->curve))) {
          segment = *line;
        }
      }
    });
  });
  boundary_segment_memo().store(key, segment, sizeof(segment) + sizeof(key) + 64);
  return segment;
}

// The face and integral memos, the curve divisions and the recognitions are
// all digest memos.
void forget_face_meshes() {
  geometry::forget_digest_memos();
  geometry::forget_presearch_grids();
}

}  // namespace lv::meshing
