#include "kernel/adapter/measurements.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/adapter/analytic_recognition.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using Triangle = std::array<std::uint32_t, 3>;

double triangle_area(const core::Point3& a, const core::Point3& b, const core::Point3& c) {
  return core::magnitude(core::cross(b - a, c - a)) / 2.0;
}

// -1, 0 or 1; 0 for NaN.
double sign_of(double x) { return static_cast<double>((x > 0.0) - (x < 0.0)); }

// An angle difference from atan2 values, wrapped into (-pi, pi].
double wrap_angle(double d) {
  constexpr double pi = std::numbers::pi;
  if (d > pi) return d - 2.0 * pi;
  if (d <= -pi) return d + 2.0 * pi;
  return d;
}

// The corner's position index, checked against the positions (the mesh
// invariant; a broken mesh is a fault, not a wrong answer).
std::uint32_t position_index(const mesh::IndexedMesh& m, const mesh::StandardVertex& corner) {
  (void)mesh::corner_position(m, corner);
  return corner.pos;
}

// The triangles of the mesh wound with the face: triangles, then the two
// halves of every quadrangle, then the fans of the polygons, each with its
// last two corners exchanged for a reversed face.
std::vector<Triangle> face_triangles(const mesh::IndexedMesh& m, bool orientation) {
  std::vector<Triangle> out;
  out.reserve(mesh::mesh_triangles(m).size());
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    const std::uint32_t a = position_index(m, t[0]);
    const std::uint32_t b = position_index(m, t[1]);
    const std::uint32_t c = position_index(m, t[2]);
    out.push_back(orientation ? Triangle{a, b, c} : Triangle{a, c, b});
  }
  return out;
}

// Each position's normal from the first corner that names it with a usable
// normal (negated for a reversed face); none where no corner does.
std::vector<std::optional<core::Vector3>> corner_normals(const mesh::IndexedMesh& m, bool orientation) {
  std::vector<std::optional<core::Vector3>> normals(m.positions.size());
  const auto visit = [&](const mesh::StandardVertex& corner) {
    if (!corner.nor || *corner.nor >= m.normals.size() || corner.pos >= m.positions.size()) return;
    if (normals[corner.pos]) return;
    const core::Vector3 n = orientation ? m.normals[*corner.nor] : -m.normals[*corner.nor];
    if (core::magnitude2(n) > kMinMeshNormal2) normals[corner.pos] = n;
  };
  for (const auto& t : m.triangles) {
    for (const auto& c : t) visit(c);
  }
  for (const auto& q : m.quads) {
    for (const auto& c : q) visit(c);
  }
  for (const auto& p : m.polygons) {
    for (const auto& c : p) visit(c);
  }
  return normals;
}

// Drops the normals that disagree with the area-weighted normal of the
// triangles around their position (absolute cosine below 0.7, or no usable
// area normal).
void check_normals(std::vector<std::optional<core::Vector3>>& normals, const std::vector<core::Point3>& positions,
                   const std::vector<Triangle>& triangles) {
  std::vector<core::Vector3> sums(positions.size(), core::Vector3{0.0, 0.0, 0.0});
  for (const Triangle& t : triangles) {
    const core::Point3& a = positions[t[0]];
    const core::Vector3 w = core::cross(positions[t[1]] - a, positions[t[2]] - a);
    for (const std::uint32_t i : t) sums[i] += w;
  }
  for (std::size_t i = 0; i < normals.size(); ++i) {
    if (!normals[i]) continue;
    const double len = core::magnitude(sums[i]);
    const double nlen = core::magnitude(*normals[i]);
    const bool usable = std::isfinite(len) && len > kMinAreaNormalLength;
    // Written so that NaN drops the normal.
    if (!usable || !(std::abs(core::dot(sums[i], *normals[i])) / (len * nlen) >= kMinNormalAgreement)) {
      normals[i].reset();
    }
  }
}

double fit_tolerance(const std::vector<core::Point3>& positions) {
  api::BoundingBox box = api::BoundingBox::empty();
  for (const core::Point3& p : positions) {
    if (!core::all_finite(p)) continue;
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  }
  if (box.is_empty()) return kFitToleranceFactor;
  return kFitToleranceFactor * std::max(1.0, core::distance(box.min, box.max));
}

// The unrolled area of the triangles on a cylinder: heights along the axis
// against arc lengths around it.
double cylinder_area(const std::vector<core::Point3>& positions, const std::vector<Triangle>& triangles,
                     const core::Vector3& axis, const core::Point3& on_axis, double r) {
  const core::Vector3 u = geometry::perpendicular_unit_vector(axis);
  const core::Vector3 v = core::cross(axis, u);
  const auto height = [&](const core::Point3& p) { return core::dot(axis, p - on_axis); };
  const auto angle = [&](const core::Point3& p) {
    const core::Vector3 q = p - on_axis;
    return std::atan2(core::dot(v, q), core::dot(u, q));
  };
  double area = 0.0;
  for (const Triangle& t : triangles) {
    const core::Point3& a = positions[t[0]];
    const core::Point3& b = positions[t[1]];
    const core::Point3& c = positions[t[2]];
    const double ha = height(a);
    const double aa = angle(a);
    const double db = wrap_angle(angle(b) - aa);
    const double dc = wrap_angle(angle(c) - aa);
    area += 0.5 * std::abs((height(c) - ha) * (r * db) - (height(b) - ha) * (r * dc));
  }
  return area;
}

// The area of the triangles each cut into 16 x 16 small ones whose corners
// are pushed onto the sphere.
double sphere_area(const std::vector<core::Point3>& positions, const std::vector<Triangle>& triangles,
                   const core::Point3& centre, double r) {
  constexpr int k = kSphereSubdivision;
  const auto onto = [&](const core::Point3& p) {
    const core::Vector3 d = p - centre;
    const double len = core::magnitude(d);
    // A corner at the centre has no direction and stays.
    if (!(len > 0.0)) return p;
    return centre + d * (r / len);
  };
  double area = 0.0;
  std::vector<core::Point3> grid(static_cast<std::size_t>((k + 1) * (k + 1)));
  const auto at = [&](int i, int j) -> const core::Point3& { return grid[static_cast<std::size_t>(i * (k + 1) + j)]; };
  for (const Triangle& t : triangles) {
    const core::Point3& a = positions[t[0]];
    const core::Vector3 ab = positions[t[1]] - a;
    const core::Vector3 ac = positions[t[2]] - a;
    for (int i = 0; i <= k; ++i) {
      for (int j = 0; i + j <= k; ++j) {
        const double s = static_cast<double>(i) / k;
        const double w = static_cast<double>(j) / k;
        grid[static_cast<std::size_t>(i * (k + 1) + j)] = onto(a + ab * s + ac * w);
      }
    }
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j <= k - 1 - i; ++j) {
        area += triangle_area(at(i, j), at(i + 1, j), at(i, j + 1));
        if (i + j <= k - 2) area += triangle_area(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
      }
    }
  }
  return area;
}

// The measuring pass of the tessellation (as sample_faces runs it: no angle
// limit, the fallback with model tolerance 0) with the faces of extrusions
// meshed by their ends. Such a face is flat between any two of its rulings,
// so rows along them add nothing to the mesh's accuracy; the chord division
// still adds them where a cell deviates across the rulings, which gave the
// walls of small holes through a thick plate thousands of triangles each.
// Every reader of these meshes (the drawing's hidden-line views, picks,
// design checks) reads them triangle by triangle.
meshing::MeshedShell sample_measured_faces(std::span<const topology::Face> faces, double tolerance) {
  meshing::TessellationParams params;
  params.angle_limit = std::nullopt;
  params.chord_tolerance = tolerance;
  params.model_tolerance = topology::model_tolerance(faces);
  params.extrusions_by_ends = true;
  meshing::TessellationParams fallback = params;
  fallback.model_tolerance = 0.0;
  return meshing::run_shell_passes(faces, params, fallback);
}

bool agrees(double exact, double mesh_area, double window) {
  return std::abs(exact - mesh_area) <= window * std::max(mesh_area, kMinAreaScale);
}

}  // namespace

double plane_boundary_area(const topology::Face& face, const core::Vector3& n) {
  double total = 0.0;
  std::optional<core::Point3> base;
  for (const topology::Wire& wire : face.oriented_boundaries()) {
    for (const topology::Edge& edge : wire.edges) {
      EdgeDescription d = classify_edge_shape(0, edge, kBoundaryArcSegments);
      std::vector<core::Point3> samples;
      const bool circle = d.shape == EdgeShape::Circle && d.centre && d.radius;
      if (circle || d.shape == EdgeShape::Line) {
        samples = std::move(d.points);
      } else {
        samples = edge_shape_samples(edge, kBoundaryCurveSegments);
      }
      if (samples.empty()) continue;
      if (!base) base = samples.front();
      const core::Point3 o = *base;
      for (std::size_t i = 1; i < samples.size(); ++i) {
        const core::Point3& p = samples[i - 1];
        const core::Point3& q = samples[i];
        total += 0.5 * core::dot(n, core::cross(p - o, q - o));
        if (circle) {
          const core::Vector3 a = p - *d.centre;
          const core::Vector3 b = q - *d.centre;
          const core::Vector3 axb = core::cross(a, b);
          const double theta = std::atan2(core::magnitude(axb), core::dot(a, b));
          const double r = *d.radius;
          total += sign_of(core::dot(n, axb)) * 0.5 * r * r * (theta - std::sin(theta));
        }
      }
    }
  }
  return std::abs(total);
}

namespace {

// The mesh's part of a face's record: its positions, its triangles wound
// with the face, their area and their centroid; no fit.
FaceMeasurement mesh_record(const mesh::IndexedMesh& m, bool orientation, std::uint32_t face_id) {
  FaceMeasurement record;
  record.face_id = face_id;
  record.triangles = face_triangles(m, orientation);
  double area = 0.0;
  core::Vector3 moment{0.0, 0.0, 0.0};
  for (const Triangle& t : record.triangles) {
    const core::Point3& a = m.positions[t[0]];
    const core::Point3& b = m.positions[t[1]];
    const core::Point3& c = m.positions[t[2]];
    const double w = triangle_area(a, b, c);
    area += w;
    moment += (core::to_vector(a) + core::to_vector(b) + core::to_vector(c)) * (w / 3.0);
  }
  if (area > 0.0) {
    record.centroid = core::to_point(moment / area);
  } else if (!m.positions.empty()) {
    record.centroid = m.positions.front();
  }
  record.area = area;
  record.positions = m.positions;
  return record;
}

}  // namespace

FaceMeasurement measure_face(const topology::Face& face, const std::optional<mesh::IndexedMesh>& mesh,
                             bool orientation, std::uint32_t face_id) {
  if (!mesh) {
    FaceMeasurement record;
    record.face_id = face_id;
    return record;
  }
  const mesh::IndexedMesh& m = *mesh;
  FaceMeasurement record = mesh_record(m, orientation, face_id);
  std::vector<std::optional<core::Vector3>> normals = corner_normals(m, orientation);
  check_normals(normals, record.positions, record.triangles);

  std::vector<core::Point3> fit_points;
  std::vector<core::Vector3> fit_normals;
  for (std::size_t i = 0; i < normals.size(); ++i) {
    if (!normals[i]) continue;
    fit_points.push_back(m.positions[i]);
    fit_normals.push_back(*normals[i]);
  }
  const geometry::SurfaceFit fit = geometry::fit_surface(fit_points, fit_normals, fit_tolerance(m.positions), kFitAngle);
  const auto kind = static_cast<SurfaceFitKind>(fit.kind);
  double& area = record.area;
  if (kind == SurfaceFitKind::Plane && fit.normal) {
    const double exact = plane_boundary_area(face, *fit.normal);
    if (std::isfinite(exact) && exact != 0.0 && agrees(exact, area, kPlaneAreaWindow)) area = exact;
  } else if (kind == SurfaceFitKind::Cylinder && fit.axis && fit.point && fit.radius) {
    const double exact = cylinder_area(record.positions, record.triangles, *fit.axis, *fit.point, *fit.radius);
    if (agrees(exact, area, kCurvedAreaWindow)) area = exact;
  } else if (kind == SurfaceFitKind::Sphere && fit.point && fit.radius) {
    const double exact = sphere_area(record.positions, record.triangles, *fit.point, *fit.radius);
    if (agrees(exact, area, kCurvedAreaWindow)) area = exact;
  }

  record.normal = fit.normal;
  record.axis = fit.axis;
  record.point = fit.point;
  record.radius = fit.radius;
  record.kind = kind;
  return record;
}

namespace {

// An exact face's kind and shape by the kernel's one rule for elementary
// surfaces (the STEP writer's and feature recognition's too), in place of
// its mesh's fit: a plane (its normal the way the face looks), a cylinder
// or a sphere; a cone, a torus or a face the rule gives no shape is of no
// kind the measurements name.
void take_elementary_shape(FaceMeasurement& record, const topology::Face& face, bool orientation, double model_size) {
  if (record.positions.empty()) return;
  record.kind = SurfaceFitKind::Other;
  record.normal.reset();
  record.axis.reset();
  record.point.reset();
  record.radius.reset();
  const auto shape = elementary_shape_of(face, model_size);
  if (!shape) return;
  switch (shape->kind) {
    case ElementaryShape::Kind::Plane: {
      record.kind = SurfaceFitKind::Plane;
      record.normal = orientation ? shape->axis : -shape->axis;
      // The mean of the mesh's points, as the fit gave it.
      core::Vector3 sum{0.0, 0.0, 0.0};
      for (const core::Point3& p : record.positions) sum += core::to_vector(p);
      record.point = core::to_point(sum / static_cast<double>(record.positions.size()));
      break;
    }
    case ElementaryShape::Kind::Cylinder:
      record.kind = SurfaceFitKind::Cylinder;
      record.axis = shape->axis;
      record.point = shape->origin;
      record.radius = shape->radius;
      break;
    case ElementaryShape::Kind::Sphere:
      record.kind = SurfaceFitKind::Sphere;
      record.point = shape->origin;
      record.radius = shape->radius;
      break;
    case ElementaryShape::Kind::Cone:
    case ElementaryShape::Kind::Torus:
      break;
  }
}

}  // namespace

std::expected<BodyMeasurements, api::KernelError> body_measurements(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kMeasurementLabel, [&]() -> std::expected<BodyMeasurements, api::KernelError> {
    const auto box = meshing::solid_bounding_box(**solid);
    if (!box) return std::unexpected(api::KernelError::invalid(std::string(meshing::kEmptySolidMessage)));
    BodyMeasurements result;
    result.tolerance =
        std::max(kMeasurementToleranceFactor * core::distance(box->min, box->max), kMinMeasurementTolerance);
    const double model_size = core::distance(box->min, box->max);
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    // The faces' exact areas, about the point the body's own integrals were
    // taken about, so that faces its mass properties met are not integrated
    // again.
    const topology::SolidMemo* memo = topology::solid_memo_of(body);
    const auto body_integrals = meshing::body_exact_integrals(**solid, memo);
    const core::Point3 reference = body_integrals ? body_integrals->reference : box->min;
    // Each face's and each edge's record depends on it alone: they are
    // taken in parallel and kept in the shells' order.
    for (const topology::Shell& shell : shells) {
      const meshing::MeshedShell sampled = sample_measured_faces(shell.faces, result.tolerance);
      const std::size_t n = std::min(shell.faces.size(), sampled.faces.size());
      const auto first_id = static_cast<std::uint32_t>(result.faces.size());
      std::vector<FaceMeasurement> faces = pool::parallel_map_index(n, [&](std::size_t i) {
        const meshing::MeshedFace& meshed = sampled.faces[i];
        std::optional<mesh::IndexedMesh> m;
        if (meshed.mesh) m = meshed.mesh->copy();
        const auto id = first_id + static_cast<std::uint32_t>(i);
        const auto exact = meshing::remembered_face_integrals(shell.faces[i], reference);
        const bool exact_area = exact && std::isfinite(exact->area);
        // A face with an exact area and a mesh with points takes its kind and
        // shape from the elementary rule alone, which replaces every field of
        // the mesh's fit, and its area from the integrals: the fit and the
        // measured areas would be thrown away.
        FaceMeasurement face = exact_area && m && !m->positions.empty()
                                   ? mesh_record(*m, meshed.orientation, id)
                                   : measure_face(shell.faces[i], m, meshed.orientation, id);
        take_elementary_shape(face, shell.faces[i], meshed.orientation, model_size);
        if (exact_area) {
          face.area = exact->area;
          face.exact_area = true;
        }
        return face;
      });
      for (FaceMeasurement& face : faces) result.faces.push_back(std::move(face));
    }
    std::vector<const topology::Edge*> edges;
    const auto lists = meshing::shell_edge_lists(shells);
    for (const auto& list : lists) {
      for (const topology::Edge& edge : list) edges.push_back(&edge);
    }
    result.edges = pool::parallel_map_index(edges.size(), [&](std::size_t i) {
      return classify_edge_shape(static_cast<std::uint32_t>(i), *edges[i], kMeasuredEdgeSegments);
    });
    return result;
  });
}

}  // namespace lv::adapter
