/*
 * Computes the surface lying at a signed distance from a given one, moved against its normal for a
 * positive d. Planes and circular cylinder nets are offset exactly, and a rigidly placed surface
 * of revolution has its profile offset and is revolved again. What these paths do not take goes to
 * a general path, which samples the offset on a grid, fits a B-spline surface and refines the grid
 * until the fit is close enough. The curved paths report an offset that folds over as an error,
 * and results carry the largest deviation measured, zero for the exact ones.
 */
#include "kernel/adapter/offset_surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/point_text.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using geometry::FlaggedParameter;
using geometry::Surface;

// Crease candidates are probed this fraction of the box away on both sides;
// the fold check differentiates the normal over this fraction.
constexpr double kCreaseProbe = 1e-7;
constexpr double kFoldStep = 1e-5;
// Creases closer than this fraction of the range to an end or to each other
// are dropped.
constexpr double kCreaseSpacing = 1e-6;
// Stations along the other direction at which a crease candidate is probed.
constexpr int kCreaseStations = 8;
// Steps of a single span and of each span between creases.
constexpr int kSingleSpanSteps = 8;
constexpr int kCreaseSpanSteps = 4;
// A summed normal at a crease shorter than this is undefined.
constexpr double kMinNormalSum = 1e-12;
// Fold check: points whose |Su x Sv| is at most this times size^2 are
// skipped; curvatures at most this are flat; a check point outside the
// surface's own range by more than this fraction of it is left out.
constexpr double kDegenerateArea = 1e-12;
constexpr double kFlatCurvature = 1e-300;
constexpr double kRangeSlack = 1e-9;
// fold_check polls for cancellation at each 256th check point, not at each one.
constexpr std::size_t kFoldCancelStride = 256;

Vector3 xyz(const core::Vector4& v) { return {v.x, v.y, v.z}; }

// Accepts a matrix whose first three columns have unit length and are at right angles, within the
// tolerance. The transpose then undoes it, which offset_revolution relies on to bring world
// normals into the profile's frame. The translation column is not looked at, and a NaN entry in
// the three columns fails the comparisons.
bool is_rotation(const core::Matrix4& m) {
  const Vector3 c[3] = {xyz(m.x), xyz(m.y), xyz(m.z)};
  for (const Vector3& col : c) {
    if (!(std::abs(core::magnitude(col) - 1.0) < kRotationTolerance)) return false;
  }
  return std::abs(core::dot(c[0], c[1])) < kRotationTolerance && std::abs(core::dot(c[0], c[2])) < kRotationTolerance &&
         std::abs(core::dot(c[1], c[2])) < kRotationTolerance;
}

std::optional<Vector3> normal_at(const Surface& s, double u, double v) {
  return geometry::surface_normal_in_adapter(s, u, v);
}

// The three defining points move together by -n d, so both edge vectors, and with them the
// parameters, stay the same. For o = (0, 0, 0), p = (1, 0, 0), q = (0, 1, 0) and d = 2 the normal
// is (0, 0, 1) and the new origin (0, 0, -2).
OffsetSurface offset_plane(const geometry::Plane& plane, double d) {
  const Vector3 n = core::normalize(core::cross(plane.p - plane.o, plane.q - plane.o));
  const Point3 o = plane.o - n * d;
  return {geometry::Plane{o, o + (plane.p - plane.o), o + (plane.q - plane.o)}, 0.0};
}

// ---- Circular extrusion path -------------------------------------------------------

// A straight extrusion of a circle (a NURBS cylinder side) within this
// fraction of the net's size is offset exactly.
constexpr double kCylinderNetTolerance = 1e-12;

// The greatest distance of a control point from the first one, used to scale the cylinder
// tolerance to the net. The net must hold at least one point, since at() throws on an empty one;
// offset_cylinder_net tests that before the call.
double net_size(const geometry::NurbsSurface& s) {
  double size = 0.0;
  const Point3 o = core::to_point(s.control_points.at(0).at(0));
  for (const auto& row : s.control_points) {
    for (const auto& h : row) size = std::max(size, core::distance(core::to_point(h), o));
  }
  return size;
}

// The offset of a circular cylinder's net: every control point moved
// radially about the axis by the ratio of the new radius to the old, the
// weights kept. The map is affine in the plane across the axis, so the new
// net is the cylinder at the new radius exactly, on the same parameters.
// None for a net that is not such a cylinder.
std::optional<std::expected<OffsetSurface, std::string>> offset_cylinder_net(const Surface& surface,
                                                                           const geometry::NurbsSurface& net,
                                                                           std::uint64_t face, double d) {
  // The two layers of the result differ in meaning: an empty optional lets offset_surface go on to
  // the general path, while an error inside it ends the offset.
  if (net.control_points.empty() || net.control_points[0].empty()) return std::nullopt;
  const auto cylinder = geometry::circular_extrusion(net, kCylinderNetTolerance * net_size(net));
  if (!cylinder) return std::nullopt;
  // Which way the stored normal turns against the axis, at the middle.
  const auto [ur, vr] = geometry::surface_range_tuple(surface);
  const double um = 0.5 * (ur.first + ur.second);
  const double vm = 0.5 * (vr.first + vr.second);
  const auto n = normal_at(surface, um, vm);
  if (!n) return std::nullopt;
  const Point3 p = geometry::surface_subs(surface, um, vm);
  // The part of p - centre at right angles to the axis. Its dot product with the unit normal,
  // divided by the radius, is about +1 where the normal points away from the axis and about -1
  // where it points towards it.
  const Vector3 off = (p - cylinder->centre) - cylinder->axis * core::dot(p - cylinder->centre, cylinder->axis);
  const double out = core::dot(*n, off) / cylinder->radius;
  // With radius 10 and d = 2, an outward normal gives 8 and an inward one 12. A result of zero or
  // less means that the offset has reached or passed the axis, which is reported as a fold.
  const double radius = cylinder->radius - d * out;
  if (!(radius > 0.0)) {
    return std::expected<OffsetSurface, std::string>(std::unexpected(fmt::format(
        "face {}: the thickness ({} mm) is larger than the face's radius of curvature ({} mm) near {} (the offset "
        "folds over)",
        face, core::format_fixed(std::abs(d), 3), core::format_fixed(cylinder->radius, 3), point_text(p, 3))));
  }
  const double k = radius / cylinder->radius;
  geometry::NurbsSurface moved = net;
  for (auto& row : moved.control_points) {
    for (auto& h : row) {
      const Point3 q = core::to_point(h);
      // The foot of the control point on the axis. Only the distance from this foot is scaled, so
      // the position along the axis does not change; k = 0.8 takes a point 10 away to 8 away.
      const Point3 a = cylinder->centre + cylinder->axis * core::dot(q - cylinder->centre, cylinder->axis);
      const Point3 r = a + (q - a) * k;
      // Control points are stored with their coordinates multiplied by the weight, so the moved
      // point is multiplied by the unchanged weight again.
      h = core::Vector4{r.x * h.w, r.y * h.w, r.z * h.w, h.w};
    }
  }
  return std::expected<OffsetSurface, std::string>(OffsetSurface{Surface{std::move(moved)}, 0.0});
}

// ---- Revolution path --------------------------------------------------------------

std::expected<OffsetSurface, std::string> offset_revolution(const Surface& surface,
                                                            const geometry::RevolutionSurface& rev,
                                                            std::uint64_t face, double d, double t_rev) {
  // Offsets the profile curve alone and keeps the placement and the axis line. The profile runs
  // along u, and its normals are taken at the one fixed angle v_start. The caller has made sure
  // that the transform is rigid and the orientation flag is set.
  const geometry::Curve& profile = rev.entity.curve;
  const auto [t0, t1] = geometry::curve_range_tuple(profile);
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  const double v_start = vr.first.kind == geometry::ParameterBound::Kind::Unbounded ? 0.0 : vr.first.value;
  const core::Matrix4& m = rev.transform;
  // The placement's rotation transposed takes world normals into the
  // profile's frame.
  const auto to_profile = [&](const Vector3& w) {
    return Vector3{core::dot(xyz(m.x), w), core::dot(xyz(m.y), w), core::dot(xyz(m.z), w)};
  };
  const auto offset_point = [&](double t) -> std::optional<Point3> {
    const auto n = normal_at(surface, t, v_start);
    if (!n) return std::nullopt;
    return geometry::curve_subs(profile, t) - to_profile(*n * d);
  };
  std::size_t n = kFirstProfileSamples;
  while (true) {
    std::vector<double> ts(n);
    std::vector<Point3> points(n);
    // The samples are evenly spaced and include both ends of the profile. A normal that is
    // undefined at a sample ends the offset, since the interpolation needs a point for each
    // parameter.
    for (std::size_t k = 0; k < n; ++k) {
      ts[k] = t0 + static_cast<double>(k) * (t1 - t0) / static_cast<double>(n - 1);
      const auto o = offset_point(ts[k]);
      if (!o) return std::unexpected(fmt::format("face {}: normal undefined", face));
      points[k] = *o;
    }
    // Where the offset passes the centre of curvature, its points run backwards against the
    // profile. A profile step of (1, 0, 0) with an offset step of (-0.2, 0, 0) has a dot product
    // of -0.2 and is rejected; a product of zero passes.
    for (std::size_t k = 1; k < n; ++k) {
      const Vector3 along = geometry::curve_subs(profile, ts[k]) - geometry::curve_subs(profile, ts[k - 1]);
      if (core::dot(along, points[k] - points[k - 1]) < 0.0) {
        return std::unexpected(fmt::format(
            "face {}: the thickness is larger than the face's radius of curvature (the offset folds over)", face));
      }
    }
    auto fitted = geometry::interpolate_curve(ts, points);
    if (!fitted) return std::unexpected(fitted.error());
    double deviation = 0.0;
    // The curve goes through the samples, so the error is measured halfway between them. A
    // midpoint without a normal is left out.
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const double tm = (ts[k] + ts[k + 1]) / 2.0;
      const auto o = offset_point(tm);
      if (!o) continue;
      deviation = core::fmax_skip_nan(deviation, core::distance(geometry::bspline_curve_subs(*fitted, tm), *o));
    }
    // The loop ends when the fit is within t_rev or the sample limit is reached. In the second
    // case the last fit may still be used, provided its deviation is within kOffsetLastFitSlack
    // times t_rev.
    if (deviation <= t_rev || n > kMaxOffsetSamples - 1) {
      if (deviation > kOffsetLastFitSlack * t_rev) {
        return std::unexpected(fmt::format("face {}: the offset surface could not be approximated (deviation {} mm)",
                                           face, core::format_exp(deviation, 2)));
      }
      geometry::RevolutionSurface out = rev;
      out.entity.curve = geometry::Curve{std::move(*fitted)};
      out.entity.revolution.axis = core::normalize(rev.entity.revolution.axis);
      out.orientation = true;
      return OffsetSurface{Surface{std::move(out)}, deviation};
    }
    // Halves each interval, so the earlier parameters come up again: 5 samples become 9, then 17.
    n = 2 * n - 1;
  }
}

// ---- General path ------------------------------------------------------------------

// Interior distinct knots of one direction whose multiplicity is at least
// degree - 1.
template <class P>
std::vector<double> crease_candidates(const geometry::BsplineSurface<P>& s, bool along_u) {
  const geometry::KnotVec& knots = along_u ? s.knot_vecs.first : s.knot_vecs.second;
  const std::size_t count = along_u ? s.control_points.size() : (s.control_points.empty() ? 0 : s.control_points[0].size());
  // The degree follows from the sizes: 12 knots over 8 control points give 12 - 8 - 1 = 3. With no
  // more knots than points the unsigned subtraction would wrap around, so such a direction yields
  // no candidates.
  if (knots.size() <= count) return {};
  const std::size_t degree = knots.size() - count - 1;
  const geometry::SingleMulti sm = geometry::knot_vector_to_single_multi(knots);
  std::vector<double> out;
  for (std::size_t i = 1; i + 1 < sm.values.size(); ++i) {
    // For degree 3 this takes interior knots of multiplicity 2 or more, for degree 2 or 1 each
    // interior knot. Such a knot may still join smoothly, which is why creases() probes the
    // normals on both sides before it counts as a crease.
    if (sm.multiplicities[i] + 1 >= degree) out.push_back(sm.values[i]);
  }
  return out;
}

// A rectangle in the parameter plane, used for the region to be offset and for the surface's own
// range.
struct Box {
  double u_lo, u_hi, v_lo, v_hi;
};

double clamp_to(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The candidates across which the unit normal turns at one of nine stations.
std::vector<double> creases(const Surface& surface, const std::vector<double>& candidates, bool along_u,
                            const Box& box, double delta) {
  std::vector<double> out;
  for (const double c : candidates) {
    for (int k = 0; k <= kCreaseStations; ++k) {
      const double lo = along_u ? box.v_lo : box.u_lo;
      const double hi = along_u ? box.v_hi : box.u_hi;
      const double w = lo + k * (hi - lo) / kCreaseStations;
      const auto a = along_u ? normal_at(surface, c - delta, w) : normal_at(surface, w, c - delta);
      const auto b = along_u ? normal_at(surface, c + delta, w) : normal_at(surface, w, c + delta);
      // One station where the normals differ enough is sufficient, as a crease may fade out along
      // its length. A station where either normal is undefined tells nothing and is passed over.
      if (a && b && core::dot(*a, *b) < kCreaseNormalDot) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

// Builds the first sample list of one direction, in ascending order with both ends included.
// Without creases [0, 1] is cut into 8 steps; with one crease at 0.5 it is cut into two spans of 4
// steps, so 0.5 becomes a sample. Both cases give 9 values.
std::vector<FlaggedParameter> initial_samples(double a, double b, const std::vector<double>& found) {
  const double gap = (b - a) * kCreaseSpacing;
  std::vector<double> ends{a};
  for (const double c : found) {
    // The test against ends.back() relies on the creases arriving in ascending order. Creases
    // outside the range, which creases() does not filter, drop out here as well.
    if (c > a + gap && c < b - gap && c > ends.back() + gap) ends.push_back(c);
  }
  ends.push_back(b);
  const int steps = ends.size() == 2 ? kSingleSpanSteps : kCreaseSpanSteps;
  std::vector<FlaggedParameter> list{{a, false}};
  for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
    for (int j = 1; j <= steps; ++j) {
      const bool last = j == steps;
      // The last step takes the span end itself and not the computed value, so rounding cannot
      // move a sample off its crease. Only ends between two spans are flagged, never the ends of
      // the whole range.
      const double value = last ? ends[s + 1] : ends[s] + j * (ends[s + 1] - ends[s]) / steps;
      list.push_back({value, last && s + 2 < ends.size()});
    }
  }
  return list;
}

// The sampled offset of one surface over one box. run() finds the creases, then repeats grid, fold
// check, fit, measurement and refinement. The helpers read the crease lists, so these have to be
// filled before the first grid is built.
class GeneralOffset {
 public:
  GeneralOffset(const Surface& surface, std::uint64_t face, const Box& box, double d, double distance, double size,
                double t_fit, double t_acc)
      : surface_(surface), face_(face), box_(box), d_(d), distance_(distance), size_(size), t_fit_(t_fit),
        t_acc_(t_acc), du_((box.u_hi - box.u_lo) * kCreaseProbe), dv_((box.v_hi - box.v_lo) * kCreaseProbe) {
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
    using K = geometry::ParameterBound::Kind;
    // The surface's own range is used only if all four bounds exist. Otherwise inside_own_range()
    // accepts each point.
    own_bounded_ = ur.first.kind != K::Unbounded && ur.second.kind != K::Unbounded &&
                   vr.first.kind != K::Unbounded && vr.second.kind != K::Unbounded;
    if (own_bounded_) own_ = {ur.first.value, ur.second.value, vr.first.value, vr.second.value};
  }

  std::expected<OffsetSurface, std::string> run() {
    std::vector<double> u_candidates;
    std::vector<double> v_candidates;
    std::visit(geometry::Overloaded{
                   [&](const geometry::BsplineSurface<Point3>& s) {
                     u_candidates = crease_candidates(s, true);
                     v_candidates = crease_candidates(s, false);
                   },
                   [&](const geometry::NurbsSurface& s) {
                     u_candidates = crease_candidates(s, true);
                     v_candidates = crease_candidates(s, false);
                   },
                   [](const auto&) {},
               },
               static_cast<const Surface::variant&>(surface_));
    // The full crease lists are kept in the members, since near_u() and near_v() consult them
    // later for the normals and for the deviation.
    u_creases_ = creases(surface_, u_candidates, true, box_, du_);
    v_creases_ = creases(surface_, v_candidates, false, box_, dv_);
    std::vector<FlaggedParameter> us = initial_samples(box_.u_lo, box_.u_hi, u_creases_);
    std::vector<FlaggedParameter> vs = initial_samples(box_.v_lo, box_.v_hi, v_creases_);

    std::optional<geometry::BsplineSurface<Point3>> latest;
    double latest_deviation = 0.0;
    Point3 latest_worst;
    for (int pass = 0; pass < kMaxOffsetPasses; ++pass) {
      cancel::check_cancelled();
      auto grid = offset_grid(us, vs);
      if (!grid) return std::unexpected(grid.error());
      // Repeated in each pass because refinement adds samples and cell centres that have not been
      // checked before. It comes before the fit, so a folded offset is reported as such and not as
      // a poor approximation.
      if (auto folded = fold_check(us, vs); !folded) return std::unexpected(folded.error());
      auto fit = geometry::interpolate_surface(us, vs, *grid);
      if (!fit) return std::unexpected(fmt::format("face {}: {}", face_, fit.error()));
      const Marks marks = measure(*fit, us, vs);
      if (marks.deviation <= t_fit_) return OffsetSurface{Surface{std::move(*fit)}, marks.deviation};
      latest = std::move(*fit);
      latest_deviation = marks.deviation;
      latest_worst = marks.worst;
      // The two calls are separate statements so that v is refined even when u has already
      // changed.
      const bool u_changed = refine(us, marks.u);
      const bool v_changed = refine(vs, marks.v);
      // A deviation above t_fit_ marks at least one span, so no change here means that the marked
      // lists are full. Another pass would repeat the same fit.
      if (!u_changed && !v_changed) break;
    }
    // Reached when the passes or the samples run out. The last fit missed t_fit_, but is still
    // returned if it is within kOffsetLastFitSlack times the wider tolerance t_acc_.
    if (!(latest_deviation <= kOffsetLastFitSlack * t_acc_)) {
      return std::unexpected(fmt::format(
          "face {}: the offset surface could not be approximated near {} (deviation {} mm, tolerance {} mm)", face_,
          point_text(latest_worst, 3), core::format_exp(latest_deviation, 2), core::format_exp(t_acc_, 1)));
    }
    return OffsetSurface{Surface{std::move(*latest)}, latest_deviation};
  }

 private:
  // The outcome of one measurement. u and v hold one flag per span, one fewer than the samples,
  // and are valid only for the lists they were measured on. worst is the point on the true offset
  // where the fit was furthest away.
  struct Marks {
    std::vector<bool> u;
    std::vector<bool> v;
    double deviation = 0.0;
    Point3 worst;
    bool has_worst = false;
  };

  bool near_u(double u) const {
    return std::any_of(u_creases_.begin(), u_creases_.end(), [&](double c) { return std::abs(u - c) <= du_; });
  }
  bool near_v(double v) const {
    return std::any_of(v_creases_.begin(), v_creases_.end(), [&](double c) { return std::abs(v - c) <= dv_; });
  }

  std::string undefined_normal(double u, double v) const {
    return fmt::format("face {}: the surface normal is undefined near {}", face_,
                       point_text(geometry::surface_subs(surface_, u, v), 3));
  }

  // The offset normal at a sample: beside a crease the normalised sum of the
  // four normals around it.
  std::expected<Vector3, std::string> sample_normal(double u, double v) const {
    // A step is non-zero only in a direction where the sample lies on a crease. Away from creases
    // the plain normal is used.
    const double eu = near_u(u) ? du_ : 0.0;
    const double ev = near_v(v) ? dv_ : 0.0;
    if (eu == 0.0 && ev == 0.0) {
      const auto n = normal_at(surface_, u, v);
      if (!n) return std::unexpected(undefined_normal(u, v));
      return *n;
    }
    Vector3 sum{0.0, 0.0, 0.0};
    // With a crease in one direction only, the other step is zero and each normal is counted
    // twice, which the division by the length cancels. Normals (1, 0, 0) and (0, 1, 0) sum to (2,
    // 2, 0) and give (0.707, 0.707, 0).
    for (const double su : {-eu, eu}) {
      for (const double sv : {-ev, ev}) {
        const auto n = normal_at(surface_, clamp_to(u + su, box_.u_lo, box_.u_hi), clamp_to(v + sv, box_.v_lo, box_.v_hi));
        if (!n) return std::unexpected(undefined_normal(u, v));
        sum += *n;
      }
    }
    const double len = core::magnitude(sum);
    // Normals that point in opposite directions cancel out and leave no direction to offset along.
    if (!(len > kMinNormalSum)) return std::unexpected(undefined_normal(u, v));
    return sum / len;
  }

  std::expected<std::vector<std::vector<Point3>>, std::string> offset_grid(const std::vector<FlaggedParameter>& us,
                                                                           const std::vector<FlaggedParameter>& vs) {
    // Rows follow us and columns follow vs, the order in which interpolate_surface gets the two
    // lists.
    std::vector<std::vector<Point3>> grid(us.size(), std::vector<Point3>(vs.size()));
    for (std::size_t i = 0; i < us.size(); ++i) {
      cancel::check_cancelled();
      for (std::size_t j = 0; j < vs.size(); ++j) {
        const double u = us[i].value;
        const double v = vs[j].value;
        const auto n = sample_normal(u, v);
        if (!n) return std::unexpected(n.error());
        grid[i][j] = geometry::surface_subs(surface_, u, v) - *n * d_;
      }
    }
    return grid;
  }

  // The positions examined for a check coordinate: beside a sample two steps
  // off it (on the side or sides the coordinate lies), else the coordinate.
  static std::vector<double> examined(double c, const std::vector<FlaggedParameter>& samples, double eps, double lo,
                                      double hi) {
    // The fold check takes differences over one eps on either side, so a position two eps away
    // keeps them from reaching across the sample, where a crease may lie. With a sample at 0.5 and
    // eps = 1e-5, c = 0.5 is examined at 0.49998 and 0.50002. At an end of the box one of the two
    // is clamped to the end itself.
    for (const FlaggedParameter& s : samples) {
      if (std::abs(s.value - c) <= 2.0 * eps) {
        std::vector<double> out;
        if (c <= s.value + eps * 1e-9) out.push_back(std::max(s.value - 2.0 * eps, lo));
        if (c >= s.value - eps * 1e-9) out.push_back(std::min(s.value + 2.0 * eps, hi));
        return out;
      }
    }
    return {c};
  }

  // The box may reach beyond the surface's own range. Check points out there are not tested for
  // folding; the slack keeps points that are outside by rounding alone.
  bool inside_own_range(double u, double v) const {
    if (!own_bounded_) return true;
    const double su = (own_.u_hi - own_.u_lo) * kRangeSlack;
    const double sv = (own_.v_hi - own_.v_lo) * kRangeSlack;
    return u >= own_.u_lo - su && u <= own_.u_hi + su && v >= own_.v_lo - sv && v <= own_.v_hi + sv;
  }

  std::expected<void, std::string> fold_at(double cu, double cv, double eu, double ev,
                                           const std::vector<FlaggedParameter>& us,
                                           const std::vector<FlaggedParameter>& vs) const {
    for (const double u : examined(cu, us, eu, box_.u_lo, box_.u_hi)) {
      for (const double v : examined(cv, vs, ev, box_.v_lo, box_.v_hi)) {
        const Vector3 su = geometry::surface_uder(surface_, u, v);
        const Vector3 sv = geometry::surface_vder(surface_, u, v);
        const Vector3 n = core::cross(su, sv);
        // At a degenerate point, such as a pole where one derivative vanishes, the curvature
        // formulas would divide by nearly zero.
        if (!(core::magnitude(n) > kDegenerateArea * size_ * size_)) continue;
        // Clamping makes the difference one-sided at an edge of the box, so the quotients below
        // divide by the actual distance up - um and not by 2 eu.
        const double up = clamp_to(u + eu, box_.u_lo, box_.u_hi);
        const double um = clamp_to(u - eu, box_.u_lo, box_.u_hi);
        const double vp = clamp_to(v + ev, box_.v_lo, box_.v_hi);
        const double vm = clamp_to(v - ev, box_.v_lo, box_.v_hi);
        // A box without width gives no difference quotient.
        if (!(up > um) || !(vp > vm)) continue;
        const auto nup = normal_at(surface_, up, v);
        const auto num = normal_at(surface_, um, v);
        const auto nvp = normal_at(surface_, u, vp);
        const auto nvm = normal_at(surface_, u, vm);
        if (!nup || !num || !nvp || !nvm) continue;
        const Vector3 nu = (*nup - *num) / (up - um);
        const Vector3 nv = (*nvp - *nvm) / (vp - vm);
        // The derivatives of the offset are su - nu d and sv - nv d. A negative product means that
        // their cross product has turned against the original normal, so the offset is inside out
        // here.
        const double sign = core::dot(n, core::cross(su - nu * d_, sv - nv * d_));
        // e, f, g come from the tangents and l, m, nn from the changes of the normal. The
        // principal curvatures are the roots of a k^2 + b k + c = 0, positive where the surface
        // bends away from its normal.
        const double e = core::dot(su, su);
        const double f = core::dot(su, sv);
        const double g = core::dot(sv, sv);
        const double l = core::dot(su, nu);
        const double m = (core::dot(su, nv) + core::dot(sv, nu)) / 2.0;
        const double nn = core::dot(sv, nv);
        const double a = e * g - f * f;
        const double b = -(e * nn + g * l - 2.0 * f * m);
        const double c = l * nn - m * m;
        // Where both curvatures are equal, as on a sphere, rounding can make the discriminant
        // slightly negative; the max keeps the root real.
        const double root = std::sqrt(std::max(b * b - 4.0 * a * c, 0.0));
        const double k1 = (-b + root) / (2.0 * a);
        const double k2 = (-b - root) / (2.0 * a);
        // Takes the curvature that brings the offset closest to folding, whichever sign d has. A
        // sphere of radius 5 with an outward normal has k = 0.2: d = 4 gives 0.8 and passes, d = 6
        // gives 1.2 and folds, although its sign product is positive.
        const double k = d_ * k1 >= d_ * k2 ? k1 : k2;
        // Beyond the sign test, an offset at or past the centre of curvature
        // of the chosen direction folds too: where both tangent directions
        // reverse, the sign of the product does not change.
        if (sign < 0.0 || d_ * k >= 1.0) {
          const double radius = std::abs(k) <= kFlatCurvature ? std::numeric_limits<double>::infinity() : 1.0 / std::abs(k);
          return std::unexpected(fmt::format(
              "face {}: the thickness ({} mm) is larger than the face's radius of curvature ({} mm) near {} (the "
              "offset folds over)",
              face_, core::format_fixed(std::abs(distance_), 3), core::format_fixed(radius, 3),
              point_text(geometry::surface_subs(surface_, cu, cv), 3)));
        }
      }
    }
    return {};
  }

  // Tests the grid samples first and then the centres of the cells between them, and stops at the
  // first fold. Folds between these points can show up in a later pass, when the grid is finer.
  std::expected<void, std::string> fold_check(const std::vector<FlaggedParameter>& us,
                                              const std::vector<FlaggedParameter>& vs) const {
    const double eu = (box_.u_hi - box_.u_lo) * kFoldStep;
    const double ev = (box_.v_hi - box_.v_lo) * kFoldStep;
    std::size_t counted = 0;
    const auto check = [&](double cu, double cv) -> std::expected<void, std::string> {
      if (++counted % kFoldCancelStride == 0) cancel::check_cancelled();
      if (!inside_own_range(cu, cv)) return {};
      return fold_at(cu, cv, eu, ev, us, vs);
    };
    for (const FlaggedParameter& u : us) {
      for (const FlaggedParameter& v : vs) {
        if (auto r = check(u.value, v.value); !r) return r;
      }
    }
    for (std::size_t i = 0; i + 1 < us.size(); ++i) {
      for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
        if (auto r = check((us[i].value + us[i + 1].value) / 2.0, (vs[j].value + vs[j + 1].value) / 2.0); !r) return r;
      }
    }
    return {};
  }

  // The deviation of the fit from the true offset at (u, v); none where the
  // normal is undefined. Beside a crease only the normal part counts.
  std::optional<double> deviation_at(const geometry::BsplineSurface<Point3>& fit, double u, double v,
                                     bool crease_span, Point3& true_point) const {
    // true_point is written only if a value is returned; record() ignores the point otherwise.
    const auto n = normal_at(surface_, u, v);
    if (!n) return std::nullopt;
    true_point = geometry::surface_subs(surface_, u, v) - *n * d_;
    const Point3 p = core::to_point(geometry::bspline_surface_der_mn(fit, 0, 0, u, v));
    // Samples on a crease were offset along a blended normal, so the fit beside it is shifted
    // sideways against the one-sided offset. Counting that shift would keep the crease spans
    // marked, so only the distance along the normal is used.
    if (crease_span || near_u(u) || near_v(v)) return std::abs(core::dot(p - true_point, *n));
    return core::distance(p, true_point);
  }

  // Measures in three rounds: midpoints of u spans on the v samples, midpoints of v spans on the u
  // samples, and cell centres. The first two tell which direction needs more samples, and the
  // third finds errors that appear only inside a cell.
  Marks measure(const geometry::BsplineSurface<Point3>& fit, const std::vector<FlaggedParameter>& us,
                const std::vector<FlaggedParameter>& vs) const {
    Marks marks;
    marks.u.assign(us.size() - 1, false);
    marks.v.assign(vs.size() - 1, false);
    const auto record = [&](std::optional<double> dev, const Point3& e) {
      if (!dev || std::isnan(*dev)) return;
      // The first point that reaches the maximum is the one reported.
      if (!marks.has_worst || *dev > marks.deviation) {
        marks.deviation = *dev;
        marks.worst = e;
        marks.has_worst = true;
      }
    };
    const auto u_span_crease = [&](std::size_t i) { return near_u(us[i].value) || near_u(us[i + 1].value); };
    const auto v_span_crease = [&](std::size_t j) { return near_v(vs[j].value) || near_v(vs[j + 1].value); };
    std::vector<double> u_worst(marks.u.size(), 0.0);
    for (std::size_t i = 0; i + 1 < us.size(); ++i) {
      cancel::check_cancelled();
      const double mid = (us[i].value + us[i + 1].value) / 2.0;
      for (const FlaggedParameter& v : vs) {
        Point3 e;
        const auto dev = deviation_at(fit, mid, v.value, u_span_crease(i), e);
        record(dev, e);
        if (dev) u_worst[i] = core::fmax_skip_nan(u_worst[i], *dev);
      }
      // Spans are marked from half the accepted deviation, so a pass that has to be repeated also
      // improves spans that are only just good enough.
      marks.u[i] = u_worst[i] > t_fit_ / 2.0;
    }
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      cancel::check_cancelled();
      const double mid = (vs[j].value + vs[j + 1].value) / 2.0;
      double worst = 0.0;
      for (const FlaggedParameter& u : us) {
        Point3 e;
        const auto dev = deviation_at(fit, u.value, mid, v_span_crease(j), e);
        record(dev, e);
        if (dev) worst = core::fmax_skip_nan(worst, *dev);
      }
      marks.v[j] = worst > t_fit_ / 2.0;
    }
    for (std::size_t i = 0; i + 1 < us.size(); ++i) {
      cancel::check_cancelled();
      for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
        const double cu = (us[i].value + us[i + 1].value) / 2.0;
        const double cv = (vs[j].value + vs[j + 1].value) / 2.0;
        Point3 e;
        const auto dev = deviation_at(fit, cu, cv, u_span_crease(i) || v_span_crease(j), e);
        record(dev, e);
        // A cell centre adds marks only if neither of its spans is marked yet, since refining one
        // of them changes the fit there anyway. The centre does not show which direction is at
        // fault, so both are marked.
        if (dev && *dev > t_fit_ && !marks.u[i] && !marks.v[j]) {
          marks.u[i] = true;
          marks.v[j] = true;
        }
      }
    }
    return marks;
  }

  // Inserts the midpoints of marked spans, widest first (lower first among
  // equals), while the list stays within 257 values.
  static bool refine(std::vector<FlaggedParameter>& list, const std::vector<bool>& marked) {
    // The marks must come from this very list, with one flag per span, because list[i + 1] is read
    // for each marked i. The return value tells whether the list has grown.
    if (list.size() > kMaxOffsetSamples - 1) return false;
    std::vector<std::size_t> spans;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      if (marked[i]) spans.push_back(i);
    }
    if (spans.empty()) return false;
    const std::size_t room = kMaxOffsetSamples - list.size();
    if (spans.size() > room) {
      // Needed only when the marks exceed the room left: with 255 values and 5 marked spans just
      // the 2 widest are divided. Swapping a and b in the comparison gives descending widths.
      std::stable_sort(spans.begin(), spans.end(), [&](std::size_t a, std::size_t b) {
        return core::total_order_less(list[b + 1].value - list[b].value, list[a + 1].value - list[a].value);
      });
      spans.resize(room);
      // The merge below walks the list once and expects the spans in ascending index order, which
      // the sort by width has disturbed.
      std::sort(spans.begin(), spans.end());
    }
    std::vector<FlaggedParameter> out;
    out.reserve(list.size() + spans.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      out.push_back(list[i]);
      if (next < spans.size() && spans[next] == i) {
        // Creases are already samples from the start, so a midpoint is never flagged.
        out.push_back({(list[i].value + list[i + 1].value) / 2.0, false});
        ++next;
      }
    }
    list = std::move(out);
    return true;
  }

  // Held by reference, so the surface must outlive this object.
  const Surface& surface_;
  std::uint64_t face_;
  Box box_;
  // d_ is the signed distance used in the calculation; distance_ is the caller's value and appears
  // only in the fold message.
  double d_;
  double distance_;
  double size_;
  double t_fit_;
  double t_acc_;
  // Probe steps around a crease, a fixed fraction of the box width in each direction. They also
  // decide how close to a crease a parameter counts as lying on it.
  double du_;
  double dv_;
  bool own_bounded_ = false;
  Box own_{0, 0, 0, 0};
  std::vector<double> u_creases_;
  std::vector<double> v_creases_;
};

}  // namespace

std::expected<OffsetSurface, std::string> offset_surface(const Surface& surface, std::uint64_t face,
                                                         const std::optional<ParameterBox>& box, double sign,
                                                         double distance, double size, double fit_factor) {
  // t_fit is the deviation the general path aims for and t_acc the wider one its last fit is
  // judged by, never below t_fit. Revolutions use t_rev, which does not depend on fit_factor.
  const double d = sign * distance;
  const double t_fit = std::max(size * fit_factor, kOffsetFitFloorFactor * fit_factor);
  const double t_acc = std::max({size * kOffsetAcceptFactor, kOffsetAcceptFloor, t_fit});
  const double t_rev = std::max(size * kOffsetAcceptFactor, kOffsetAcceptFloor);
  const auto& kinds = static_cast<const Surface::variant&>(surface);
  if (const auto* plane = std::get_if<geometry::Plane>(&kinds)) return offset_plane(*plane, d);
  if (const auto* rev = std::get_if<geometry::RevolutionSurface>(&kinds)) {
    // A revolution with the flag unset, or with scaling or shear in its placement, is not handled
    // here and goes on to the general path.
    if (rev->orientation && is_rotation(rev->transform)) return offset_revolution(surface, *rev, face, d, t_rev);
  }
  if (const auto* net = std::get_if<geometry::NurbsSurface>(&kinds)) {
    if (auto exact = offset_cylinder_net(surface, *net, face, d)) return std::move(*exact);
  }
  // Only the general path uses the box; the paths above offset the whole surface. Without a box
  // the surface's own range serves, and that needs all four bounds.
  Box b{0, 0, 0, 0};
  if (box) {
    b = {box->ustart, box->uend, box->vstart, box->vend};
  } else {
    const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
    using K = geometry::ParameterBound::Kind;
    if (ur.first.kind == K::Unbounded || ur.second.kind == K::Unbounded || vr.first.kind == K::Unbounded ||
        vr.second.kind == K::Unbounded) {
      return std::unexpected(fmt::format("face {}: unbounded surface cannot be offset", face));
    }
    b = {ur.first.value, ur.second.value, vr.first.value, vr.second.value};
  }
  // A box end that is not a number is no bound either; a reversed box is
  // taken in order.
  if (!std::isfinite(b.u_lo) || !std::isfinite(b.u_hi) || !std::isfinite(b.v_lo) || !std::isfinite(b.v_hi)) {
    return std::unexpected(fmt::format("face {}: unbounded surface cannot be offset", face));
  }
  // The sample lists have to ascend from the lower to the upper end, so reversed ends are swapped
  // before the object is built.
  if (b.u_lo > b.u_hi) std::swap(b.u_lo, b.u_hi);
  if (b.v_lo > b.v_hi) std::swap(b.v_lo, b.v_hi);
  GeneralOffset general(surface, face, b, d, distance, size, t_fit, t_acc);
  return general.run();
}

}  // namespace lv::adapter
