/*
 * Turns the conditions at the first and last section of a boundary surface into derivative
 * vectors. The target body's faces are first listed with boxes, then tied to a record per
 * constrained end. For a point on the section, the record's target gives the faces it lies on, and
 * from these come the derivatives there. A least squares fit spreads those point values over the
 * control points of a section curve. The guide check uses the same face lookup to reject guides
 * that contradict a condition. Kinds 2 and 3 need a target; kind 1 uses only the section normal.
 */
#include "kernel/modeling/boundary_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;

// The least obliquity factor.
constexpr double kMinFactor = 0.2;
constexpr double kTiny = 1e-300;
// The target's sample spacing and face tolerance relative to its diagonal.
constexpr double kSpacingFactor = 0.001;
constexpr double kMinSpacing = 0.001;
constexpr double kMaxSpacing = 0.5;
constexpr double kMinDiagonal = 1e-6;
// Projection onto a target face, relative to the condition tolerance.
constexpr double kProjectionFraction = 0.001;
// Faces this close to parallel with the section plane are the sketch face.
constexpr double kParallelFace = 0.999999;
constexpr double kOppositeNormals = 1e-9;
constexpr double kInPlane = 1e-6;
constexpr double kMinAreaElement = 1e-7;
constexpr double kMinPivot = 1e-14;
constexpr std::size_t kSamplesPerPoint = 4;
constexpr double kMaxGuideAngle = 0.5;
constexpr double kDegreesPerRadian = 57.29577951308232;

std::string point_text(Point3 p) {
  return fmt::format("({}, {}, {})", core::format_fixed(p.x, 3), core::format_fixed(p.y, 3), core::format_fixed(p.z, 3));
}

// Mean of the segment start points, not of the area. An empty loop divides by 1 and gives the
// origin.
Point3 loop_mean(const sections::SectionLoop& loop) {
  Vector3 sum = Vector3::zero();
  for (const auto& s : loop) sum += core::to_vector(sections::segment_start(s));
  return core::to_point(sum / static_cast<double>(std::max<std::size_t>(loop.size(), 1)));
}

bool in_box(const TargetFace& f, Point3 p, double margin) {
  return p.x >= f.box_min.x - margin && p.x <= f.box_max.x + margin && p.y >= f.box_min.y - margin &&
         p.y <= f.box_max.y + margin && p.z >= f.box_min.z - margin && p.z <= f.box_max.z + margin;
}

}  // namespace

std::string_view boundary_condition_name(std::uint64_t kind) {
  switch (kind) {
    case 0: return "none";
    case 1: return "normal";
    case 2: return "tangent";
    case 3: return "curvature";
    default: return "unknown";
  }
}

// Samples each face only to get its box; the sampler kept in the result is made from the face
// itself. A face without sampled points is left out, so it cannot support a condition.
std::expected<std::vector<TargetFace>, api::KernelError> sample_target_faces(const api::BodyHandle& body) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  const auto& shells = (*solid)->boundaries;
  double diagonal = 0.0;
  if (const auto box = adapter::shells_bounding_box(shells)) {
    if (box->min.x <= box->max.x) diagonal = core::distance(box->min, box->max);
  }
  diagonal = std::max(core::fmax_skip_nan(diagonal, 0.0), kMinDiagonal);
  // A diagonal of 100 gives a spacing of 0.1, one of 1000 is held at 0.5 and one of 0.5 is raised
  // to 0.001.
  const double spacing = std::clamp(kSpacingFactor * diagonal, kMinSpacing, kMaxSpacing);
  // The samples may miss the outermost points of a curved face, so each box grows by twice the
  // spacing on every side.
  const double enlarge = 2.0 * spacing;
  std::vector<TargetFace> out;
  for (const auto& shell : shells) {
    const meshing::MeshedShell sampled = meshing::sample_faces(shell.faces, spacing);
    for (std::size_t i = 0; i < shell.faces.size() && i < sampled.faces.size(); ++i) {
      const auto& slot = sampled.faces[i].mesh;
      if (!slot) continue;
      const auto box = slot->read([](const std::optional<mesh::IndexedMesh>& m) -> std::optional<std::pair<Point3, Point3>> {
        if (!m || m->positions.empty()) return std::nullopt;
        Point3 lo = m->positions.front();
        Point3 hi = lo;
        for (const Point3& p : m->positions) {
          lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        return std::pair{lo, hi};
      });
      if (!box) continue;
      const Vector3 grow{enlarge, enlarge, enlarge};
      out.push_back(TargetFace{face_sampler(shell.faces[i]), box->first - grow, box->second + grow});
    }
  }
  return out;
}

std::vector<BoundaryEndRecord> boundary_end_records(std::uint64_t start_kind, double start_weight,
                                                    std::uint64_t end_kind, double end_weight,
                                                    const sections::BoundarySkin& prepared,
                                                    std::shared_ptr<const std::vector<TargetFace>> target,
                                                    double tolerance) {
  std::vector<BoundaryEndRecord> out;
  const std::size_t n = prepared.loops.size();
  const auto record = [&](std::size_t index, std::size_t neighbour, std::uint64_t kind, double weight,
                          const char* label) {
    BoundaryEndRecord r;
    r.section = index;
    r.kind = kind;
    r.weight = weight;
    r.label = label;
    r.normal = prepared.normals.at(index);
    const Vector3 d = loop_mean(prepared.loops.at(neighbour).front()) - loop_mean(prepared.loops.at(index).front());
    // The cosine of the angle between the section normal and the line joining the two section
    // means, without its sign: an offset at 60 degrees gives 0.5. Coinciding means give 0, not
    // NaN.
    double factor = std::abs(core::dot(r.normal, d)) / std::max(core::magnitude(d), kTiny);
    // Also catches NaN. The floor keeps a strongly sideways neighbour from shrinking the
    // derivative to nothing.
    if (!(factor >= kMinFactor)) factor = kMinFactor;
    r.factor = factor;
    r.target = target;
    r.tolerance = tolerance;
    return r;
  };
  if (start_kind != 0) out.push_back(record(0, 1, start_kind, start_weight, "start"));
  if (end_kind != 0) out.push_back(record(n - 1, n - 2, end_kind, end_weight, "end"));
  return out;
}

std::optional<api::KernelError> check_record_weights(const std::vector<BoundaryEndRecord>& records) {
  for (const auto& r : records) {
    // The first test fails for zero, negative and NaN weights; infinity passes it and needs the
    // second.
    if (!(r.weight > 0.0) || std::isinf(r.weight)) {
      return api::KernelError::invalid(fmt::format("the {} condition weight must be positive", r.label));
    }
  }
  return std::nullopt;
}

// Collects the target faces through p that can continue the section, with their averaged unit
// normal. At an edge shared by two faces both can be kept.
std::expected<TargetFaceFrame, api::KernelError> target_face_frame(const BoundaryEndRecord& record, Point3 p) {
  if (!record.target) return std::unexpected(api::KernelError::invalid("internal: no support body"));
  const double tau = record.tolerance;
  std::vector<SurfaceFrame> kept;
  for (const TargetFace& face : *record.target) {
    if (!in_box(face, p, tau)) continue;
    // Projection is a thousand times finer than tau, so its own error hardly counts in the
    // distance test below.
    const auto uv = face_point_parameters(face.sampler, p, std::nullopt, kProjectionFraction * tau);
    if (!uv) continue;
    const Point3 on = geometry::surface_subs(face.sampler.surface, uv->first, uv->second);
    if (!(core::distance(on, p) <= tau)) continue;
    const auto frame = face_surface_frame(face.sampler, *uv);
    if (!frame) continue;
    // The absolute value drops a face parallel to the section plane whichever way its normal
    // points. For a sketch drawn on a flat end face, only the walls around it remain.
    if (!(std::abs(core::dot(frame->normal, record.normal)) < kParallelFace)) continue;
    kept.push_back(*frame);
  }
  if (kept.empty()) {
    return std::unexpected(api::KernelError::invalid(fmt::format(
        "the {} section is not on the edge of a face: a {} condition continues the faces of the target body that the "
        "section outline lies on, and no such face passes through {} (draw the section on a face outline, e.g. a "
        "sketch on the face that traces its edges, or use \"normal\" / \"none\")",
        record.label, boundary_condition_name(record.kind), point_text(p))));
  }
  Vector3 sum = Vector3::zero();
  for (const auto& f : kept) sum += f.normal;
  const double len = core::magnitude(sum);
  // Opposite unit normals add up to nearly zero, and dividing by that length would give a
  // meaningless direction.
  if (!(len >= kOppositeNormals)) {
    return std::unexpected(api::KernelError::invalid(
        fmt::format("the faces meeting the {} section at {} have opposite normals", record.label, point_text(p))));
  }
  return TargetFaceFrame{sum / len, std::move(kept)};
}

// Derivative of the surface across the section at p, scaled by weight times factor. Kind 1 follows
// the section normal; kinds 2 and 3 follow the target face, and kind 3 adds a second derivative.
std::expected<ConditionValue, api::KernelError> end_condition_derivative(const BoundaryEndRecord& record, Point3 p) {
  const double wf = record.weight * record.factor;
  const Vector3 n = record.normal;
  switch (record.kind) {
    case 1:
      return ConditionValue{n * wf, std::nullopt};
    case 2:
    case 3: {
      auto frame = target_face_frame(record, p);
      if (!frame) return std::unexpected(std::move(frame.error()));
      // Removes the part of n along the face normal, which leaves the direction in the face that
      // moves away from the section.
      const Vector3 t = n - frame->normal * core::dot(n, frame->normal);
      const double tl = core::magnitude(t);
      if (!(tl >= kInPlane)) {
        return std::unexpected(api::KernelError::invalid(
            fmt::format("the {} section lies in the plane of the face it should continue", record.label)));
      }
      const Vector3 tu = t / tl;
      const double lambda = core::dot(n, tu);
      // Dividing by lambda makes the component of d along n equal wf. With 60 degrees between the
      // normals, lambda is 0.866 and d is 1.155 wf long; below 0.2 the divisor stays at 0.2, so d
      // is at most 5 wf long.
      const Vector3 d = tu * (wf / std::max(lambda, kMinFactor));
      if (record.kind == 2) return ConditionValue{d, std::nullopt};
      const auto fail = [&] {
        return api::KernelError::invalid(fmt::format("cannot evaluate the curvature of the face at {} for the {} condition",
                                                     point_text(p), record.label));
      };
      Vector3 a = Vector3::zero();
      for (const SurfaceFrame& f : frame->faces) {
        // e, f and g are the coefficients of the first fundamental form, so the root of det is the
        // area element; near zero the face is degenerate at p.
        const double det = f.e * f.g - f.f * f.f;
        if (!(det > 0.0) || !(std::sqrt(det) >= kMinAreaElement)) return std::unexpected(fail());
        const double su = core::dot(f.du, d);
        const double sv = core::dot(f.dv, d);
        // Solves the two-by-two system for pa and pb so that pa * du + pb * dv is d projected into
        // this face's tangent plane. At an edge d belongs to the averaged plane, not to each
        // face's own.
        const double pa = (f.g * su - f.f * sv) / det;
        const double pb = (f.e * sv - f.f * su) / det;
        const double first = f.e * pa * pa + 2.0 * f.f * pa * pb + f.g * pb * pb;
        if (!(first > 0.0)) return std::unexpected(fail());
        // The frame's second form as it stores it.
        const double kappa = (f.l * pa * pa + 2.0 * f.m * pa * pb + f.n * pb * pb) / first;
        if (!std::isfinite(kappa)) return std::unexpected(fail());
        // Curvature scales with the squared speed: kappa = 0.1 and a d of length 2 add -0.4 times
        // the face normal.
        a += f.normal * (-kappa * core::magnitude2(d));
      }
      return ConditionValue{d, a / static_cast<double>(frame->faces.size())};
    }
    default:
      return std::unexpected(api::KernelError::invalid("internal: no end condition"));
  }
}

std::expected<std::vector<Vector3>, api::KernelError> fit_end_condition_field(const BoundaryEndRecord& record,
                                                                             const geometry::NurbsCurve& curve,
                                                                             Vector3 v0, Vector3 v1,
                                                                             ConditionField field) {
  const std::size_t m = curve.control_points.size();
  if (m <= 2) return m == 2 ? std::vector<Vector3>{v0, v1} : std::vector<Vector3>{v1};
  const std::size_t samples = kSamplesPerPoint * m + 4;
  const double t0 = curve.knot_vec.front();
  const double t1 = curve.knot_vec.back();
  const std::size_t degree = geometry::bspline_curve_degree(curve);
  const std::size_t unknowns = m - 2;
  std::vector<std::vector<double>> k(unknowns, std::vector<double>(unknowns, 0.0));
  std::vector<Vector3> r(unknowns, Vector3::zero());
  for (std::size_t s = 0; s < samples; ++s) {
    // Samples sit at the middle of equal steps, so the ends, where v0 and v1 are fixed, are not
    // sampled. Four control points give 20 samples, the first at 1/40 of the range.
    const double t = t0 + (static_cast<double>(s) + 0.5) * (t1 - t0) / static_cast<double>(samples);
    const std::vector<double> b =
        geometry::spread_basis_values(geometry::bspline_basis_functions_or_panic(curve.knot_vec, degree, 0, t));
    double omega = 0.0;
    core::Vector4 h = core::Vector4::zero();
    for (std::size_t j = 0; j < m && j < b.size(); ++j) {
      omega += b[j] * curve.control_points[j].w;
      h += curve.control_points[j] * b[j];
    }
    const Point3 p = core::to_point(h);
    auto value = end_condition_derivative(record, p);
    if (!value) return std::unexpected(std::move(value.error()));
    // Kinds 1 and 2 have no second derivative, so that field fits zeros inside.
    const Vector3 v = field == ConditionField::Derivative ? value->d : value->a.value_or(Vector3::zero());
    // The unknowns are homogeneous, so the wanted value is scaled by the curve's weight at t, and
    // the known end terms move to the right side.
    const Vector3 rest = v * omega - v0 * b[0] - v1 * b[m - 1];
    for (std::size_t i = 1; i + 1 < m; ++i) {
      r[i - 1] += rest * b[i];
      for (std::size_t j = 1; j + 1 < m; ++j) k[i - 1][j - 1] += b[i] * b[j];
    }
  }
  for (std::size_t q = 0; q < unknowns; ++q) {
    std::size_t pivot = q;
    double largest = std::abs(k[q][q]);
    for (std::size_t row = q + 1; row < unknowns; ++row) {
      // A tie goes to the later row.
      if (std::abs(k[row][q]) >= largest) {
        pivot = row;
        largest = std::abs(k[row][q]);
      }
    }
    // Too small a pivot means the samples do not determine some control vector; NaN fails here
    // too.
    if (!(largest >= kMinPivot)) return std::unexpected(api::KernelError::invalid("boundary: cannot fit the end condition"));
    std::swap(k[q], k[pivot]);
    std::swap(r[q], r[pivot]);
    for (std::size_t row = q + 1; row < unknowns; ++row) {
      const double f = k[row][q] / k[q][q];
      if (f == 0.0) continue;
      for (std::size_t c = q; c < unknowns; ++c) k[row][c] -= f * k[q][c];
      r[row] -= r[q] * f;
    }
  }
  std::vector<Vector3> x(unknowns, Vector3::zero());
  for (std::size_t row = unknowns; row-- > 0;) {
    Vector3 acc = r[row];
    for (std::size_t c = row + 1; c < unknowns; ++c) acc -= x[c] * k[row][c];
    x[row] = acc / k[row][row];
  }
  std::vector<Vector3> out{v0};
  out.insert(out.end(), x.begin(), x.end());
  out.push_back(v1);
  return out;
}

std::optional<api::KernelError> check_guide_tangency(const sections::BoundarySkin& prepared,
                                                    const std::vector<BoundaryEndRecord>& records) {
  for (std::size_t g = 0; g < prepared.guides.size(); ++g) {
    const sections::BoundaryGuide& guide = prepared.guides[g];
    const sections::ArcLengthTable table = sections::cumulative_lengths(guide.segments);
    for (const BoundaryEndRecord& record : records) {
      const Vector3 tangent =
          sections::loop_tangent_at_distance(guide.segments, table.table, guide.params.at(record.section));
      const sections::Segment3& at = prepared.loops.at(record.section).front().at(guide.vertex);
      Vector3 m;
      if (record.kind == 1) {
        // For the normal condition the surface contains the outline tangent and the section
        // normal, so their cross product is the surface normal.
        m = core::cross(sections::segment_end_tangents(at).first, record.normal);
      } else {
        auto frame = target_face_frame(record, sections::segment_start(at));
        if (!frame) return frame.error();
        m = frame->normal;
      }
      const double m2 = core::magnitude2(m);
      // An outline tangent parallel to the section normal, or of zero length, gives no surface
      // normal to test against, so this end is passed over.
      if (!(m2 > 0.0)) continue;
      // Clamped so that rounding above 1 reads as a right angle, not NaN.
      const double sine = std::min(std::abs(core::dot(tangent, m / std::sqrt(m2))), 1.0);
      // The sine against the surface normal yields the angle to the surface itself: 0.01 gives
      // 0.57 degrees, which is over the limit of 0.5.
      const double angle = std::asin(sine) * kDegreesPerRadian;
      if (angle > kMaxGuideAngle) {
        return api::KernelError::invalid(fmt::format(
            "guide {} leaves the {} section at {}° to the surface the {} condition continues; guides must run tangent "
            "to it there (or use condition \"none\")",
            g, record.label, core::format_fixed(angle, 1), boundary_condition_name(record.kind)));
      }
    }
  }
  return std::nullopt;
}

}  // namespace lv::modeling
