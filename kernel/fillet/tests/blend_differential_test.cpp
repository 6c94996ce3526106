// Blends against their closed forms on seeded random bodies: a box a x b x c
// with one edge, the four edges round one face or all twelve edges rounded
// or chamfered; a cylinder's top rim, bottom rim or both; the rim of a hole
// through a plate. Each body is blended as built, turned about a random
// axis, or turned and moved up to 1,000 from the origin. The result must be
// a valid closed shell whose volume (and area, where the closed form has
// one) matches the closed form; a size beyond what the faces next to the
// edges hold must be refused, and only such a size.
//
// The suite runs a fixed share of seeds; LV_BLEND_DIFFERENTIAL_CASES asks
// for one run of that many from LV_BLEND_DIFFERENTIAL_SEED (1 by default),
// LV_BLEND_DIFFERENTIAL_VERBOSE=1 prints every case and
// LV_BLEND_DIFFERENTIAL_SCALE=s makes every length of the run's cases s
// times as large (the bodies, their placements and the blend sizes, drawn
// from the same random numbers at every scale: a case answered at one size
// and refused or off at another names the same seed; a body the modeler does
// not build at that size, beyond the modelling range, is counted apart). The
// classes still open (BlendCase::Open) are reported in the summary line and
// fail only with LV_BLEND_DIFFERENTIAL_STRICT=1. Every failure names its
// seed and the body, the edges, the size and the placement as exact
// literals.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/split_mix.hpp"
#include "kernel/fillet/blend_operation.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::fillet::test {
namespace blend_differential {

using core::kPi;
using core::Point3;
using core::Vector3;

constexpr double kRelativeVolume = 1e-9;
constexpr double kRelativeArea = 1e-9;
constexpr std::uint64_t kSuiteSeed = 1;
constexpr std::uint64_t kSuiteCases = 60;

// What a round of radius R takes from a square corner's section, and where
// that section's centroid lies from the corner's sides.
constexpr double kRoundCorner = 1 - kPi / 4;
const double kRoundCentroid = (10 - 3 * kPi) / (12 - 3 * kPi);

// The classes a failing case falls in, by the first thing found wrong.
enum class Finding { Refused, RefusedTooLarge, AcceptedTooLarge, Invalid, NotClosed, WrongVolume, WrongArea };

// A blend case: the body, the edges selected on it (by id), the size, and
// the closed forms of the result.
struct BlendCase {
  std::string text;
  api::BodyHandle body;
  std::vector<std::uint32_t> edges;
  bool chamfer = false;
  double size = 0;
  // Beyond what the neighbouring faces hold: the blend must be refused.
  bool too_large = false;
  double volume = 0;
  std::optional<double> area;
  // The scale the case was drawn at (its lengths s times those at 1).
  double scale = 1;
  // A class of case still open: its finding, how far off it may be, and
  // what it is. Reported, not failed, unless LV_BLEND_DIFFERENTIAL_STRICT
  // is set.
  struct Open {
    Finding finding = Finding::WrongVolume;
    double within = 0;
    std::string what;
  };
  std::optional<Open> open;
};

std::vector<std::uint32_t> edge_ids_where(const api::BodyHandle& body, const std::function<bool(Point3, Point3)>& test) {
  const auto edges = shell_edge_list(shell_faces(body));
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (test(edges[i].vertices[0].point(), edges[i].vertices[1].point())) ids.push_back(static_cast<std::uint32_t>(i));
  }
  return ids;
}

// The size as a fraction of the largest the selection holds: mostly well
// inside, some close to it, a few beyond.
double size_fraction(core::SplitMix64& rng, bool& beyond) {
  const double pick = rng.uniform(0, 1);
  beyond = pick >= 0.95;
  if (pick < 0.8) return rng.uniform(0.02, 0.9);
  if (pick < 0.95) return rng.uniform(0.9, 0.998);
  return rng.uniform(1.02, 1.5);
}

double coordinate(Point3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// The box a x b x c with the four edges round its face normal to `axis` at
// its lo or hi side blended by s: two blends meet at each corner in a
// mitre, where what both take away is counted once (a round's overlap
// (5/3 - pi/2) s^3, a chamfer's s^3/3).
BlendCase face_edges_case(double a, double b, double c, int axis, bool at_hi, bool chamfer, double s) {
  const double dims[3] = {a, b, c};
  const double at = at_hi ? dims[axis] : 0;
  BlendCase k;
  k.body = modeling::make_box({0, 0, 0}, {a, b, c}).value();
  k.chamfer = chamfer;
  k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
    return coordinate(p, axis) == at && coordinate(q, axis) == at;
  });
  const double p = dims[(axis + 1) % 3], q = dims[(axis + 2) % 3];
  const double area0 = 2 * (a * b + b * c + c * a);
  k.size = s;
  k.volume = a * b * c - (chamfer ? s * s * (p + q) - 4 * s * s * s / 3
                                  : 2 * kRoundCorner * s * s * (p + q) - 4 * (5.0 / 3 - kPi / 2) * s * s * s);
  k.area = chamfer ? area0 - 4 * s * (p + q) + 4 * s * s + std::sqrt(2.0) * (2 * s * (p + q) - 4 * s * s)
                   : area0 - (4 - kPi) * s * (p + q) + (12 - 4 * kPi) * s * s;
  k.text = fmt::format("box {} x {} x {}, the face normal to axis {} at {}", a, b, c, axis, at);
  return k;
}

BlendCase box_case(core::SplitMix64& rng, double scale) {
  const double dims[3] = {rng.uniform(1, 50) * scale, rng.uniform(1, 50) * scale, rng.uniform(1, 50) * scale};
  const double a = dims[0], b = dims[1], c = dims[2];
  BlendCase k;
  k.body = modeling::make_box({0, 0, 0}, {a, b, c}).value();
  k.chamfer = rng.below(2) == 1;
  const double area0 = 2 * (a * b + b * c + c * a);
  const int selection = static_cast<int>(rng.below(3));
  double limit = 0;
  if (selection == 0) {
    // One edge along `axis`, at the sides lo or hi of the other two axes.
    const int axis = static_cast<int>(rng.below(3));
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const double at_u = rng.below(2) == 1 ? dims[u] : 0, at_v = rng.below(2) == 1 ? dims[v] : 0;
    k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
      return coordinate(p, u) == at_u && coordinate(q, u) == at_u && coordinate(p, v) == at_v &&
             coordinate(q, v) == at_v;
    });
    limit = std::min(dims[u], dims[v]);
    bool beyond = false;
    k.size = size_fraction(rng, beyond) * limit;
    k.too_large = beyond;
    const double s = k.size, length = dims[axis];
    k.volume = a * b * c - (k.chamfer ? s * s / 2 : kRoundCorner * s * s) * length;
    k.area = k.chamfer ? area0 - (2 - std::sqrt(2.0)) * s * length - s * s
                       : area0 - (2 - kPi / 2) * s * length - 2 * kRoundCorner * s * s;
    k.text = fmt::format("box {} x {} x {}, the edge along axis {} at {} {}", a, b, c, axis, at_u, at_v);
  } else if (selection == 1) {
    const int axis = static_cast<int>(rng.below(3));
    const bool at_hi = rng.below(2) == 1;
    const double p = dims[(axis + 1) % 3], q = dims[(axis + 2) % 3], t = dims[axis];
    limit = std::min({p / 2, q / 2, t});
    bool beyond = false;
    const double size = size_fraction(rng, beyond) * limit;
    const bool chamfer = k.chamfer;
    k = face_edges_case(a, b, c, axis, at_hi, chamfer, size);
    k.too_large = beyond;
    return k;
  } else {
    // All twelve: rounded, the box shrunk by s and grown by a ball of s;
    // chamfered, the box cut by twelve planes, which meet in a point at
    // each corner (inclusion-exclusion of the three edges' wedges there:
    // d^2/2 each along the edge, d^3/3 for each pair, d^3/4 for all three).
    for (std::uint32_t i = 0; i < 12; ++i) k.edges.push_back(i);
    limit = std::min({a, b, c}) / 2;
    bool beyond = false;
    k.size = size_fraction(rng, beyond) * limit;
    k.too_large = beyond;
    const double s = k.size;
    if (k.chamfer) {
      k.volume = a * b * c - 2 * s * s * (a + b + c) + 6 * s * s * s;
      k.area = 2 * ((a - 2 * s) * (b - 2 * s) + (b - 2 * s) * (c - 2 * s) + (c - 2 * s) * (a - 2 * s)) +
               std::sqrt(2.0) * (4 * s * (a + b + c) - 18 * s * s);
    } else {
      const double x = a - 2 * s, y = b - 2 * s, z = c - 2 * s;
      k.volume = x * y * z + 2 * s * (x * y + y * z + z * x) + kPi * s * s * (x + y + z) + 4 * kPi * s * s * s / 3;
      k.area = 2 * (x * y + y * z + z * x) + 2 * kPi * s * (x + y + z) + 4 * kPi * s * s;
    }
    k.text = fmt::format("box {} x {} x {}, all twelve edges", a, b, c);
  }
  return k;
}

// Which rims of a round wall: the top, the bottom or both.
enum class Rims { Top, Bottom, Both };
const char* rims_text(Rims r) { return r == Rims::Top ? "top rim" : r == Rims::Bottom ? "bottom rim" : "both rims"; }

// A cylinder on the z axis from 0 to h with the rims' edges, its volume and
// area with them blended by `size`.
BlendCase cylinder_rim_case(double r, double h, Rims rims, bool chamfer, double size, bool too_large) {
  BlendCase k;
  k.body = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, h).value();
  k.chamfer = chamfer;
  const double tiny = 1e-9 * h;
  k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
    const bool top = p.z > h - tiny && q.z > h - tiny;
    const bool bottom = p.z < tiny && q.z < tiny;
    return rims == Rims::Top ? top : rims == Rims::Bottom ? bottom : top || bottom;
  });
  const double count = rims == Rims::Both ? 2 : 1;
  k.size = size;
  k.too_large = too_large;
  const double s = k.size;
  // Pappus: the corner's section turned about the axis at its centroid.
  const double removed = k.chamfer ? kPi * s * s * (r - s / 3) : 2 * kPi * (r - kRoundCentroid * s) * kRoundCorner * s * s;
  // The disc shrinks to r - s, the wall by s; the cone's or the torus's
  // zone by Pappus over its generator.
  const double face_change = k.chamfer ? -(kPi * r * r - kPi * (r - s) * (r - s)) - 2 * kPi * r * s +
                                             kPi * std::sqrt(2.0) * s * (2 * r - s)
                                       : -(kPi * r * r - kPi * (r - s) * (r - s)) - 2 * kPi * r * s +
                                             kPi * kPi * s * (r - s) + 2 * kPi * s * s;
  k.volume = kPi * r * r * h - count * removed;
  k.area = 2 * kPi * r * r + 2 * kPi * r * h + count * face_change;
  k.text = fmt::format("cylinder r {} h {}, {}", r, h, rims_text(rims));
  return k;
}

BlendCase cylinder_case(core::SplitMix64& rng, double scale) {
  const double r = rng.uniform(0.5, 25) * scale, h = rng.uniform(1, 50) * scale;
  const bool chamfer = rng.below(2) == 1;
  const Rims rims = static_cast<Rims>(rng.below(3));
  const double limit = std::min(r, h / (rims == Rims::Both ? 2 : 1));
  bool beyond = false;
  const double size = size_fraction(rng, beyond) * limit;
  return cylinder_rim_case(r, h, rims, chamfer, size, beyond);
}

// A plate a x b x c with a hole of radius rho through it at (cx, cy), the
// rims' edges, its volume and area with them blended by `size`.
BlendCase plate_hole_case(double a, double b, double c, double rho, double cx, double cy, Rims rims, bool chamfer,
                          double size, bool too_large) {
  BlendCase k;
  const modeling::profile::Segments outer{{0, 0},
                                          {modeling::profile::Line{{a, 0}}, modeling::profile::Line{{a, b}},
                                           modeling::profile::Line{{0, b}}}};
  k.body = prism(outer, c, {modeling::profile::Circle{{cx, cy}, rho}}).value();
  k.chamfer = chamfer;
  const double tiny = 1e-9 * c;
  k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
    const bool on_hole = std::hypot(p.x - cx, p.y - cy) < rho * 1.001 && std::hypot(q.x - cx, q.y - cy) < rho * 1.001;
    const bool top = p.z > c - tiny && q.z > c - tiny;
    const bool bottom = p.z < tiny && q.z < tiny;
    return on_hole && (rims == Rims::Top ? top : rims == Rims::Bottom ? bottom : top || bottom);
  });
  const double count = rims == Rims::Both ? 2 : 1;
  k.size = size;
  k.too_large = too_large;
  const double s = k.size;
  const double removed = k.chamfer ? kPi * s * s * (rho + s / 3) : 2 * kPi * (rho + kRoundCentroid * s) * kRoundCorner * s * s;
  const double face_change = k.chamfer ? -kPi * ((rho + s) * (rho + s) - rho * rho) - 2 * kPi * rho * s +
                                             kPi * std::sqrt(2.0) * s * (2 * rho + s)
                                       : -kPi * ((rho + s) * (rho + s) - rho * rho) - 2 * kPi * rho * s +
                                             kPi * kPi * s * (rho + s) - 2 * kPi * s * s;
  k.volume = (a * b - kPi * rho * rho) * c - count * removed;
  k.area = 2 * (a * b - kPi * rho * rho) + 2 * (a + b) * c + 2 * kPi * rho * c + count * face_change;
  k.text = fmt::format("plate {} x {} x {} with a hole r {} at ({}, {}), {}", a, b, c, rho, cx, cy, rims_text(rims));
  return k;
}

BlendCase plate_case(core::SplitMix64& rng, double scale) {
  const double a = rng.uniform(4, 50) * scale, b = rng.uniform(4, 50) * scale, c = rng.uniform(1, 50) * scale;
  const double rho = rng.uniform(0.05, 0.35) * std::min(a, b);
  const double cx = rng.uniform(rho + 0.1 * a, a - rho - 0.1 * a);
  const double cy = rng.uniform(rho + 0.1 * b, b - rho - 0.1 * b);
  const bool chamfer = rng.below(2) == 1;
  const Rims rims = static_cast<Rims>(rng.below(3));
  const double count = rims == Rims::Both ? 2 : 1;
  // The blend's band on the plate's face stays clear of its sides.
  const double room = std::min({cx, a - cx, cy, b - cy}) - rho;
  const double limit = std::min(c / count, room);
  bool beyond = false;
  const double size = size_fraction(rng, beyond) * limit;
  return plate_hole_case(a, b, c, rho, cx, cy, rims, chamfer, size, beyond);
}

// As built, turned about a random axis through a point near the body, or
// turned and moved up to 1,000 from the origin.
struct Placement {
  std::string text;
  std::optional<core::Matrix4> m;
};

Placement random_placement(core::SplitMix64& rng, double scale) {
  const std::size_t pick = rng.below(3);
  if (pick == 0) return {"as built", std::nullopt};
  const Vector3 axis = rng.direction();
  const double angle = rng.uniform(0, 2 * kPi);
  const Point3 pivot = Point3{0, 0, 0} + rng.direction() * (rng.uniform(0, 25) * scale);
  const Vector3 move = pick == 2 ? rng.direction() * (rng.uniform(0, 1000) * scale) : Vector3::zero();
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(axis, angle));
  const Point3 to = pivot + move - core::to_vector(core::transform_point(m, pivot));
  m.w = {to.x, to.y, to.z, 1};
  return {fmt::format("turned {} rad about ({}, {}, {}) through ({}, {}, {}), moved by ({}, {}, {})", angle, axis.x,
                      axis.y, axis.z, pivot.x, pivot.y, pivot.z, move.x, move.y, move.z),
          m};
}

BlendCase random_case(std::uint64_t seed, Placement& placement, double scale = 1) {
  // The seed hashed first: consecutive seeds of the generator itself run
  // the same sequence one step apart.
  core::SplitMix64 rng(core::SplitMix64(seed).next());
  const std::size_t family = rng.below(5);
  BlendCase k = family < 2 ? box_case(rng, scale) : family < 4 ? cylinder_case(rng, scale) : plate_case(rng, scale);
  k.scale = scale;
  placement = random_placement(rng, scale);
  if (placement.m) k.body = modeling::transform_body(k.body, *placement.m).value();
  return k;
}

const char* finding_text(Finding f) {
  switch (f) {
    case Finding::Refused: return "refused";
    case Finding::RefusedTooLarge: return "refused as too large within the limit";
    case Finding::AcceptedTooLarge: return "a size beyond the limit answered";
    case Finding::Invalid: return "invalid";
    case Finding::NotClosed: return "not closed";
    case Finding::WrongVolume: return "wrong volume";
    case Finding::WrongArea: return "wrong area";
  }
  return "";
}

struct Checked {
  std::optional<Finding> finding;
  std::string detail;
  double volume_error = 0;  // relative, of an answered case
  double area_error = 0;
};

Checked check(const BlendCase& k) {
  const auto result = blend_edges(k.body, k.edges, k.chamfer, k.size);
  if (k.too_large) {
    if (result) {
      const auto report = adapter::check_validity(*result);
      const auto props = adapter::body_mass_properties(*result);
      return {Finding::AcceptedTooLarge,
              fmt::format("a body was returned ({}, {} boundary crossings, volume {})",
                          report.valid ? "valid" : report.problem.value_or(""), report.crossings,
                          props ? props->volume : 0.0)};
    }
    return {};
  }
  if (!result) {
    const bool says_too_large = result.error().message.find("too large") != std::string::npos;
    return {says_too_large ? Finding::RefusedTooLarge : Finding::Refused, result.error().message};
  }
  const auto report = adapter::check_validity(*result);
  if (!report.valid) return {Finding::Invalid, report.problem.value_or("")};
  // A face whose boundaries cross bounds no region: the check warns, the
  // blend is wrong.
  if (report.crossings != 0) return {Finding::Invalid, report.warnings.value_or("")};
  // Meshed at a thousandth of its size, no finer than the finest chord a
  // mesh takes (which a case under some 0.001 across reaches).
  const double diagonal = std::cbrt(std::abs(k.volume));
  const double chord = std::max({1e-3 * diagonal, 1e-3 * k.scale, meshing::kMinChordTolerance});
  const auto mesh = modeling::testing::mesh_report(*result, chord);
  if (!mesh.closed || !mesh.watertight) {
    return {Finding::NotClosed, fmt::format("closed {} watertight {}", mesh.closed, mesh.watertight)};
  }
  const auto props = adapter::body_mass_properties(*result);
  if (!props) return {Finding::Invalid, props.error().message};
  Checked out;
  out.volume_error = std::abs(props->volume - k.volume) / k.volume;
  if (k.area) out.area_error = std::abs(props->area - *k.area) / *k.area;
  if (out.volume_error > kRelativeVolume) {
    out.finding = Finding::WrongVolume;
    out.detail = fmt::format("volume {} for {} ({:.3g} relative)", props->volume, k.volume, out.volume_error);
  } else if (k.area && out.area_error > kRelativeArea) {
    out.finding = Finding::WrongArea;
    out.detail = fmt::format("area {} for {} ({:.3g} relative)", props->area, *k.area, out.area_error);
  }
  return out;
}

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// The scale a run's cases are drawn at: LV_BLEND_DIFFERENTIAL_SCALE (a
// positive number, 1 by default).
double scale_from_environment() {
  const char* text = std::getenv("LV_BLEND_DIFFERENTIAL_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  const double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(s) || s <= 0) {
    throw std::invalid_argument(fmt::format("LV_BLEND_DIFFERENTIAL_SCALE is not a positive number: \"{}\"", text));
  }
  return s;
}

void run_cases(std::uint64_t first, std::uint64_t cases, double scale = 1) {
  const bool verbose = std::getenv("LV_BLEND_DIFFERENTIAL_VERBOSE") != nullptr;
  const bool strict = from_environment("LV_BLEND_DIFFERENTIAL_STRICT", 0) != 0;
  std::map<Finding, std::uint64_t> by_class;
  std::map<std::string, std::uint64_t> open_cases;
  double worst_volume = 0, worst_area = 0;
  std::uint64_t answered = 0;
  // Cases whose body the modeler does not build at this scale (a length or
  // a place beyond the modelling range), and the first one's reason.
  std::uint64_t unbuilt = 0;
  std::string unbuilt_first;
  for (std::uint64_t seed = first; seed < first + cases; ++seed) {
    Placement placement;
    BlendCase k;
    try {
      k = random_case(seed, placement, scale);
    } catch (const std::bad_expected_access<api::KernelError>& refused) {
      if (unbuilt++ == 0) unbuilt_first = fmt::format("seed {}: {}", seed, refused.error().message);
      if (verbose) std::printf("seed %llu not built: %s\n", static_cast<unsigned long long>(seed), refused.error().message.c_str());
      continue;
    }
    const auto began = std::chrono::steady_clock::now();
    const Checked c = check(k);
    const std::string what = fmt::format("{}, {} {} ({} edges, ids {}), {}{}", k.text, k.chamfer ? "chamfer" : "round",
                                         k.size, k.edges.size(), fmt::join(k.edges, " "), placement.text,
                                         k.too_large ? ", beyond the limit" : "");
    if (!k.too_large && (!c.finding || *c.finding == Finding::WrongVolume || *c.finding == Finding::WrongArea)) {
      ++answered;
      worst_volume = std::max(worst_volume, c.volume_error);
      worst_area = std::max(worst_area, c.area_error);
    }
    if (verbose) {
      std::printf("seed %llu %.2fs %s: %s (volume %.3g area %.3g)%s%s\n", static_cast<unsigned long long>(seed),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                  c.finding ? finding_text(*c.finding) : "ok", what.c_str(), c.volume_error, c.area_error,
                  c.detail.empty() ? "" : ": ", c.detail.c_str());
      std::fflush(stdout);
    }
    const bool open = c.finding && k.open && !strict && *c.finding == k.open->finding &&
                      (k.open->within == 0 || c.volume_error <= k.open->within);
    if (open) {
      ++open_cases[k.open->what];
    } else if (c.finding) {
      ++by_class[*c.finding];
      ADD_FAILURE() << "seed " << seed << ": " << what << "\n  " << finding_text(*c.finding) << ": " << c.detail;
    }
  }
  std::string classes;
  for (const auto& [f, n] : by_class) classes += fmt::format(", {} {}", n, finding_text(f));
  for (const auto& [what, n] : open_cases) classes += fmt::format(", {} open ({})", n, what);
  if (unbuilt != 0) classes += fmt::format(", {} not built ({})", unbuilt, unbuilt_first);
  std::printf("blend differential: %llu cases from seed %llu at scale %g, %llu answered within the limit (worst volume %.3g, "
              "area %.3g relative)%s\n",
              static_cast<unsigned long long>(cases), static_cast<unsigned long long>(first), scale,
              static_cast<unsigned long long>(answered), worst_volume, worst_area, classes.c_str());
}

// A rim rounded or chamfered wider than its disc: every ball still touches
// the disc and the wall, but past the axis, and the blend through them
// folds over itself. It was answered as a valid solid (seed 21: 26128.76
// for a chamfer where no body exists); it is refused.
TEST(BlendDifferential, ARimBlendWiderThanItsDiscIsRefused) {
  struct Case {
    double r, h;
    bool chamfer;
    double size;
  };
  const Case cases[] = {{10, 30, false, 12},
                        {10, 30, false, 25},
                        {10, 30, true, 12},
                        {22.439110314263267, 29.052018016205107, false, 24.486877263849614},
                        {20.26338072789439, 42.43964768275506, true, 29.599058910373692}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("cylinder r {} h {}, top rim {} {}", c.r, c.h, c.chamfer ? "chamfer" : "round", c.size));
    const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, c.r, c.h).value();
    const auto rim = edge_ids_where(cylinder, [&](Point3 p, Point3 q) { return p.z > c.h - 1e-9 && q.z > c.h - 1e-9; });
    ASSERT_EQ(rim.size(), 4u);
    const auto result = blend_edges(cylinder, rim, c.chamfer, c.size);
    EXPECT_FALSE(result.has_value()) << "volume " << body_volume(*result);
    // Just inside the disc the blend is built, to its closed form.
    const double s = 0.99 * c.r;
    const double removed = c.chamfer ? kPi * s * s * (c.r - s / 3)
                                     : 2 * kPi * (c.r - kRoundCentroid * s) * kRoundCorner * s * s;
    const auto inside = blend_edges(cylinder, rim, c.chamfer, s);
    ASSERT_TRUE(inside.has_value()) << inside.error().message;
    EXPECT_NEAR(body_volume(*inside), kPi * c.r * c.r * c.h - removed, 1e-6 * kPi * c.r * c.r * c.h);
  }
}

// Cylinder rims chamfered, turned and moved far from the origin. The cone
// the engine's patch stands for was laid out from the patch's points there,
// its generator off the plane through its axis by rounding of their place
// (up to 1.8e-12 of its length 450 out, seed 270), and taken for no cone by
// the integrals: the bodies came out up to 7.4e-7 of their volume low
// (seeds 270, 3714 and 1599 of the differential).
TEST(BlendDifferential, ARimChamferFarFromTheOriginKeepsItsCone) {
  struct Case {
    double r, h;
    Rims rims;
    double size, angle;
    Vector3 axis;
    Point3 pivot;
    Vector3 move;
  };
  const Case cases[] = {
      {5.626159511819765, 9.96215817997641, Rims::Bottom, 5.510646054203572, 4.685127566352634,
       {0.8050086570848943, 0.29682825838504867, 0.5136672532315775},
       {11.269609525128233, -0.06596705874177204, -20.699311040185812},
       {213.02537624589715, -372.2013736128741, -157.21163838287646}},
      {2.4716689609732407, 45.808529066151024, Rims::Bottom, 1.818950557761776, 2.0384557156251937,
       {0.30688076148665155, -0.5462131868607544, -0.7794070520137675},
       {-3.281571009560711, -5.322448478048487, 1.1170575159430498},
       {679.6772962350423, -659.3973459167198, -164.53650253974857}},
      {0.7987481635082401, 35.173815990288695, Rims::Both, 0.3183703723020524, 3.9332916889725755,
       {-0.9737952487036087, -0.20894171675615766, -0.08981187338691152},
       {-16.38435326129924, 1.8425716189770514, 16.716122910327957},
       {-317.8438324114595, 351.6334351981905, 697.9045518316989}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("cylinder r {} h {}, {} chamfer {}", c.r, c.h, rims_text(c.rims), c.size));
    BlendCase k = cylinder_rim_case(c.r, c.h, c.rims, true, c.size, false);
    core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(c.axis, c.angle));
    const Point3 to = c.pivot + c.move - core::to_vector(core::transform_point(m, c.pivot));
    m.w = {to.x, to.y, to.z, 1};
    k.body = modeling::transform_body(k.body, m).value();
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << checked.detail;
  }
}

// The four edges round a box's face rounded, as built, turned, and turned
// and moved out: two rounds meet at each corner in a mitre, the ellipse in
// which their cylinders cross. The mitre was the curve interpolated through
// 33 points of that crossing, up to some 6e-8 off it between them, and the
// bodies came out 1e-9 to 2.2e-9 of their volume high (seeds 7, 52, 131 and
// 224 of the differential); the mitre is the conic itself, and they hold
// their closed forms to rounding. A chamfer's mitre is a straight line.
TEST(BlendDifferential, FourRoundsMitredRoundAFaceHoldTheirClosedForm) {
  struct Case {
    double a, b, c;
    int axis;
    bool at_hi, chamfer;
    double size;
    std::optional<double> angle;
    Vector3 axis_of_turn;
    Point3 pivot;
    Vector3 move;
  };
  const Case cases[] = {
      {14.799836664671732, 11.682695240584977, 46.45409346522303, 0, true, false, 5.606140322192711, std::nullopt,
       {}, {}, {}},
      {45.32281528367798, 16.855578269007935, 24.58017524268187, 1, true, false, 10.884116604825042,
       0.7601720938598264,
       {-0.1405373927085661, -0.17982226160501452, -0.9736083378247825},
       {0.5086980270193626, 9.303462870996329, -13.354359376934703},
       {0, 0, 0}},
      {32.83551248695433, 27.919341921046872, 30.607505463047413, 2, false, false, 12.768199960542823,
       6.118416417165691,
       {-0.19782902688932835, 0.8676765199758161, 0.45607141195505624},
       {-1.092408029925382, 21.46367577713545, 8.852353611708685},
       {128.03146879040906, -689.1845136644181, 578.305125958137}},
      {11.195511449396816, 42.64116064699196, 30.52891980525192, 0, false, false, 8.501183450867694,
       0.47691863429185116,
       {-0.43207362479754385, -0.5854201338670101, -0.6859997446190803},
       {11.134682909097263, -8.225704042821587, -5.532611917598604},
       {-13.419746412758878, -97.17430052270807, 46.989372110879636}},
      {20, 30, 10, 2, true, true, 7.5, std::nullopt, {}, {}, {}}};
  for (const Case& c : cases) {
    BlendCase k = face_edges_case(c.a, c.b, c.c, c.axis, c.at_hi, c.chamfer, c.size);
    SCOPED_TRACE(fmt::format("{}, {} {}{}", k.text, c.chamfer ? "chamfer" : "round", c.size,
                             c.angle ? ", turned" : ""));
    ASSERT_EQ(k.edges.size(), 4u);
    if (c.angle) {
      core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(c.axis_of_turn, *c.angle));
      const Point3 to = c.pivot + c.move - core::to_vector(core::transform_point(m, c.pivot));
      m.w = {to.x, to.y, to.z, 1};
      k.body = modeling::transform_body(k.body, m).value();
    }
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << checked.detail;
    EXPECT_LE(checked.volume_error, 1e-12);
    EXPECT_LE(checked.area_error, 1e-12);
  }
}

// The top edges of a prism over a polygon rounded by s: the rounds meet at
// each corner in a mitre, which at an angle other than square crosses the
// cylinders in an ellipse of another shape (and at an inner corner of an L
// the other way round). Each level of the
// rounds' zone, t below its top, is the polygon moved in by
// d = s - sqrt(s^2 - t^2) with sharp corners, of area A - P d + K d^2
// (P the perimeter, K the sum of cot(angle / 2) over the inner angles); over
// the zone, d integrates to (1 - pi/4) s^2 and d^2 to (5/3 - pi/2) s^3.
// With the interpolated mitre they came out 2.6e-10 to 4.2e-9 high.
TEST(BlendDifferential, RoundsMitredRoundAPolygonHoldTheMovedInArea) {
  struct Case {
    const char* name;
    std::vector<core::Point2> corners;
    double height, size;
  };
  const double third = 2 * kPi / 3;
  const Case cases[] = {
      {"hexagon", {{10, 0}, {5, 8.660254037844386}, {-5, 8.660254037844386}, {-10, 0}, {-5, -8.660254037844386},
                   {5, -8.660254037844386}}, 10, 3},
      {"triangle", {{10, 0}, {10 * std::cos(third), 10 * std::sin(third)}, {10 * std::cos(third), -10 * std::sin(third)}},
       12, 2.5},
      {"quadrilateral", {{0, 0}, {20, 0}, {17, 12}, {4, 9}}, 8, 2},
      {"L", {{0, 0}, {20, 0}, {20, 8}, {8, 8}, {8, 16}, {0, 16}}, 10, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.corners.size();
    std::vector<modeling::ProfileSegment> sides;
    for (std::size_t k = 1; k <= n; ++k) sides.push_back(modeling::profile::Line{c.corners[k % n]});
    BlendCase k;
    k.body = prism(modeling::profile::Segments{c.corners[0], sides}, c.height).value();
    k.size = c.size;
    k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) { return p.z == c.height && q.z == c.height; });
    ASSERT_EQ(k.edges.size(), n);
    double area = 0, perimeter = 0, cotangents = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const core::Point2 a = c.corners[(i + n - 1) % n], b = c.corners[i], d = c.corners[(i + 1) % n];
      area += (b.x * d.y - d.x * b.y) / 2;
      perimeter += std::hypot(d.x - b.x, d.y - b.y);
      // The outline turns by `turn` at b, its inner angle pi - turn.
      const double turn = std::atan2((b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x),
                                     (b.x - a.x) * (d.x - b.x) + (b.y - a.y) * (d.y - b.y));
      cotangents += std::tan(turn / 2);
    }
    const double s = c.size;
    k.volume = area * c.height - perimeter * kRoundCorner * s * s + cotangents * (5.0 / 3 - kPi / 2) * s * s * s;
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << checked.detail;
    EXPECT_LE(checked.volume_error, 1e-11);
  }
}

// A hole's rim rounded or chamfered wider than the plate's face round the
// hole: the blend's band on that face runs out through the face's outer
// boundary. The straight-edge builder built it with the face's two
// boundaries crossing (a chamfer of 6 on a hole of 5 in a 20 x 20 plate);
// it refuses the size as too large. Just inside, it builds the blend to its
// closed form.
TEST(BlendDifferential, BuilderRefusesAHoleRimBlendWiderThanItsFace) {
  struct Case {
    double a, b, c, rho, cx, cy;
    bool chamfer, top;
    double size, inside;
  };
  const Case cases[] = {{20, 20, 10, 5, 10, 10, true, true, 6, 4.9},
                        {20, 20, 10, 5, 10, 10, false, true, 6, 4.9},
                        {20, 20, 10, 5, 10, 10, true, false, 5.5, 4.9},
                        {30, 20, 10, 4, 9, 12, false, true, 4.5, 3.9},
                        {30, 20, 10, 4, 9, 12, true, false, 4.2, 3.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("plate {} x {} x {}, hole r {} at ({}, {}), {} rim {} {}", c.a, c.b, c.c, c.rho, c.cx,
                             c.cy, c.top ? "top" : "bottom", c.chamfer ? "chamfer" : "round", c.size));
    const modeling::profile::Segments outer{{0, 0},
                                            {modeling::profile::Line{{c.a, 0}}, modeling::profile::Line{{c.a, c.b}},
                                             modeling::profile::Line{{0, c.b}}}};
    const auto plate = prism(outer, c.c, {modeling::profile::Circle{{c.cx, c.cy}, c.rho}}).value();
    const auto faces = shell_faces(plate);
    const double z = c.top ? c.c : 0.0;
    std::vector<topology::Edge> rim;
    for (const auto& e : shell_edge_list(faces)) {
      const Point3 p = e.front().point(), q = e.back().point();
      if (std::hypot(p.x - c.cx, p.y - c.cy) < c.rho * 1.001 && std::hypot(q.x - c.cx, q.y - c.cy) < c.rho * 1.001 &&
          std::fabs(p.z - z) < 1e-9 && std::fabs(q.z - z) < 1e-9) {
        rim.push_back(e);
      }
    }
    ASSERT_FALSE(rim.empty());
    const auto wide = straight_edge_blend(faces, rim, c.size, c.chamfer, false);
    EXPECT_EQ(refusal(wide), (Refusal{false, "the size is too large for a neighbouring edge"}));
    const auto inside = straight_edge_blend(faces, rim, c.inside, c.chamfer, false);
    const auto* built = std::get_if<Built>(&inside);
    ASSERT_NE(built, nullptr) << refusal(inside);
    const double s = c.inside;
    const double removed = c.chamfer ? kPi * s * s * (c.rho + s / 3)
                                     : 2 * kPi * (c.rho + kRoundCentroid * s) * kRoundCorner * s * s;
    EXPECT_NEAR(body_volume(checked_body(built->faces)), (c.a * c.b - kPi * c.rho * c.rho) * c.c - removed,
                1e-9 * c.a * c.b * c.c);
  }
}

// The same through the whole operation, where the engine blends a hole's
// rim first: it put the contact circle in place of the rim without asking
// whether it stays inside the face round the hole, and a chamfer of 6 on a
// hole of 5 in a 20 x 20 plate came back (2422.92) with the face's two
// boundaries crossing. Such a size is refused as too large; just inside it
// the blend is built to its closed form. The seeds are the differential's
// cases of the class, turned and moved among them.
TEST(BlendDifferential, AHoleRimBlendWiderThanItsFaceIsRefused) {
  struct Case {
    double a, b, c, rho, cx, cy;
    Rims rims;
    bool chamfer;
    double size, inside;
  };
  const Case cases[] = {
      {20, 20, 10, 5, 10, 10, Rims::Top, true, 6, 4.9},
      {20, 20, 10, 5, 10, 10, Rims::Top, false, 6, 4.9},
      {20, 20, 20, 5, 10, 10, Rims::Both, true, 5.5, 4.9},
      {44.219413403398924, 30.26913488138989, 28.278700819992775, 8.84451855189277, 24.408868207081383,
       13.507856638285936, Rims::Bottom, true, 6.770217795186053, 4.6},
      {28.518491057870058, 47.809919383659704, 26.456167264001667, 4.492369376808608, 18.09627887902005,
       34.73461153582299, Rims::Both, false, 7.442436454846066, 5.5}};
  for (const Case& c : cases) {
    const BlendCase wide = plate_hole_case(c.a, c.b, c.c, c.rho, c.cx, c.cy, c.rims, c.chamfer, c.size, true);
    SCOPED_TRACE(fmt::format("{}, {} {}", wide.text, c.chamfer ? "chamfer" : "round", c.size));
    const auto refused = blend_edges(wide.body, wide.edges, c.chamfer, c.size);
    if (refused.has_value()) {
      ADD_FAILURE() << "answered, volume " << body_volume(*refused);
    } else {
      EXPECT_EQ(refused.error().message, fmt::format("{} failed: the size is too large for a neighbouring edge",
                                                     c.chamfer ? "chamfer" : "fillet"));
    }
    const Checked inside =
        check(plate_hole_case(c.a, c.b, c.c, c.rho, c.cx, c.cy, c.rims, c.chamfer, c.inside, false));
    EXPECT_FALSE(inside.finding.has_value()) << finding_text(*inside.finding) << ": " << inside.detail;
  }
  for (const std::uint64_t seed : {248u, 287u, 595u, 718u, 1044u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    Placement placement;
    const BlendCase k = random_case(seed, placement);
    ASSERT_TRUE(k.too_large);
    const Checked c = check(k);
    EXPECT_FALSE(c.finding.has_value()) << finding_text(*c.finding) << ": " << c.detail;
  }
}

// A hole's rim blended beside a small second hole: a contact circle that
// takes the small hole in or crosses it is refused as well, one that only
// comes near it (the boxes meet, the circle keeps clear) is built to its
// closed form.
TEST(BlendDifferential, AHoleRimBlendBesideAnotherHoleKeepsClearOfIt) {
  struct Case {
    double dx, dy;
    bool chamfer;
    double size;
    bool refused;
  };
  const double a = 30, b = 30, c = 10, rho = 5, cx = 15, cy = 15, small = 0.5;
  const Case cases[] = {{8, 0, true, 4, true},        {8, 0, false, 4, true},   {8, 0, true, 3, true},
                        {8, 0, false, 2, false},      {6.5, 6.5, true, 3, false}, {6.5, 6.5, false, 3, false}};
  for (const Case& h : cases) {
    BlendCase k = plate_hole_case(a, b, c, rho, cx, cy, Rims::Top, h.chamfer, h.size, h.refused);
    const modeling::profile::Segments outer{{0, 0},
                                            {modeling::profile::Line{{a, 0}}, modeling::profile::Line{{a, b}},
                                             modeling::profile::Line{{0, b}}}};
    k.body = prism(outer, c,
                   {modeling::profile::Circle{{cx, cy}, rho}, modeling::profile::Circle{{cx + h.dx, cy + h.dy}, small}})
                 .value();
    k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
      return std::hypot(p.x - cx, p.y - cy) < rho * 1.001 && std::hypot(q.x - cx, q.y - cy) < rho * 1.001 &&
             p.z > c - 1e-9 && q.z > c - 1e-9;
    });
    k.volume -= kPi * small * small * c;
    *k.area += 2 * kPi * small * (c - small);
    SCOPED_TRACE(fmt::format("{}, a hole r {} at ({}, {}), {} {}", k.text, small, cx + h.dx, cy + h.dy,
                             h.chamfer ? "chamfer" : "round", h.size));
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << finding_text(*checked.finding) << ": " << checked.detail;
    if (h.refused) {
      const auto result = blend_edges(k.body, k.edges, h.chamfer, h.size);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, fmt::format("{} failed: the size is too large for a neighbouring edge",
                                                    h.chamfer ? "chamfer" : "fillet"));
    }
  }
}

// One part at a ten-thousandth and at ten thousand times its size: a plate's
// hole rounded, a cylinder's rim chamfered, a block's pin rounded at its
// foot, a box's edge chamfered close to what its faces hold and the four
// edges round a box's face rounded, each as built and turned and moved out
// (as far, at its size), against their closed forms. At the small size the
// box's edge was refused as too large: each edge running on from its ends
// was measured by its shortened length times its old one, against a
// tolerance of one length, and every such edge under some 0.001 long read
// as gone; the four rounds' mitres (at 1e-3 too) came out of stations found
// to 1e-9, not to that share of the rounds' size, and the box 1.3e-9 of its
// volume high. A plate's face 0.0015 x 0.00045 read as no plane, and the
// test that a hole's round keeps clear of the plate's side passed it by: a
// round wider than that face was answered with its boundaries crossing.
// The plate, the cylinder and the pin held at both sizes.
TEST(BlendDifferential, APartBlendsAlikeAtATenThousandthAndTenThousandTimesItsSize) {
  enum class Part {
    PlateHoleRound,
    PlateHoleRoundTooWide,
    CylinderRimChamfer,
    CylinderRimsNearlyWhole,
    PinFootRound,
    BoxEdgeChamfer,
    FaceEdgesRound
  };
  struct Case {
    Part part;
    double scale;
    bool placed;
  };
  const auto pinned_block_case = [](double s) {
    // The block 20 x 16 x 5 with a pin of radius 3 standing 7 high on it
    // at (9, 7), its foot rounded by 0.5: the corner's section turned about
    // the pin's axis, its centroid outside the pin (Pappus).
    BlendCase k;
    const auto block = modeling::make_box({0, 0, 0}, {20 * s, 16 * s, 5 * s}).value();
    const auto pin = modeling::make_cylinder({9 * s, 7 * s, 5 * s}, {0, 0, 1}, 3 * s, 7 * s).value();
    k.body = boolean::boolean(block, pin, boolean::BooleanOp::Union).value();
    k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) {
      const auto on_rim = [&](Point3 x) {
        return std::abs(x.z - 5 * s) < 1e-9 * s && std::abs(std::hypot(x.x - 9 * s, x.y - 7 * s) - 3 * s) < 1e-9 * s;
      };
      return on_rim(p) && on_rim(q);
    });
    k.size = 0.5 * s;
    const double r = 3 * s, d = k.size;
    k.volume = 20 * 16 * 5 * s * s * s + kPi * r * r * 7 * s + 2 * kPi * (r + kRoundCentroid * d) * kRoundCorner * d * d;
    k.text = fmt::format("block {0} x {1} x {2} with a pin r {3} standing {4} high on it", 20 * s, 16 * s, 5 * s, r,
                         7 * s);
    return k;
  };
  const Case cases[] = {
      {Part::PlateHoleRound, 1e-4, false},     {Part::PlateHoleRound, 1e-4, true},
      {Part::PlateHoleRound, 1e4, true},       {Part::PlateHoleRoundTooWide, 1e-4, false},
      {Part::PlateHoleRoundTooWide, 1e-4, true}, {Part::PlateHoleRoundTooWide, 1e4, true},
      {Part::CylinderRimChamfer, 1e-4, false},
      {Part::CylinderRimChamfer, 1e-4, true},  {Part::CylinderRimChamfer, 1e4, true},
      {Part::CylinderRimsNearlyWhole, 1e-4, false}, {Part::CylinderRimsNearlyWhole, 1e-4, true},
      {Part::CylinderRimsNearlyWhole, 1e4, true},
      {Part::PinFootRound, 1e-4, false},       {Part::PinFootRound, 1e-4, true},
      {Part::PinFootRound, 1e4, true},         {Part::BoxEdgeChamfer, 1e-4, false},
      {Part::BoxEdgeChamfer, 1e-4, true},      {Part::BoxEdgeChamfer, 1e4, true},
      {Part::FaceEdgesRound, 1e-4, false},     {Part::FaceEdgesRound, 1e-4, true},
      {Part::FaceEdgesRound, 1e-3, false},     {Part::FaceEdgesRound, 1e4, true}};
  for (const Case& c : cases) {
    const double s = c.scale;
    BlendCase k;
    switch (c.part) {
      case Part::PlateHoleRound:
        k = plate_hole_case(20 * s, 16 * s, 5 * s, 3 * s, 9 * s, 7 * s, Rims::Top, false, 1.5 * s, false);
        break;
      case Part::PlateHoleRoundTooWide:
        // The hole 0.47 from the plate's side, rounded by 0.64: refused.
        k = plate_hole_case(15.3 * s, 4.5 * s, 21.5 * s, 1.3 * s, 11.37 * s, 1.77 * s, Rims::Top, false, 0.64 * s,
                            true);
        break;
      case Part::CylinderRimChamfer:
        k = cylinder_rim_case(3 * s, 10 * s, Rims::Both, true, 1.2 * s, false);
        break;
      case Part::CylinderRimsNearlyWhole:
        // Both rims rounded by 97 % of the radius: the balls' centres run
        // round a circle of 0.0175, at a ten-thousandth under two microns
        // across, and the rounds are still the revolved profile.
        k = cylinder_rim_case(0.636968892901796 * s, 8.15020919913194 * s, Rims::Both, false, 0.6194263932398 * s,
                              false);
        break;
      case Part::PinFootRound:
        k = pinned_block_case(s);
        break;
      case Part::BoxEdgeChamfer: {
        // The edge along y at x = 35, z = 0 of a box 35 x 20.7 x 26.4,
        // chamfered by 0.885 of the box's height.
        const double a = 35 * s, b = 20.7 * s, h = 26.4 * s, d = 23.4 * s;
        k.body = modeling::make_box({0, 0, 0}, {a, b, h}).value();
        k.edges = edge_ids_where(k.body, [&](Point3 p, Point3 q) { return p.x == a && q.x == a && p.z == 0 && q.z == 0; });
        k.chamfer = true;
        k.size = d;
        k.volume = a * b * h - d * d / 2 * b;
        k.area = 2 * (a * b + b * h + h * a) - (2 - std::sqrt(2.0)) * d * b - d * d;
        k.text = fmt::format("box {} x {} x {}, the edge along y at x {} z 0", a, b, h, a);
        break;
      }
      case Part::FaceEdgesRound:
        k = face_edges_case(17.1 * s, 24 * s, 32.5 * s, 0, false, false, 10.8 * s);
        break;
    }
    k.scale = s;
    std::string where = "as built";
    if (c.placed) {
      core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(Vector3{0.3, -0.5, 0.8}), 2.1));
      m.w = {700 * s, -400 * s, 300 * s, 1};
      k.body = modeling::transform_body(k.body, m).value();
      where = "turned and moved";
    }
    SCOPED_TRACE(fmt::format("{}, {} {}, {}", k.text, k.chamfer ? "chamfer" : "round", k.size, where));
    ASSERT_FALSE(k.edges.empty());
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << finding_text(*checked.finding) << ": " << checked.detail;
  }
}

// Drawn cases a ten-thousandth the size that once came out wrong, each
// checked as the run draws it (the same body, edges, size and placement):
// rims rounded by nearly the radius, whose balls' centres run round a circle
// a micron or two across (42020, 40280), and a box's twelve edges chamfered
// by 1.7e-6, turned and moved, whose chamfer planes' frames were a unit long
// on strips microns wide and meshed empty (42047).
TEST(BlendDifferential, DrawnCasesAtATenThousandthAreRight) {
  for (const std::uint64_t seed : {42020ULL, 40280ULL, 42047ULL}) {
    Placement placement;
    const BlendCase k = random_case(seed, placement, 1e-4);
    SCOPED_TRACE(fmt::format("seed {}: {}, {} {}, {}", seed, k.text, k.chamfer ? "chamfer" : "round", k.size,
                             placement.text));
    const Checked checked = check(k);
    EXPECT_FALSE(checked.finding.has_value()) << finding_text(*checked.finding) << ": " << checked.detail;
  }
}

TEST(BlendDifferential, ClosedFormsOfRandomBlends) {
  const std::uint64_t asked = from_environment("LV_BLEND_DIFFERENTIAL_CASES", 0);
  if (asked != 0) {
    run_cases(from_environment("LV_BLEND_DIFFERENTIAL_SEED", 1), asked, scale_from_environment());
    return;
  }
  run_cases(kSuiteSeed, kSuiteCases);
}

}  // namespace blend_differential
}  // namespace lv::fillet::test
