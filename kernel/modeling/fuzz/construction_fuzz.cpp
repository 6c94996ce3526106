// Builds profiles, primitives and transforms from the fuzz input and runs
// the construction operations on them. Every outcome must be a body or a
// KernelError, never a crash or a hang, and every body must have finite
// vertex points. A kernel fault reported as "kernel crashed" is not accepted
// either: the operations check their inputs before they build.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/modeling/combine.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"
#include "kernel/topology/body.hpp"

namespace {

using lv::core::Point2;
using lv::core::Point3;
using lv::core::Vector3;
using lv::geometry::fuzz::FuzzBytes;
namespace modeling = lv::modeling;

constexpr std::size_t kMaxSegments = 12;
constexpr std::size_t kMaxHoles = 2;

// Mostly small values on a quarter grid, so that many inputs make valid
// shapes; one byte in eight takes the next eight raw (NaN, infinities,
// huge and tiny values).
double value(FuzzBytes& in) {
  const std::uint8_t b = in.byte();
  if (b % 8 == 7) return in.raw_double();
  return static_cast<double>(b / 8) * 0.25 - 4.0;
}

Point2 point2(FuzzBytes& in) { return {value(in), value(in)}; }
Point3 point3(FuzzBytes& in) { return {value(in), value(in), value(in)}; }
Vector3 vector3(FuzzBytes& in) { return {value(in), value(in), value(in)}; }

modeling::PlaneFrame frame(FuzzBytes& in) {
  switch (in.byte() % 4) {
    case 0: return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case 1: return {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case 2: return {point3(in), {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    default: return {point3(in), vector3(in), vector3(in), vector3(in)};
  }
}

modeling::ProfilePath path(FuzzBytes& in) {
  if (in.byte() % 4 == 0) return modeling::profile::Circle{point2(in), value(in)};
  modeling::profile::Segments s{point2(in), {}};
  const std::size_t n = in.byte() % (kMaxSegments + 1);
  for (std::size_t i = 0; i < n; ++i) {
    switch (in.byte() % 3) {
      case 0: s.segments.push_back(modeling::profile::Line{point2(in)}); break;
      case 1: s.segments.push_back(modeling::profile::Arc{point2(in), point2(in)}); break;
      default: s.segments.push_back(modeling::profile::Cubic{point2(in), point2(in), point2(in)}); break;
    }
  }
  return s;
}

lv::core::Matrix4 matrix(FuzzBytes& in) {
  lv::core::Matrix4 m = lv::core::Matrix4::identity();
  const std::uint8_t mask = in.byte();
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (mask & (1u << ((4 * j + i) % 8))) m.col(j)[i] = value(in);
    }
  }
  return m;
}

void check_points(const std::vector<lv::topology::Face>& faces) {
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        if (!lv::core::all_finite(e.vertices[0].point()) || !lv::core::all_finite(e.vertices[1].point())) std::abort();
      }
    }
  }
}

// A body must have finite points; an error must not be a crash.
void check(const std::expected<lv::api::BodyHandle, lv::api::KernelError>& r) {
  if (!r) {
    if (r.error().kind == lv::api::KernelErrorKind::KernelCrashed) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      std::abort();
    }
    return;
  }
  if (const auto* s = r->as<lv::topology::SolidBody>()) {
    for (const auto& shell : s->solid.boundaries) check_points(shell.faces);
  } else if (const auto* f = r->as<lv::topology::FaceBody>()) {
    check_points({f->face});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  switch (in.byte() % 6) {
    case 0: {
      const modeling::PlaneFrame plane = frame(in);
      const modeling::ProfilePath outer = path(in);
      std::vector<modeling::ProfilePath> holes;
      const std::size_t h = in.byte() % (kMaxHoles + 1);
      for (std::size_t i = 0; i < h; ++i) holes.push_back(path(in));
      const auto face = modeling::face_from_profile(plane, outer, holes);
      check(face);
      if (!face) return 0;
      switch (in.byte() % 3) {
        case 0: check(modeling::extrude(*face, vector3(in))); break;
        case 1: check(modeling::revolve(*face, point3(in), vector3(in), value(in) * 45.0)); break;
        default: check(modeling::transform_body(*face, matrix(in))); break;
      }
      break;
    }
    case 1: check(modeling::make_box(point3(in), point3(in))); break;
    case 2: check(modeling::make_cylinder(point3(in), vector3(in), value(in), value(in))); break;
    case 3: check(modeling::make_sphere(point3(in), value(in))); break;
    case 4: {
      const auto box = modeling::make_box(point3(in), point3(in));
      if (box) check(modeling::transform_body(*box, matrix(in)));
      break;
    }
    default: {
      std::vector<lv::api::BodyHandle> bodies;
      for (int i = 0; i < 2; ++i) {
        if (auto b = modeling::make_box(point3(in), point3(in))) bodies.push_back(*b);
      }
      if (const auto combined = modeling::combine_bodies(bodies)) check(*combined);
      break;
    }
  }
  return 0;
}
