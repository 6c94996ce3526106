#pragma once
// Random Boolean cases of the STEP differential test, also built by the
// export benchmark: two operands near one point (boxes turned at random and
// cylinders; with `all` cones, spheres and tori too) and an operation, all
// drawn from one seed.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/split_mix.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::interface::random_cases {

using api::BodyHandle;
using boolean::BooleanOp;
using core::Point3;
using core::Vector3;
namespace profile = sections::profile;

using Random = core::SplitMix64;

inline BodyHandle value(std::expected<BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

using boolean::bench::random_turn;
using boolean::bench::turn_about;

inline BodyHandle turned_profile(const Modeler& modeler, Point3 at, const sections::ProfilePath& path) {
  const sections::PlaneFrame xz{at, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  return value(modeler.revolve(value(modeler.face_from_profile(xz, path, {})), at, {0, 0, 1}, 360));
}

struct Operand {
  std::string text;
  BodyHandle body;
};

// Boxes and cylinders; with `all` cones, spheres and tori too.
inline Operand random_operand(const Modeler& modeler, Random& rng, Point3 near, double size, bool all) {
  const Point3 c = near + rng.direction() * rng.uniform(0, 0.5 * size);
  constexpr std::size_t kPlain[] = {0, 1};
  const std::size_t pick = rng.below(all ? 5 : 2);
  switch (all ? pick : kPlain[pick]) {
    case 0: {
      const Vector3 d{rng.uniform(0.4, 1) * size, rng.uniform(0.4, 1) * size, rng.uniform(0.4, 1) * size};
      return {fmt::format("box {} x {} x {}", d.x, d.y, d.z),
              value(modeling::transform_body(value(modeler.make_box(c - d * 0.5, c + d * 0.5)), random_turn(rng, c)))};
    }
    case 1: {
      const double r = rng.uniform(0.1, 0.4) * size;
      const double h = rng.uniform(0.5, 1.5) * size;
      return {fmt::format("cylinder r {} h {}", r, h),
              value(modeler.make_cylinder(c - rng.direction() * (0.5 * h), rng.direction(), r, h))};
    }
    case 2: {
      const double r = rng.uniform(0.2, 0.5) * size;
      const double h = rng.uniform(0.4, 1) * size;
      return {fmt::format("cone r {} h {}", r, h),
              value(modeling::transform_body(
                  turned_profile(modeler, c, profile::Segments{{0, 0}, {profile::Line{{r, 0}}, profile::Line{{0, h}}}}),
                  random_turn(rng, c)))};
    }
    case 3: {
      const double r = rng.uniform(0.2, 0.5) * size;
      return {fmt::format("sphere r {}", r), value(modeler.make_sphere(c, r))};
    }
    default: {
      const double big = rng.uniform(0.3, 0.5) * size;
      const double small = rng.uniform(0.2, 0.5) * big;
      return {fmt::format("torus R {} r {}", big, small),
              value(modeling::transform_body(turned_profile(modeler, c, profile::Circle{{big, 0}, small}), random_turn(rng, c)))};
    }
  }
}

// A seed's operands, operation and size.
struct Case {
  Operand a;
  Operand b;
  BooleanOp op = BooleanOp::Union;
  double size = 0.0;
};

// The operand made s times as large about the origin.
inline Operand scaled(Operand o, double s) {
  o.text += fmt::format(", scaled by {}", s);
  o.body = value(modeling::transform_body(o.body, core::Matrix4::from_scale(s)));
  return o;
}

// A seed's case; made `scale` times as large about the origin where asked,
// its size with it. The same random numbers draw it at every scale, so
// that a file read off at one size and right at another names one seed.
inline Case case_of(const Modeler& modeler, std::uint64_t seed, bool all, double scale = 1.0) {
  Random rng(seed);
  const double size = rng.uniform(4, 20);
  const Point3 o{rng.uniform(-10, 10), rng.uniform(-10, 10), rng.uniform(-10, 10)};
  Operand a = random_operand(modeler, rng, o, size, all);
  Operand b = random_operand(modeler, rng, o, size, all);
  const BooleanOp ops[] = {BooleanOp::Union, BooleanOp::Cut, BooleanOp::Intersect};
  const BooleanOp op = ops[rng.below(3)];
  if (scale == 1.0) return {std::move(a), std::move(b), op, size};
  return {scaled(std::move(a), scale), scaled(std::move(b), scale), op, size * scale};
}

}  // namespace lv::interface::random_cases
