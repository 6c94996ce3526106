/*
 * Turns a body's mesh buffers, plus any kernel measurements supplied, into a CheckModel.
 * build_check_model must keep its order: vertices first, then faces, which append their triangles,
 * then the hierarchy over those triangles, then edges, which search the hierarchy for the faces
 * they join. A face or edge whose id has a kernel record takes its kind and size from that record;
 * otherwise a surface or curve is fitted to its mesh points. Ranges outside their arrays, unknown
 * vertex numbers and missing normals throw, so no partial model is returned. The last two
 * functions read a finished model to pick a triangle that stands for a face and to list the planar
 * faces.
 */
#include "core/check/check_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/check/check_numbers.hpp"
#include "core/check/mesh_holes.hpp"
#include "core/check/triangle_ops.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

using lv::core::kInf;

// Face fits: distances within this fraction of the larger of the face's box
// diagonal (at least 1 mm) and a twentieth of the body's, normals within 3
// degrees.
constexpr double kFaceFitFactor = 2e-5;
// Keeps the tolerance of small faces from shrinking too far on a large body: with a body diagonal
// of 1000 and a face diagonal of 5, the size used is 50 and the tolerance 0.001.
constexpr double kFaceFitBodyShare = 0.05;
// In radians.
constexpr double kFaceFitAngle = 0.05235987755982989;
// Edge fits: this fraction of the polyline's box diagonal, at least 1 mm.
constexpr double kEdgeFitFactor = 2e-5;
// The faces at an edge are searched within this fraction of the body
// diagonal plus the same absolute length, widened by the factor up to the
// number of searches while fewer than two faces are found.
constexpr double kEdgeSearchFactor = 1e-5;
constexpr double kEdgeSearchWidening = 30.0;
// With a body diagonal of 99 the three radii are 0.001, 0.03 and 0.9.
constexpr int kEdgeSearches = 3;
// Two faces whose triangle normals' cosine exceeds this meet smoothly (about
// 1.15 degrees).
constexpr double kSmoothCosine = 0.9998;
// The summed sides of a convexity judgement beyond which the edge is
// concave (positive) or convex (negative).
constexpr double kConvexityMargin = 0.04;
// Triangle indices are 32-bit and the hierarchy addresses twice as many
// nodes.
constexpr std::size_t kMaxModelTriangles = std::size_t{1} << 31;

// Starts inside out, so the first finite point sets both corners. Until then the corners are
// infinite and so is the diagonal, which is why callers test "any" before using it.
struct BoxAccumulator {
  Point3 min{kInf, kInf, kInf};
  Point3 max{-kInf, -kInf, -kInf};
  bool any = false;

  // Points with a non-finite coordinate are left out.
  void add(const Point3& p) noexcept {
    // A NaN or infinite coordinate would otherwise spread into the diagonal and from there into
    // the tolerances.
    if (!core::all_finite(p)) return;
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    any = true;
  }
  double diagonal() const noexcept { return core::distance(min, max); }
};

// The position of the first record with each id, found by binary search.
class IdIndex {
 public:
  template <typename Records, typename IdOf>
  IdIndex(const Records& records, IdOf id_of) {
    entries_.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) entries_.push_back({id_of(records[i]), i});
    // Pairs sort by id and then by position, so among duplicate ids the earliest record comes
    // first, and the search for {id, 0} lands on it.
    std::sort(entries_.begin(), entries_.end());
  }
  std::optional<std::size_t> find(std::uint32_t id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair{id, std::size_t{0}});
    if (it == entries_.end() || it->first != id) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::size_t>> entries_;
};

void check_range(const api::IndexRange& range, std::size_t size, const char* what, std::size_t position) {
  // Added in 64 bits so that a large start plus count cannot wrap round and pass. A range ending
  // exactly at the size is accepted, as is an empty one there.
  if (std::uint64_t{range.start} + range.count > size) {
    throw std::invalid_argument(fmt::format("{} range {} ({} + {}) lies outside its array of {}", what, position,
                                            range.start, range.count, size));
  }
}

FaceKind face_kind_of(adapter::SurfaceFitKind kind) noexcept {
  switch (kind) {
    case adapter::SurfaceFitKind::Plane:
      return FaceKind::Plane;
    case adapter::SurfaceFitKind::Cylinder:
      return FaceKind::Cylinder;
    case adapter::SurfaceFitKind::Sphere:
      return FaceKind::Sphere;
    default:
      return FaceKind::Other;
  }
}

EdgeKind edge_kind_of(adapter::EdgeShape shape) noexcept {
  switch (shape) {
    case adapter::EdgeShape::Line:
      return EdgeKind::Line;
    case adapter::EdgeShape::Circle:
      return EdgeKind::Circle;
    default:
      return EdgeKind::Curve;
  }
}

// The votes of the distinct vertices on whether a cylinder's normals point
// toward its axis; a NaN vote spoils the count.
bool concave_cylinder(const CheckModel& model, const CheckFace& face, std::span<const std::uint32_t> distinct) {
  // Without an axis and a point on it there is nothing to measure the normals against, so the face
  // counts as not concave.
  if (face.kind != FaceKind::Cylinder || !face.axis || !face.point || distinct.empty()) return false;
  long long votes = 0;
  for (const std::uint32_t v : distinct) {
    const Vector3 d = model.vertices[v] - *face.point;
    // Removes the part of d along the axis, which takes the axis to be of unit length. For the z
    // axis through the origin, a vertex at (3, 0, 5) has radial (3, 0, 0); with normal (-1, 0, 0)
    // the product is -3, a vote for concave.
    const Vector3 radial = d - *face.axis * core::dot(d, *face.axis);
    const double s = core::dot(radial, model.normals[v]);
    if (std::isnan(s)) return false;
    votes += std::signbit(s) ? 1 : -1;
  }
  // A tie counts as not concave.
  return votes > 0;
}

// Appends face f and its triangles. It must be called for f = 0, 1, 2 and so on without gaps,
// since triangle_face stores f and is later used as an index into model.faces.
void add_face(CheckModel& model, const api::MeshBuffers& mesh, std::size_t f, const IdIndex* measured,
              const adapter::BodyMeasurements* measurements) {
  const api::IndexRange range = mesh.face_ranges[f];
  check_range(range, mesh.indices.size(), "face", f);
  const std::span<const std::uint32_t> indices(mesh.indices.data() + range.start, range.count);
  const std::size_t vertex_count = model.vertices.size();
  for (const std::uint32_t v : indices) {
    // Checked before anything is appended, because the code below indexes vertices and normals
    // without a bounds test.
    if (v >= vertex_count) {
      throw std::invalid_argument(
          fmt::format("face {} uses vertex {} of a mesh with {} vertices", f, v, vertex_count));
    }
  }
  CheckFace face;
  face.face_id = mesh.face_ids[f];
  // Indices left over after the last full triple make no triangle: 8 indices give 2 triangles.
  const std::size_t count = indices.size() / 3;
  if (model.triangles.size() + count >= kMaxModelTriangles) {
    throw std::length_error("too many triangles for a check model");
  }
  face.triangles.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    face.triangles.push_back(static_cast<std::uint32_t>(model.triangles.size()));
    model.triangles.push_back({indices[3 * k], indices[3 * k + 1], indices[3 * k + 2]});
    model.triangle_face.push_back(static_cast<std::uint32_t>(f));
  }

  // Every index of the range counts here, trailing ones included.
  std::vector<std::uint32_t> distinct(indices.begin(), indices.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  BoxAccumulator box;
  for (const std::uint32_t v : distinct) box.add(model.vertices[v]);
  face.box_min = box.min;
  face.box_max = box.max;

  // Negative zero is the neutral start of a floating-point sum, so a face without triangles ends
  // with -0.0.
  double mesh_area = -0.0;
  for (const std::uint32_t t : face.triangles) mesh_area += triangle_area(model, t);

  // The face falls back to a fit when there are no measurements at all or when its id is not among
  // them. When measured is set, measurements is not null, as the caller derives both from one
  // pointer.
  const std::optional<std::size_t> record = measured ? measured->find(face.face_id) : std::nullopt;
  if (record) {
    const adapter::FaceMeasurement& m = measurements->faces[*record];
    face.normal = m.normal;
    face.axis = m.axis;
    face.point = m.point;
    face.radius = m.radius;
    face.kind = face_kind_of(m.kind);
    // The kernel's area never falls below the mesh's; a NaN yields the other.
    face.area = core::fmax_skip_nan(m.area, mesh_area);
  } else {
    // Fits over distinct vertices, so one shared by many triangles weighs no more than the others.
    std::vector<Point3> points;
    std::vector<Vector3> normals;
    points.reserve(distinct.size());
    normals.reserve(distinct.size());
    for (const std::uint32_t v : distinct) {
      points.push_back(model.vertices[v]);
      normals.push_back(model.normals[v]);
    }
    // A face with no finite vertex would give an infinite tolerance, so it is treated as 1 mm in
    // size.
    const double face_size = box.any ? box.diagonal() : 1.0;
    const double tolerance =
        kFaceFitFactor * std::max(std::max(face_size, 1.0), kFaceFitBodyShare * model.diagonal);
    const geometry::SurfaceFit fit = geometry::fit_surface(points, normals, tolerance, kFaceFitAngle);
    face.normal = fit.normal;
    face.axis = fit.axis;
    face.point = fit.point;
    face.radius = fit.radius;
    // The fit's numbers up to kSurfaceFitNone are cast straight to FaceKind, so the two numberings
    // must stay in step.
    face.kind = fit.kind <= geometry::kSurfaceFitNone ? static_cast<FaceKind>(fit.kind) : FaceKind::Other;
    face.area = mesh_area;
  }
  // Needs the kind, axis and point set above, from whichever branch.
  face.concave = concave_cylinder(model, face, distinct);
  model.faces.push_back(std::move(face));
}

struct FaceAtEdge {
  std::size_t face = 0;
  double distance = 0.0;
  std::uint32_t triangle = 0;
};

// The faces nearest the midpoint, each with its nearest triangle, nearest
// first.
std::vector<FaceAtEdge> faces_at(const CheckModel& model, const Point3& midpoint) {
  std::vector<FaceAtEdge> kept;
  // The absolute term keeps the radius above zero for a body whose diagonal is 0.
  double radius = model.diagonal * kEdgeSearchFactor + kEdgeSearchFactor;
  for (int search = 0; search < kEdgeSearches; ++search) {
    // The wider search covers the narrower one, so it starts afresh rather than adding to it.
    kept.clear();
    for (const NearTriangle& n : triangles_near(model.bvh, midpoint, radius)) {
      const std::size_t face = model.triangle_face.at(n.triangle);
      const auto it = std::find_if(kept.begin(), kept.end(), [&](const FaceAtEdge& k) { return k.face == face; });
      if (it == kept.end()) {
        kept.push_back({face, n.distance, n.triangle});
      } else if (n.distance < it->distance) {
        it->distance = n.distance;
        it->triangle = n.triangle;
      }
    }
    // After the last search the result may still hold one face or none, and it may hold more than
    // two; callers must allow for each.
    if (kept.size() >= 2) break;
    radius *= kEdgeSearchWidening;
  }
  // Faces meeting at the midpoint often tie near distance 0, so the face index decides and the
  // order is repeatable. The total order also places NaN distances, which a plain "less than"
  // would not sort consistently.
  std::sort(kept.begin(), kept.end(), [](const FaceAtEdge& a, const FaceAtEdge& b) {
    const int c = core::total_order_compare(a.distance, b.distance);
    return c != 0 ? c < 0 : a.face < b.face;
  });
  return kept;
}

// Which side of the edge's tangent plane through B's normal A bends to: w
// is the unit direction across the edge into B, side = w . nA; nothing when
// nB and the tangent are parallel.
std::optional<double> side(const CheckModel& model, std::uint32_t a, std::uint32_t b, const Point3& midpoint,
                           const Vector3& tangent) {
  const Vector3 na = triangle_normal(model, a);
  const Vector3 nb = triangle_normal(model, b);
  std::optional<Vector3> w = unit_vector(core::cross(nb, tangent));
  if (!w) return std::nullopt;
  // The cross product may point either way along with the tangent; turning it toward B's centroid
  // makes the result independent of the polyline's direction.
  if (core::dot(*w, triangle_centroid(model, b) - midpoint) < 0.0) *w = -*w;
  // For a box's top A (normal +z) and side B (normal +x), w points down into B and the result is
  // -1, a convex bend. Were B to rise from A as in an inner corner, w would point up and give +1.
  return core::dot(*w, na);
}

EdgeConvexity convexity(const CheckModel& model, const std::vector<FaceAtEdge>& faces, bool smooth,
                        const Point3& midpoint, const Vector3& tangent) {
  // A kernel record that says smooth settles the matter, even when fewer than two faces were
  // found.
  if (faces.size() < 2 || smooth) return smooth ? EdgeConvexity::Smooth : EdgeConvexity::Undetermined;
  const std::uint32_t a = faces[0].triangle;
  const std::uint32_t b = faces[1].triangle;
  if (core::dot(triangle_normal(model, a), triangle_normal(model, b)) > kSmoothCosine) return EdgeConvexity::Smooth;
  const auto ab = side(model, a, b, midpoint, tangent);
  const auto ba = side(model, b, a, midpoint, tangent);
  if (!ab || !ba) return EdgeConvexity::Undetermined;
  // Each side is about the sine of the angle between the normals, signed by the bend, so a right
  // angle sums to 2 or -2. Faces folded back almost onto each other also sum to nearly 0 and stay
  // undetermined.
  const double s = *ab + *ba;
  if (s > kConvexityMargin) return EdgeConvexity::Concave;
  if (s < -kConvexityMargin) return EdgeConvexity::Convex;
  return EdgeConvexity::Undetermined;
}

void add_edge(CheckModel& model, const api::MeshBuffers& mesh, std::size_t j, const IdIndex* listed,
              const std::vector<adapter::EdgeDescription>* edge_list) {
  const api::IndexRange range = mesh.edge_ranges[j];
  check_range(range, mesh.edge_point_count(), "edge", j);
  // A polyline without a segment adds no edge, so positions in model.edges can differ from those
  // in the mesh; match edges by edge_id.
  if (range.count < 2) return;
  std::vector<Point3> points;
  points.reserve(range.count);
  BoxAccumulator box;
  for (std::size_t i = range.start; i < std::size_t{range.start} + range.count; ++i) {
    const Point3 p{mesh.edge_points[3 * i], mesh.edge_points[3 * i + 1], mesh.edge_points[3 * i + 2]};
    points.push_back(p);
    box.add(p);
  }
  std::vector<double> lengths(points.size() - 1);
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    lengths[i] = core::distance(points[i], points[i + 1]);
    total += lengths[i];
  }

  CheckEdge edge;
  edge.edge_id = mesh.edge_ids[j];
  // The first segment of non-zero length at whose end the running length
  // reaches half the total holds the midpoint.
  edge.midpoint = points.front();
  // Kept when all points coincide, so the edge still has a unit tangent.
  Vector3 polyline_tangent = Vector3::unit_x();
  double before = 0.0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const double after = before + lengths[i];
    // Skipping zero lengths avoids a division by zero below. For lengths 2, 0 and 6 the half is 4;
    // the third segment reaches it, and the midpoint lies (4 - 2) / 6 = a third of the way along
    // it.
    if (lengths[i] != 0.0 && after >= total / 2.0) {
      const Vector3 segment = points[i + 1] - points[i];
      edge.midpoint = points[i] + segment * ((total / 2.0 - before) / lengths[i]);
      polyline_tangent = unit_vector(segment).value_or(Vector3::unit_x());
      break;
    }
    before = after;
  }

  bool smooth = false;
  const std::optional<std::size_t> record = listed ? listed->find(edge.edge_id) : std::nullopt;
  if (record) {
    const adapter::EdgeDescription& e = (*edge_list)[*record];
    edge.kind = edge_kind_of(e.shape);
    edge.radius = e.radius;
    edge.length = e.length;
    edge.direction = e.direction;
    // A record without a direction leaves the tangent to the polyline's segment at the midpoint.
    edge.tangent = e.direction.value_or(polyline_tangent);
    smooth = e.smooth != 0;
  } else {
    const double tolerance = box.any ? kEdgeFitFactor * std::max(box.diagonal(), 1.0) : kEdgeFitFactor;
    const geometry::CurveFit fit = geometry::fit_curve(points, tolerance);
    edge.tangent = polyline_tangent;
    if (const auto* line = std::get_if<geometry::CurveFitLine>(&fit)) {
      edge.kind = EdgeKind::Line;
      edge.direction = line->direction;
      edge.tangent = line->direction;
    } else if (const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
      edge.kind = EdgeKind::Circle;
      edge.radius = circle->radius;
    } else {
      edge.kind = EdgeKind::Curve;
    }
    edge.length = total;
  }

  // Searches model.bvh, so the hierarchy must be built before the first edge is added.
  const std::vector<FaceAtEdge> faces = faces_at(model, edge.midpoint);
  // Only the two nearest are stored, as positions in model.faces rather than face ids.
  for (std::size_t i = 0; i < faces.size() && i < 2; ++i) edge.faces.push_back(faces[i].face);
  edge.convexity = convexity(model, faces, smooth, edge.midpoint, edge.tangent);
  model.edges.push_back(std::move(edge));
}

}  // namespace

CheckModel build_check_model(const CheckBodyInput& input) {
  const api::MeshBuffers& mesh = input.mesh;
  CheckModel model;

  const std::size_t vertex_count = mesh.positions.size() / 3;
  // Surplus normals are tolerated; too few would be read past the end below.
  if (mesh.normals.size() / 3 < vertex_count) {
    throw std::invalid_argument(
        fmt::format("the mesh has {} normals for {} vertices", mesh.normals.size() / 3, vertex_count));
  }
  model.vertices.reserve(vertex_count);
  model.normals.reserve(vertex_count);
  BoxAccumulator box;
  for (std::size_t v = 0; v < vertex_count; ++v) {
    const Point3 p{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
    model.vertices.push_back(p);
    box.add(p);
    const Vector3 n{mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]};
    // A normal that cannot be scaled to unit length becomes zero instead of being dropped, which
    // keeps normals and vertices in step.
    model.normals.push_back(unit_vector(n).value_or(Vector3::zero()));
  }
  model.box_min = box.min;
  model.box_max = box.max;
  // Without a finite vertex the box stays infinite, but the diagonal is set to 0 so that the
  // tolerances and search radii built on it remain finite.
  model.diagonal = box.any ? box.diagonal() : 0.0;

  const adapter::BodyMeasurements* measurements = input.face_measurements.get();
  std::optional<IdIndex> measured;
  if (measurements) measured.emplace(measurements->faces, [](const adapter::FaceMeasurement& m) { return m.face_id; });
  // Ranges without an id, or ids without a range, are ignored.
  const std::size_t face_count = std::min(mesh.face_ranges.size(), mesh.face_ids.size());
  model.faces.reserve(face_count);
  model.triangles.reserve(mesh.indices.size() / 3);
  model.triangle_face.reserve(mesh.indices.size() / 3);
  for (std::size_t f = 0; f < face_count; ++f) add_face(model, mesh, f, measured ? &*measured : nullptr, measurements);

  std::vector<std::array<Point3, 3>> corners;
  corners.reserve(model.triangles.size());
  // Same order as model.triangles, so a triangle number found in the hierarchy also indexes
  // triangle_face.
  for (const auto& [a, b, c] : model.triangles) corners.push_back({model.vertices[a], model.vertices[b], model.vertices[c]});
  model.bvh = TriangleBvh::build(std::move(corners));

  std::optional<IdIndex> listed;
  if (input.edge_measurements) {
    listed.emplace(*input.edge_measurements, [](const adapter::EdgeDescription& e) { return e.edge_id; });
  }
  const std::size_t edge_count = std::min(mesh.edge_ranges.size(), mesh.edge_ids.size());
  model.edges.reserve(edge_count);
  for (std::size_t j = 0; j < edge_count; ++j) {
    add_edge(model, mesh, j, listed ? &*listed : nullptr,
             input.edge_measurements ? &*input.edge_measurements : nullptr);
  }

  // Sees the faces, edges and hierarchy filled in, but not yet the volume, names or other fields
  // copied below.
  MeshHoles holes = find_mesh_holes(model);
  model.holes = std::move(holes.holes);
  model.face_hole = std::move(holes.face_hole);

  model.volume = input.volume;
  model.body_id = input.body_id;
  model.body_name = input.body_name;
  model.mesh_path = input.mesh_path;
  model.feature_holes = input.holes;
  model.pieces = input.pieces;
  model.validity = input.validity;
  // Tells that measurements were supplied, not that each face was found in them; some may still
  // have been fitted.
  model.measured = measurements != nullptr;
  return model;
}

// Finds the area-weighted mean of the triangle centroids, then the triangle whose centroid is
// nearest to it, since the mean itself may lie off a curved or ring-shaped face. With areas 1 at x
// = 0 and 3 at x = 4 the mean is x = 3, and the second triangle wins. Empty faces give nothing.
std::optional<std::uint32_t> face_representative_triangle(const CheckModel& model, std::size_t face) {
  const CheckFace& f = model.faces.at(face);
  if (f.triangles.empty()) return std::nullopt;
  double total = 0.0;
  Vector3 weighted{};
  for (const std::uint32_t t : f.triangles) {
    const double a = triangle_area(model, t);
    total += a;
    weighted += core::to_vector(triangle_centroid(model, t)) * a;
  }
  // Triangles that are all degenerate would make the mean a division by zero.
  if (total <= 0.0) return f.triangles.front();
  const Point3 centre = core::to_point(weighted / total);
  // The face's triangles are in ascending index order, so keeping the first
  // of equal distances keeps the smaller index.
  std::uint32_t best = f.triangles.front();
  double best_distance = core::distance(triangle_centroid(model, best), centre);
  for (std::size_t i = 1; i < f.triangles.size(); ++i) {
    const double d = core::distance(triangle_centroid(model, f.triangles[i]), centre);
    if (core::total_order_less(d, best_distance)) {
      best = f.triangles[i];
      best_distance = d;
    }
  }
  return best;
}

// Follows the order of model.faces but skips other kinds, so an entry is tied to its face by
// face_id, not by position.
std::vector<PlaneFace> plane_faces(const CheckModel& model) {
  std::vector<PlaneFace> planes;
  for (std::size_t i = 0; i < model.faces.size(); ++i) {
    const CheckFace& face = model.faces[i];
    if (face.kind != FaceKind::Plane) continue;
    const Vector3 normal = face.normal ? unit_vector(*face.normal).value_or(Vector3::zero()) : Vector3::zero();
    const std::optional<std::uint32_t> t = face_representative_triangle(model, i);
    // A planar face without triangles is still listed, with the origin as its point; a missing
    // normal likewise becomes zero.
    const Point3 point = t ? triangle_centroid(model, *t) : Point3::origin();
    // Rounding makes values that differ only by tiny numeric noise come out equal in most cases:
    // 0.70710678 becomes 0.707107.
    planes.push_back({round_six_decimals(normal), round_six_decimals(face.area), round_six_decimals(point),
                      face.face_id});
  }
  return planes;
}

}  // namespace lv::check
