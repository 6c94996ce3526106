#pragma once
// The kernel's solids of the random pairs' plain descriptions
// (random_pairs.hpp), made as the Boolean differential test makes them, for
// the benchmarks that run the pairs' Booleans or export their results.

#include <expected>
#include <stdexcept>

#include "kernel/api/body_handle.hpp"
#include "kernel/boolean/bench/random_pairs.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::boolean::bench {

inline api::BodyHandle must(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return std::move(*body);
}

inline sections::PlaneFrame profile_frame(core::Point3 o, core::Vector3 x, core::Vector3 y) {
  return {o, x, y, core::cross(x, y)};
}

// The solid of a description, made as the differential test makes it.
inline api::BodyHandle make(const Primitive& d) {
  namespace profile = sections::profile;
  switch (d.kind) {
    case PrimitiveKind::Box:
      return must(modeling::make_box(d.p, d.q));
    case PrimitiveKind::Cylinder:
      return must(modeling::make_cylinder(d.p, d.axis, d.r, d.h));
    case PrimitiveKind::Sphere:
      return must(modeling::make_sphere(d.p, d.r));
    case PrimitiveKind::Cone: {
      const auto x = perpendicular_to(d.axis);
      const auto face = must(modeling::face_from_profile(
          profile_frame(d.p, x, d.axis),
          profile::Segments{{0, 0}, {profile::Line{{d.r, 0}}, profile::Line{{0, d.h}}}}, {}));
      return must(modeling::revolve(face, d.p, d.axis, 360));
    }
    case PrimitiveKind::Torus: {
      const auto x = perpendicular_to(d.axis);
      const auto face =
          must(modeling::face_from_profile(profile_frame(d.p, x, d.axis), profile::Circle{{d.big, 0}, d.r}, {}));
      return must(modeling::revolve(face, d.p, d.axis, 360));
    }
    case PrimitiveKind::LProfile: {
      const auto f = profile_frame(d.p, d.x, d.y);
      const auto face = must(modeling::face_from_profile(
          f,
          profile::Segments{{0, 0},
                            {profile::Line{{d.a, 0}}, profile::Line{{d.a, d.w}}, profile::Line{{d.w, d.w}},
                             profile::Line{{d.w, d.b}}, profile::Line{{0, d.b}}}},
          {}));
      return must(modeling::extrude(face, f.normal * d.h));
    }
  }
  throw std::runtime_error("unknown primitive");
}

}  // namespace lv::boolean::bench
