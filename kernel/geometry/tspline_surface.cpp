#include "kernel/geometry/tspline_surface.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::geometry {

namespace {

// Two knot lines closer than this are the same line for the ray cast.
constexpr double kKnotLineTolerance = 1.0e-6;
// The highest derivative order the differences are taken to; each order
// above the analytic ones doubles the work, so this only stops runaway
// requests.
constexpr std::size_t kMaxBasisDerivativeOrder = 24;

using Walk = std::expected<TmeshWalkEnd, GeometryError>;

Walk walk_from(const Tmesh& mesh, std::size_t from, TmeshDirection along, TmeshDirection target) {
  return tmesh_walk_to_connection(mesh, mesh.control_point(from).slots(), along, target);
}

}  // namespace

// ---- Knot inference ---------------------------------------------------------------

std::expected<std::array<double, 2>, GeometryError> tmesh_cast_ray(const Tmesh& mesh, std::size_t point,
                                                                   TmeshDirection d) {
  if (mesh.find(point) == nullptr) return std::unexpected(TmeshControlPointNotFound{});
  std::array<double, 2> intervals{};
  std::size_t count = 0;
  std::size_t cur = point;
  bool edge_met = false;
  const auto append = [&](double k) {
    if (count == intervals.size()) throw core::KernelFault("T-mesh ray met more than two knot lines");
    intervals[count++] = k;
  };

  while (count < 2) {
    const TmeshConnection slot = mesh.control_point(cur).connection(d);
    if (const auto* edge = std::get_if<TmeshEdgeSlot>(&slot)) {
      // The border knot counts once; past it the knots repeat.
      append(edge_met ? 0.0 : edge->knot_interval);
      edge_met = true;
      continue;
    }
    if (const auto* link = std::get_if<TmeshPointSlot>(&slot)) {
      if (mesh.find(link->neighbour) == nullptr) return std::unexpected(TmeshControlPointNotFound{});
      append(link->knot_interval);
      cur = link->neighbour;
      continue;
    }

    // The ray leaves cur into a face: find the knot line across it on the
    // counterclockwise side, then follow that line back to the ray.
    const Walk side = walk_from(mesh, cur, counterclockwise(d), d);
    if (!side) return std::unexpected(side.error());
    const Walk across = walk_from(mesh, side->point, d, clockwise(d));
    if (!across) return std::unexpected(across.error());
    append(across->distance);
    cur = across->point;
    if (count == 2 || mesh.control_point(cur).connection_type(d) == TmeshConnectionType::Edge) continue;

    double rem = side->distance;
    // A consistent mesh visits each point at most once on the way back.
    bool settled = false;
    for (std::size_t steps = 0; steps <= mesh.size(); ++steps) {
      const Walk back = walk_from(mesh, cur, clockwise(d), d);
      if (!back) return std::unexpected(back.error());
      const double diff = rem - back->distance;
      if (std::abs(diff) <= kKnotLineTolerance) {
        // The knot line meets the ray's own line at a point with a
        // connection along d: the ray goes on from there. Going on from the
        // face corner instead would read the next knot off a parallel line.
        cur = back->point;
        settled = true;
        break;
      }
      if (diff < 0.0) {
        if (mesh.control_point(cur).connection_type(d) == TmeshConnectionType::Empty) {
          const Walk corner = walk_from(mesh, cur, counterclockwise(d), d);
          if (!corner) return std::unexpected(corner.error());
          cur = corner->point;
        }
        const Walk next = walk_from(mesh, cur, d, clockwise(d));
        if (!next) return std::unexpected(next.error());
        append(next->distance);
        cur = next->point;
        settled = true;
        break;
      }
      cur = back->point;
      rem = diff;
    }
    if (!settled) return std::unexpected(TmeshMalformedMesh{});
  }
  return intervals;
}

namespace {

// Stable insertion sort of five knots; a NaN knot has no place in the order.
void sort_knots(std::array<double, 5>& k) {
  for (double x : k) {
    if (std::isnan(x)) throw core::KernelFault("T-mesh knot vector holds a value that is not a number");
  }
  for (std::size_t i = 1; i < k.size(); ++i) {
    const double x = k[i];
    std::size_t j = i;
    for (; j > 0 && k[j - 1] > x; --j) k[j] = k[j - 1];
    k[j] = x;
  }
}

}  // namespace

std::expected<void, GeometryError> tmesh_generate_knot_vectors(const Tmesh& mesh) {
  std::vector<LocalKnotVectors> list;
  list.reserve(mesh.size());
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const core::Point2 st = mesh.control_point(i).knot_coordinates();
    LocalKnotVectors k{{0.0, 0.0, st.x, 0.0, 0.0}, {0.0, 0.0, st.y, 0.0, 0.0}};
    for (const TmeshDirection d : kTmeshDirections) {
      const auto ray = tmesh_cast_ray(mesh, i, d);
      if (!ray) return std::unexpected(ray.error());
      const auto [i0, i1] = *ray;
      switch (d) {
        case TmeshDirection::Up:
          k.v[3] = k.v[2] + i0;
          k.v[4] = k.v[3] + i1;
          break;
        case TmeshDirection::Right:
          k.u[3] = k.u[2] + i0;
          k.u[4] = k.u[3] + i1;
          break;
        case TmeshDirection::Down:
          k.v[1] = k.v[2] - i0;
          k.v[0] = k.v[1] - i1;
          break;
        case TmeshDirection::Left:
          k.u[1] = k.u[2] - i0;
          k.u[0] = k.u[1] - i1;
          break;
      }
    }
    sort_knots(k.u);
    sort_knots(k.v);
    list.push_back(k);
  }
  mesh.store_knot_vectors(std::move(list));
  return {};
}

// ---- Basis ---------------------------------------------------------------------------

double tspline_cubic_basis(const std::array<double, 5>& t, double x) {
  const auto [t0, t1, t2, t3, t4] = t;
  if (!(x >= t0) || !(x < t4)) return 0.0;
  if (x < t1) return (x - t0) * (x - t0) * (x - t0) / ((t1 - t0) * (t2 - t0) * (t3 - t0));
  if (x < t2) {
    return ((t2 - x) * (x - t0) * (x - t0) / ((t2 - t0) * (t3 - t0)) +
            (x - t0) * (t3 - x) * (x - t1) / ((t3 - t0) * (t3 - t1)) +
            (t4 - x) * (x - t1) * (x - t1) / ((t4 - t1) * (t3 - t1))) /
           (t2 - t1);
  }
  if (x < t3) {
    return ((x - t0) * (t3 - x) * (t3 - x) / ((t3 - t0) * (t3 - t1)) +
            (t4 - x) * (x - t1) * (t3 - x) / ((t4 - t1) * (t3 - t1)) +
            (t4 - x) * (t4 - x) * (x - t2) / ((t4 - t1) * (t4 - t2))) /
           (t3 - t2);
  }
  return (t4 - x) * (t4 - x) * (t4 - x) / ((t4 - t3) * (t4 - t2) * (t4 - t1));
}

namespace {

// a / b with the convention of the derivative recursion that a term over a
// vanishing knot span is zero.
double ratio(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// The first or second derivative of the cubic over t at x, from the
// lower-degree functions of the piece that contains x (Cox-de Boor with the
// same half-open spans as the value).
double cubic_basis_der_exact(const std::array<double, 5>& t, std::size_t k, double x) {
  if (!(x >= t[0]) || !(x < t[4])) return 0.0;
  std::array<double, 4> n0{};
  for (std::size_t j = 0; j < 4; ++j) {
    if (x >= t[j] && x < t[j + 1]) {
      n0[j] = 1.0;
      break;
    }
  }
  std::array<double, 3> n1{};
  for (std::size_t j = 0; j < 3; ++j) {
    n1[j] = ratio(x - t[j], t[j + 1] - t[j]) * n0[j] + ratio(t[j + 2] - x, t[j + 2] - t[j + 1]) * n0[j + 1];
  }
  if (k == 1) {
    std::array<double, 2> n2{};
    for (std::size_t j = 0; j < 2; ++j) {
      n2[j] = ratio(x - t[j], t[j + 2] - t[j]) * n1[j] + ratio(t[j + 3] - x, t[j + 3] - t[j + 1]) * n1[j + 1];
    }
    return ratio(3.0, t[3] - t[0]) * n2[0] - ratio(3.0, t[4] - t[1]) * n2[1];
  }
  // Second derivative: differentiate the two quadratics once more.
  std::array<double, 2> d2{};
  for (std::size_t j = 0; j < 2; ++j) {
    d2[j] = ratio(2.0, t[j + 2] - t[j]) * n1[j] - ratio(2.0, t[j + 3] - t[j + 1]) * n1[j + 1];
  }
  return ratio(3.0, t[3] - t[0]) * d2[0] - ratio(3.0, t[4] - t[1]) * d2[1];
}

}  // namespace

double tspline_basis_der(const std::array<double, 5>& t, std::size_t k, double x) {
  if (k == 0) return tspline_cubic_basis(t, x);
  if (k <= kTsplineAnalyticOrder) return cubic_basis_der_exact(t, k, x);
  if (k > kMaxBasisDerivativeOrder) throw core::KernelFault("T-spline basis derivative order too high");
  constexpr double h = kTsplineDifferenceStep;
  return (tspline_basis_der(t, k - 1, x + h) - tspline_basis_der(t, k - 1, x - h)) / (2.0 * h);
}

// ---- Surface -------------------------------------------------------------------------

namespace {

// Runs f over the mesh's local knot vectors, generating them first when the
// cache is empty, with the cache read-locked for the whole of f.
template <class F>
auto with_knot_vectors(const Tmesh& mesh, F&& f) {
  const auto checked = [&](const std::optional<std::vector<LocalKnotVectors>>& cache) {
    if (cache->size() != mesh.size()) throw core::KernelFault("T-mesh knot vectors do not match its control points");
    return f(*cache);
  };
  {
    const std::shared_lock lock(mesh.knot_vectors_lock());
    if (mesh.knot_vectors_locked()) return checked(mesh.knot_vectors_locked());
  }
  if (auto generated = tmesh_generate_knot_vectors(mesh); !generated) {
    throw core::KernelFault("T-mesh evaluation failed: " + to_debug_string(generated.error()));
  }
  const std::shared_lock lock(mesh.knot_vectors_lock());
  if (!mesh.knot_vectors_locked()) throw core::KernelFault("Knot vectors should be generated");
  return checked(mesh.knot_vectors_locked());
}

}  // namespace

core::Point3 tspline_surface_subs(const Tmesh& mesh, double u, double v) {
  return with_knot_vectors(mesh, [&](const std::vector<LocalKnotVectors>& knots) {
    core::Vector3 sum = core::Vector3::zero();
    double weight = 0.0;
    for (std::size_t i = 0; i < knots.size(); ++i) {
      // A point outside its support adds exactly nothing; skipping it saves
      // the second basis and the lock.
      const double bu = tspline_cubic_basis(knots[i].u, u);
      if (bu == 0.0) continue;
      const double b = bu * tspline_cubic_basis(knots[i].v, v);
      if (b == 0.0) continue;
      sum += core::to_vector(mesh.control_point(i).point()) * b;
      weight += b;
    }
    if (weight == 0.0) {
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      return core::Point3{nan, nan, nan};
    }
    return core::to_point(sum / weight);
  });
}

core::Vector3 tspline_surface_eval(const Tmesh& mesh, std::size_t m, std::size_t n, double u, double v) {
  constexpr std::size_t kOrders = kTsplineAnalyticOrder + 1;
  if (m >= kOrders || n >= kOrders) {
    throw core::KernelFault("T-spline derivatives above order 2 go through the numeric derivatives");
  }
  constexpr double kBinomial[kOrders][kOrders] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}};
  return with_knot_vectors(mesh, [&](const std::vector<LocalKnotVectors>& knots) {
    core::Vector3 a[kOrders][kOrders]{};
    double w[kOrders][kOrders]{};
    for (std::size_t i = 0; i < knots.size(); ++i) {
      double nu[kOrders]{};
      double nv[kOrders]{};
      bool any = false;
      for (std::size_t k = 0; k <= m; ++k) {
        nu[k] = tspline_basis_der(knots[i].u, k, u);
        any = any || nu[k] != 0.0;
      }
      if (!any) continue;
      any = false;
      for (std::size_t l = 0; l <= n; ++l) {
        nv[l] = tspline_basis_der(knots[i].v, l, v);
        any = any || nv[l] != 0.0;
      }
      if (!any) continue;
      const core::Vector3 p = core::to_vector(mesh.control_point(i).point());
      for (std::size_t k = 0; k <= m; ++k) {
        for (std::size_t l = 0; l <= n; ++l) {
          const double b = nu[k] * nv[l];
          a[k][l] += p * b;
          w[k][l] += b;
        }
      }
    }
    // The derivatives of the quotient A / W, lowest orders first.
    core::Vector3 s[kOrders][kOrders]{};
    for (std::size_t k = 0; k <= m; ++k) {
      for (std::size_t l = 0; l <= n; ++l) {
        core::Vector3 r = a[k][l];
        for (std::size_t x = 0; x <= k; ++x) {
          for (std::size_t y = 0; y <= l; ++y) {
            if (x == 0 && y == 0) continue;
            r -= s[k - x][l - y] * (kBinomial[k][x] * kBinomial[l][y] * w[x][y]);
          }
        }
        s[k][l] = r / w[0][0];
      }
    }
    return s[m][n];
  });
}

core::Vector3 tspline_surface_numeric_ders(const Tmesh& mesh, std::size_t m, std::size_t n, double u, double v) {
  if (m == 0 && n == 0) return core::to_vector(tspline_surface_subs(mesh, u, v));
  if (m <= kTsplineAnalyticOrder && n <= kTsplineAnalyticOrder) return tspline_surface_eval(mesh, m, n, u, v);
  if (m > kMaxBasisDerivativeOrder || n > kMaxBasisDerivativeOrder || m + n > kMaxBasisDerivativeOrder) {
    throw core::KernelFault("T-spline derivative order too high");
  }
  constexpr double h = kTsplineDifferenceStep;
  // Lower the u order first, even once it is analytic, so that the v order
  // is always differenced last.
  if (m > 0) {
    return (tspline_surface_numeric_ders(mesh, m - 1, n, u + h, v) -
            tspline_surface_numeric_ders(mesh, m - 1, n, u - h, v)) /
           (2.0 * h);
  }
  return (tspline_surface_numeric_ders(mesh, 0, n - 1, u, v + h) -
          tspline_surface_numeric_ders(mesh, 0, n - 1, u, v - h)) /
         (2.0 * h);
}

TsplineSurface tspline_surface_inverted(const TsplineSurface& s) {
  TsplineSurface copy = s;
  tmesh_swap_axes(copy.mesh());
  return copy;
}

TsplineSurface tspline_surface_transformed(const TsplineSurface& s, const core::Matrix4& m) {
  TsplineSurface copy = s;
  tmesh_transform_control_points(copy.mesh(), m);
  return copy;
}

}  // namespace lv::geometry
