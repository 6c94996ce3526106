// The verdict on a newly made body against the solid's own exact verdict,
// on random Boolean results of boxes, cylinders, cones, spheres and tori
// (their faces on intersection curves are the ones whose volume sign meshes
// may settle) and on each result turned inside out: the same validity and
// the same problem text, whether meshes settled the sign or the exact
// integrals did.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "kernel/adapter/validity.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/topology/body.hpp"

namespace lv::interface {
namespace {

const KernelObject kVerdictKernel;
const Modeler& kVerdictModeler = kVerdictKernel.modeler();

api::BodyHandle verdict_operand(std::expected<api::BodyHandle, api::KernelError> body) {
  if (!body) throw std::runtime_error(body.error().message);
  return *body;
}

api::BodyHandle verdict_turned(core::Point3 at, const sections::ProfilePath& path) {
  const sections::PlaneFrame xz{at, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  return verdict_operand(
      kVerdictModeler.revolve(verdict_operand(kVerdictModeler.face_from_profile(xz, path, {})), at, {0, 0, 1}, 360));
}

TEST(NewBodyValidity, RandomBooleanResultsTakeTheSolidsOwnVerdict) {
  constexpr unsigned kFirstSeed = 1000;
  constexpr unsigned kSeeds = 40;
  std::size_t settled = 0;
  for (unsigned seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(-1.5, 1.5);
    std::uniform_real_distribution<double> size(2.0, 3.5);
    std::uniform_int_distribution<int> kind_of(0, 4);
    std::uniform_int_distribution<int> op_of(0, 2);
    const auto make = [&](int kind) {
      namespace profile = sections::profile;
      const core::Point3 c{place(random), place(random), place(random)};
      const double s = size(random);
      switch (kind) {
        case 0:
          return verdict_operand(
              kVerdictModeler.make_box({c.x - s / 2, c.y - s / 3, c.z - s / 4}, {c.x + s / 2, c.y + s / 3, c.z + s / 4}));
        case 1:
          return verdict_operand(kVerdictModeler.make_cylinder(
              c, core::normalize(core::Vector3{place(random), place(random), 2.0}), s / 2, s));
        case 2: return verdict_turned(c, profile::Segments{{0, 0}, {profile::Line{{s / 1.5, 0}}, profile::Line{{0, s}}}});
        case 3: return verdict_operand(kVerdictModeler.make_sphere(c, s / 1.5));
        default: return verdict_turned(c, profile::Circle{{s, 0}, s / 3});
      }
    };
    const int ka = kind_of(random);
    const int kb = kind_of(random);
    const boolean::BooleanOp ops[] = {boolean::BooleanOp::Union, boolean::BooleanOp::Cut, boolean::BooleanOp::Intersect};
    const boolean::BooleanOp op = ops[op_of(random)];
    const api::BodyHandle a = make(ka);
    const api::BodyHandle b = make(kb);
    const auto result = kVerdictModeler.boolean(a, b, op);
    // Refused and empty results have no solid to judge.
    if (!result) continue;
    const auto solid = topology::solid_of(*result);
    ASSERT_TRUE(solid);
    for (const bool inside_out : {false, true}) {
      SCOPED_TRACE(inside_out ? "inside out" : "as made");
      topology::Solid copy = **solid;
      for (topology::Shell& shell : copy.boundaries) {
        for (topology::Face& face : shell.faces) face.orientation = face.orientation != inside_out;
      }
      const adapter::ValidityReport own = adapter::check_solid_validity(copy);
      const auto body = api::BodyHandle::make<topology::SolidBody>(copy);
      EXPECT_EQ(adapter::check_new_body_validity(body), own);
      if (inside_out) {
        EXPECT_FALSE(own.valid);
      }
      if (own.valid && !meshing::known_body_volume(topology::solid_memo_of(body))) ++settled;
    }
  }
  // The meshes settle most results with a face on an intersection curve.
  EXPECT_GT(settled, kSeeds / 4);
}

}  // namespace
}  // namespace lv::interface
