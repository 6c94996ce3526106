// Primitives and profile features made at a ten-thousandth to a hundred
// thousand times the usual size: each is made and its exact volume and area
// match the closed form as at its own size. Sizes below the kernel's
// resolution are refused with a text that says so.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "kernel/adapter/mass_properties.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::modeling {
namespace {

using core::kPi;
using profile::Circle;
using profile::Line;
using profile::Segments;

// Profiles in the xz plane (2D (x, z)), turned about the z axis.
const PlaneFrame kScaledXZ{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

// One shape of the size test. All three functions take the same scale s: make builds the body with
// its lengths multiplied by s, volume has to grow with s cubed and area with s squared. A changed
// dimension in make needs both closed forms changed with it.
struct ScaledShape {
  const char* name;
  std::function<std::expected<api::BodyHandle, api::KernelError>(double)> make;
  std::function<double(double)> volume;
  std::function<double(double)> area;
};

// Turns a profile a full turn about the z axis. The axis passes through the frame's origin, so a
// profile's first coordinate is its distance from the axis. A failure to make the face is handed
// on unchanged, so the test reports it as it does one from the revolve.
std::expected<api::BodyHandle, api::KernelError> scaled_revolve(const ProfilePath& path) {
  auto face = face_from_profile(kScaledXZ, path, {});
  if (!face) return std::unexpected(std::move(face.error()));
  return revolve(*face, {0, 0, 0}, {0, 0, 1}, 360);
}

TEST(ScaledPrimitives, VolumeAndAreaAtEverySize) {
  // 1.21 is the radius 1.1 squared and 4 the height 2 squared; the cone's side then measures pi *
  // 1.1 * rt.
  const double rt = std::sqrt(1.21 + 4.0);  // the cone's slant over s
  // The factors are worked out at s = 1. The box is 1 by 2 by 3, so its area is 2 * (2 + 3 + 6) =
  // 22. The torus has ring radius 2 and tube radius 0.5, so its volume is 2 pi^2 * 2 * 0.25 and
  // its area 4 pi^2 * 2 * 0.5.
  const ScaledShape shapes[] = {
      {"box", [](double s) { return make_box({0.5 * s, -0.25 * s, 0.1 * s}, {1.5 * s, 1.75 * s, 3.1 * s}); },
       [](double s) { return 6.0 * s * s * s; }, [](double s) { return 22.0 * s * s; }},
      {"cylinder", [](double s) { return make_cylinder({0.2 * s, 0.1 * s, -0.3 * s}, {1, 2, 2}, 1.1 * s, 2.0 * s); },
       [](double s) { return kPi * 1.21 * 2.0 * s * s * s; },
       [](double s) { return (2.0 * kPi * 1.21 + 2.0 * kPi * 1.1 * 2.0) * s * s; }},
      {"sphere", [](double s) { return make_sphere({0.3 * s, -0.2 * s, 0.1 * s}, 1.1 * s); },
       [](double s) { return 4.0 / 3.0 * kPi * 1.331 * s * s * s; }, [](double s) { return 4.0 * kPi * 1.21 * s * s; }},
      {"extruded rectangle",
       [](double s) -> std::expected<api::BodyHandle, api::KernelError> {
         // This profile names its closing edge; the turned ones below leave theirs out.
         const ProfilePath rect =
             Segments{{0.0, 0.0}, {Line{{s, 0.0}}, Line{{s, 2.0 * s}}, Line{{0.0, 2.0 * s}}, Line{{0.0, 0.0}}}};
         auto face = face_from_profile(kScaledXZ, rect, {});
         if (!face) return std::unexpected(std::move(face.error()));
         // The frame's normal is -y, so the sweep goes along it, and the solid is 1 by 2 by 3
         // times s like the box.
         return extrude(*face, {0, -3.0 * s, 0});
       },
       [](double s) { return 6.0 * s * s * s; }, [](double s) { return 22.0 * s * s; }},
      {"cone (turned triangle)",
       [](double s) { return scaled_revolve(Segments{{0.0, 0.0}, {Line{{1.1 * s, 0.0}}, Line{{0.0, 2.0 * s}}}}); },
       [](double s) { return kPi * 1.21 * 2.0 / 3.0 * s * s * s; },
       [rt](double s) { return (kPi * 1.21 + kPi * 1.1 * rt) * s * s; }},
      {"tube with a fine bore (turned rectangle)",
       [](double s) {
         return scaled_revolve(Segments{{0.005 * s, 0.0}, {Line{{s, 0.0}}, Line{{s, s}}, Line{{0.005 * s, s}}}});
       },
       [](double s) { return kPi * (1.0 - 0.005 * 0.005) * s * s * s; },
       [](double s) { return (2.0 * kPi * (1.0 - 0.005 * 0.005) + 2.0 * kPi * 1.005) * s * s; }},
      {"tube with a hair bore (turned rectangle)",
       [](double s) {
         // The bore takes only 0.0005^2 = 2.5e-7 of the volume, still well above the 1e-9 allowed
         // below, so a bore that got filled in would be noticed. At s = 1e-4 its radius is 5e-8,
         // under the smallest length named in the refusals below, yet the tube has to be made.
         return scaled_revolve(Segments{{0.0005 * s, 0.0}, {Line{{s, 0.0}}, Line{{s, s}}, Line{{0.0005 * s, s}}}});
       },
       [](double s) { return kPi * (1.0 - 0.0005 * 0.0005) * s * s * s; },
       [](double s) { return (2.0 * kPi * (1.0 - 0.0005 * 0.0005) + 2.0 * kPi * 1.0005) * s * s; }},
      {"torus (turned circle)", [](double s) { return scaled_revolve(Circle{{2.0 * s, 0.5 * s}, 0.5 * s}); },
       [](double s) { return 2.0 * kPi * kPi * 2.0 * 0.25 * s * s * s; },
       [](double s) { return 4.0 * kPi * kPi * 2.0 * 0.5 * s * s; }},
  };
  // At 1e5 the box reaches 3.1e5, inside the upper limit of 1000000 mm; a new shape has to stay
  // inside it too.
  for (const double s : {1e-4, 1e-3, 1.0, 1e3, 1e5}) {
    for (const ScaledShape& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(s));
      const auto body = shape.make(s);
      // The check and the continue let the other shapes and sizes run after a failure, where an
      // ASSERT would end the test.
      EXPECT_TRUE(body.has_value()) << body.error().message;
      if (!body) continue;
      const auto props = adapter::body_mass_properties(*body);
      EXPECT_TRUE(props.has_value()) << props.error().message;
      if (!props) continue;
      // The tolerance is relative because the box's volume runs from 6e-12 to 6e15 over these
      // sizes, and no fixed tolerance would suit both ends.
      EXPECT_NEAR(props->volume, shape.volume(s), 1e-9 * shape.volume(s));
      EXPECT_NEAR(props->area, shape.area(s), 1e-9 * shape.area(s));
    }
  }
}

// Sizes the kernel cannot tell from its tolerance are refused as such, not
// with a text about the plane of a wire.
TEST(ScaledPrimitives, SizesBelowTheResolutionAreRefusedAsSuch) {
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> result;
    const char* text;
  };
  // The texts give a size without its sign, so the height -4e-7 reads 4e-7. The triangle measures
  // 4e-7 by 3e-7 and is reported by the larger extent.
  const Case cases[] = {
      {"cylinder radius", make_cylinder({0, 0, 0}, {0, 0, 1}, 5e-7, 1.0),
       "cylinder radius 5e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {"cylinder height", make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, -4e-7),
       "cylinder height 4e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {"sphere radius", make_sphere({0, 0, 0}, 2e-7),
       "sphere radius 2e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {"profile", face_from_profile(kScaledXZ, Segments{{0.0, 0.0}, {Line{{4e-7, 0.0}}, Line{{0.0, 3e-7}}}}, {}),
       "profile size 4e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().message, c.text);
  }
}

}  // namespace
}  // namespace lv::modeling
