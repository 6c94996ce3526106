#pragma once
// Seeded random pairs of primitives for timing Booleans against another
// kernel: each operand is a plain description (kind, placement, sizes), so
// that this kernel and a comparison program outside the build make the same
// solids from it. The draws are those of the Boolean differential test's
// pairs in general position (boxes, cylinders, spheres, cones, tori and
// extruded L profiles placed at random, grid-aligned boxes, coaxial
// cylinders, a primitive nested in a box, a cylinder standing on a box, two
// balls), in the same order, so a seed names the same configuration there.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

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
  Point3 p, q;
  Vector3 axis, x, y;
  double r = 0, h = 0, big = 0, a = 0, b = 0, w = 0;
};

struct PrimitivePair {
  std::string kind;
  Primitive first;
  Primitive second;
};

// A unit vector at right angles to `a`.
inline Vector3 perpendicular_to(Vector3 a) {
  const Vector3 helper = std::abs(a.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  return core::normalize(core::cross(a, helper));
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

inline Primitive random_primitive(core::SplitMix64& rng, Point3 near, double size) {
  const Point3 c = near + rng.direction() * rng.uniform(0, size);
  const Vector3 axis = rng.direction();
  switch (rng.below(6)) {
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

// The pair of `seed`.
inline PrimitivePair random_pair(std::uint64_t seed) {
  using namespace detail;
  core::SplitMix64 rng(seed);
  const double size = rng.uniform(2, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  switch (rng.below(7)) {
    case 0:
    case 1: {
      Primitive a = random_primitive(rng, o, size);
      Primitive b = random_primitive(rng, o, size);
      return {"general", a, b};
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
      return {"grid boxes", box(a0, a1), box(b0, b1)};
    }
    case 3: {
      const Vector3 axis = rng.direction();
      const double r1 = rng.uniform(0.2, 0.5) * size;
      const double r2 = rng.below(2) == 0 ? r1 : rng.uniform(0.2, 0.5) * size;
      const double h1 = rng.uniform(0.3, 1) * size;
      const double h2 = rng.uniform(0.3, 1) * size;
      const double s2 = rng.uniform(-1, 1) * size;
      return {"coaxial cylinders", cylinder(o, axis, r1, h1), cylinder(o + axis * s2, axis, r2, h2)};
    }
    case 4: {
      const double side = 3 * size;
      const Primitive outer = box(o, o + Vector3{side, side, side});
      const Primitive inner = random_primitive(rng, o + Vector3{side, side, side} * 0.5, 0.3 * size);
      if (rng.below(2) == 0) return {"nested", outer, inner};
      return {"nested", inner, outer};
    }
    case 5: {
      const Vector3 d{size, size, size * 0.5};
      const Primitive base = box(o, o + d);
      const double r = rng.uniform(0.1, 0.3) * size;
      const double sink = rng.below(2) == 0 ? 0.0 : rng.uniform(0.001, 0.2) * d.z;
      const Point3 p = o + Vector3{rng.uniform(r, d.x - r), rng.uniform(r, d.y - r), d.z - sink};
      const double h = rng.uniform(0.2, 1) * size;
      return {"standing cylinder", base, cylinder(p, {0, 0, 1}, r, h)};
    }
    default: {
      const double r1 = rng.uniform(0.3, 1) * size;
      const double r2 = rng.uniform(0.3, 1) * size;
      (void)rng.uniform(1.05, 1.5);        // the apart distance of the test's other families
      (void)rng.uniform(0, 0.95);          // and its inside distance: drawn, not used here
      const double dist = rng.uniform(0, 1.5) * (r1 + r2);
      const Vector3 dir = rng.direction();
      return {"spheres", sphere(o, r1), sphere(o + dir * dist, r2)};
    }
  }
}

// The first seed and the number of the test's pairs in general position.
inline constexpr std::uint64_t kFirstSeed = 5001;
inline constexpr std::uint64_t kPairs = 64;

}  // namespace lv::boolean::bench
