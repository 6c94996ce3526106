#pragma once
// Seeded random pairs of primitives: boxes, cylinders, spheres, cones, tori
// and extruded L profiles placed at random, grid-aligned boxes, coaxial
// cylinders, a primitive nested in a box, a cylinder standing on a box, two
// balls. Each operand is a plain description (kind, placement, sizes), so
// that the Boolean differential test, the random-Booleans benchmark and a
// comparison program outside the build make the same solids from a seed.
// Also the random turn the seeded cases move operands by.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/split_mix.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean::bench {

using core::Point3;
using core::Vector3;

enum class PrimitiveKind { Box, Cylinder, Sphere, Cone, Torus, LProfile };

// Box: corners `p` and `q`. Cylinder and cone: base centre `p`, unit `axis`,
// base radius `r`, height `h` (the cone's apex at p + h axis). Sphere: centre
// `p`, radius `r`. Torus: centre `p`, unit `axis`, radii `big` and `r`.
// L profile: legs `a` (along x) and `b` (along y) of width `w` from the
// corner `p` in the plane of unit `x` and `y`, extruded by `h` along x cross y.
struct Primitive {
  PrimitiveKind kind = PrimitiveKind::Box;
  Point3 p{}, q{};
  Vector3 axis{}, x{}, y{};
  double r = 0, h = 0, big = 0, a = 0, b = 0, w = 0;
};

// With the closed form of the intersection's volume where the
// configuration has one.
struct PrimitivePair {
  std::string kind;
  Primitive first;
  Primitive second;
  std::optional<double> intersection;
};

// The volume of `d`.
inline double volume(const Primitive& d) {
  using core::kPi;
  switch (d.kind) {
    case PrimitiveKind::Box: return std::abs((d.q.x - d.p.x) * (d.q.y - d.p.y) * (d.q.z - d.p.z));
    case PrimitiveKind::Cylinder: return kPi * d.r * d.r * d.h;
    case PrimitiveKind::Sphere: return 4.0 / 3.0 * kPi * d.r * d.r * d.r;
    case PrimitiveKind::Cone: return kPi * d.r * d.r * d.h / 3.0;
    case PrimitiveKind::Torus: return 2 * kPi * kPi * d.big * d.r * d.r;
    case PrimitiveKind::LProfile: return (d.a * d.w + (d.b - d.w) * d.w) * d.h;
  }
  return 0.0;
}

// A unit vector at right angles to `a`.
inline Vector3 perpendicular_to(Vector3 a) {
  const Vector3 helper = std::abs(a.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  return core::normalize(core::cross(a, helper));
}

// The rotation by `angle` about the unit `axis` through `at`, formed as the
// seeded cases have always formed it (Rodrigues' image of each unit vector),
// so that the same seed turns an operand to the same bits.
inline core::Matrix4 turn_about(Vector3 axis, double angle, Point3 at) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const auto image = [&](Vector3 e) { return e * c + core::cross(axis, e) * s + axis * (core::dot(axis, e) * (1 - c)); };
  core::Matrix4 m = core::Matrix4::identity();
  for (auto [column, e] : {std::pair{&m.x, Vector3{1, 0, 0}}, {&m.y, Vector3{0, 1, 0}}, {&m.z, Vector3{0, 0, 1}}}) {
    const Vector3 v = image(e);
    *column = {v.x, v.y, v.z, 0};
  }
  const Vector3 moved = at - core::transform_point(m, at);
  m.w = {moved.x, moved.y, moved.z, 1};
  return m;
}

// A rotation by a random angle about a random axis through `at`.
inline core::Matrix4 random_turn(core::SplitMix64& rng, Point3 at) {
  const Vector3 axis = rng.direction();
  return turn_about(axis, rng.uniform(0, 2 * core::kPi), at);
}

namespace detail {

inline Primitive box(Point3 p, Point3 q) { return {.kind = PrimitiveKind::Box, .p = p, .q = q}; }
inline Primitive cylinder(Point3 p, Vector3 axis, double r, double h) {
  return {.kind = PrimitiveKind::Cylinder, .p = p, .axis = axis, .r = r, .h = h};
}
inline Primitive sphere(Point3 c, double r) { return {.kind = PrimitiveKind::Sphere, .p = c, .r = r}; }
inline Primitive cone(Point3 p, Vector3 axis, double r, double h) {
  return {.kind = PrimitiveKind::Cone, .p = p, .axis = axis, .r = r, .h = h};
}
inline Primitive torus(Point3 c, Vector3 axis, double big, double small) {
  return {.kind = PrimitiveKind::Torus, .p = c, .axis = axis, .r = small, .big = big};
}
inline Primitive l_profile(Point3 o, Vector3 x, Vector3 y, double a, double b, double w, double h) {
  return {.kind = PrimitiveKind::LProfile, .p = o, .x = x, .y = y, .h = h, .a = a, .b = b, .w = w};
}

inline double overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// A primitive near `near` of about `size`; `robust` draws only the kinds
// whose every configuration the kernel is known to handle (boxes, cylinders,
// L profiles), by the same draws.
inline Primitive random_primitive(core::SplitMix64& rng, Point3 near, double size, bool robust = false) {
  const Point3 c = near + rng.direction() * rng.uniform(0, size);
  const Vector3 axis = rng.direction();
  constexpr std::uint64_t kRobust[] = {0, 1, 5};
  const std::uint64_t pick = rng.below(6);
  switch (robust ? kRobust[pick % 3] : pick) {
    case 0: {
      const Vector3 d{rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size, rng.uniform(0.3, 1) * size};
      return box(c - d * 0.5, c + d * 0.5);
    }
    case 1:
      return cylinder(c, axis, rng.uniform(0.15, 0.5) * size, rng.uniform(0.3, 1.2) * size);
    case 2:
      return sphere(c, rng.uniform(0.2, 0.6) * size);
    case 3:
      return cone(c, axis, rng.uniform(0.2, 0.6) * size, rng.uniform(0.3, 1) * size);
    case 4: {
      const double big = rng.uniform(0.3, 0.6) * size;
      return torus(c, axis, big, rng.uniform(0.2, 0.6) * big);
    }
    default: {
      const Vector3 x = perpendicular_to(axis);
      const double a = rng.uniform(0.4, 1) * size;
      const double b = rng.uniform(0.4, 1) * size;
      return l_profile(c, x, core::cross(axis, x), a, b, rng.uniform(0.1, 0.35) * std::min(a, b),
                       rng.uniform(0.2, 0.8) * size);
    }
  }
}

}  // namespace detail

// The next pair of `rng`: with `all`, every kind of primitive in general
// position and spheres crossing; otherwise the robust kinds (spheres, cones
// and tori only nested in a box) and spheres inside one another or apart.
inline PrimitivePair random_pair(core::SplitMix64& rng, bool all) {
  using namespace detail;
  using core::kPi;
  const double size = rng.uniform(2, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  switch (rng.below(7)) {
    case 0:
    case 1: {
      Primitive a = random_primitive(rng, o, size, !all);
      Primitive b = random_primitive(rng, o, size, !all);
      return {"general", a, b, std::nullopt};
    }
    case 2: {
      const auto corner = [&] {
        return Point3{std::round(rng.uniform(0, 4)) * size / 4, std::round(rng.uniform(0, 4)) * size / 4,
                      std::round(rng.uniform(0, 4)) * size / 4};
      };
      Point3 a0 = corner(), a1 = corner(), b0 = corner(), b1 = corner();
      for (std::size_t k = 0; k < 3; ++k) {
        if (a0[k] > a1[k]) std::swap(a0[k], a1[k]);
        if (a0[k] == a1[k]) a1[k] += size / 4;
        if (b0[k] > b1[k]) std::swap(b0[k], b1[k]);
        if (b0[k] == b1[k]) b1[k] += size / 4;
      }
      const double v = overlap(a0.x, a1.x, b0.x, b1.x) * overlap(a0.y, a1.y, b0.y, b1.y) *
                       overlap(a0.z, a1.z, b0.z, b1.z);
      return {"grid boxes", box(a0, a1), box(b0, b1), v};
    }
    case 3: {
      const Vector3 axis = rng.direction();
      const double r1 = rng.uniform(0.2, 0.5) * size;
      const double r2 = rng.below(2) == 0 ? r1 : rng.uniform(0.2, 0.5) * size;
      const double h1 = rng.uniform(0.3, 1) * size;
      const double h2 = rng.uniform(0.3, 1) * size;
      const double s2 = rng.uniform(-1, 1) * size;
      const double v = kPi * std::min(r1, r2) * std::min(r1, r2) * overlap(0, h1, s2, s2 + h2);
      return {"coaxial cylinders", cylinder(o, axis, r1, h1), cylinder(o + axis * s2, axis, r2, h2), v};
    }
    case 4: {
      const double side = 3 * size;
      const Primitive outer = box(o, o + Vector3{side, side, side});
      const Primitive inner = random_primitive(rng, o + Vector3{side, side, side} * 0.5, 0.3 * size);
      const double v = volume(inner);
      if (rng.below(2) == 0) return {"nested", outer, inner, v};
      return {"nested", inner, outer, v};
    }
    case 5: {
      const Vector3 d{size, size, size * 0.5};
      const Primitive base = box(o, o + d);
      const double r = rng.uniform(0.1, 0.3) * size;
      const double sink = rng.below(2) == 0 ? 0.0 : rng.uniform(0.001, 0.2) * d.z;
      const Point3 p = o + Vector3{rng.uniform(r, d.x - r), rng.uniform(r, d.y - r), d.z - sink};
      const double h = rng.uniform(0.2, 1) * size;
      return {"standing cylinder", base, cylinder(p, {0, 0, 1}, r, h), kPi * r * r * sink};
    }
    default: {
      const double r1 = rng.uniform(0.3, 1) * size;
      const double r2 = rng.uniform(0.3, 1) * size;
      const double apart = rng.uniform(1.05, 1.5) * (r1 + r2);
      const double inside = rng.uniform(0, 0.95) * std::abs(r1 - r2);
      const double dist = all ? rng.uniform(0, 1.5) * (r1 + r2) : (rng.below(2) == 0 ? apart : inside);
      const Vector3 dir = rng.direction();
      double v = 0.0;
      if (dist <= std::abs(r1 - r2)) {
        v = 4.0 / 3.0 * kPi * std::pow(std::min(r1, r2), 3);
      } else if (dist < r1 + r2) {
        v = kPi * std::pow(r1 + r2 - dist, 2) *
            (dist * dist + 2 * dist * (r1 + r2) - 3 * (r1 - r2) * (r1 - r2)) / (12 * dist);
      }
      return {"spheres", sphere(o, r1), sphere(o + dir * dist, r2), v};
    }
  }
}

// The pair of `seed` with every kind of primitive in general position.
inline PrimitivePair random_pair(std::uint64_t seed) {
  core::SplitMix64 rng(seed);
  return random_pair(rng, true);
}

// The first seed and the number of the test's pairs in general position.
inline constexpr std::uint64_t kFirstSeed = 5001;
inline constexpr std::uint64_t kPairs = 64;

}  // namespace lv::boolean::bench
