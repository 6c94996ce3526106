// Bodies made 100,000 times as large by a transform (their surfaces'
// entities at their own size under it): every public call a user reaches
// on them answers, or refuses with a clear text, never with a crash of the
// kernel. The operations' tolerances are shares of the model, and a share
// of a body that large taken as a fixed length in its units asks the
// entities' divisions for less than the finest they take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::interface {
namespace {

const KernelObject kLargeKernel;
const Modeler& kLarge = kLargeKernel.modeler();

constexpr double kScale = 1e5;

api::BodyHandle made_large(std::expected<api::BodyHandle, api::KernelError> body) {
  EXPECT_TRUE(body) << body.error().message;
  auto large = kLarge.transform_body(body.value(), core::Matrix4::from_scale(kScale));
  EXPECT_TRUE(large) << large.error().message;
  return large.value();
}

// The error text of a call, empty where it answered.
template <class T>
std::string refusal_of(const std::expected<T, api::KernelError>& r) {
  return r ? std::string{} : r.error().message;
}

TEST(LargeBodies, EveryCallAnswersOrRefusesClearly) {
  const double r = 2.0;
  const double h = 3.0;
  const struct {
    const char* name;
    api::BodyHandle body;
    double volume;  // at its own size
  } bodies[] = {
      {"ball", made_large(kLarge.make_sphere({1, 2, 3}, r)), 4.0 / 3.0 * core::kPi * r * r * r},
      {"cylinder", made_large(kLarge.make_cylinder({1, 2, 3}, {0, 0, 1}, r, h)), core::kPi * r * r * h},
      {"half ball", made_large(kLarge.boolean(kLarge.make_sphere({0, 0, 0}, r).value(),
                                              kLarge.make_box({-3, -3, 0}, {3, 3, 3}).value(),
                                              boolean::BooleanOp::Cut)),
       2.0 / 3.0 * core::kPi * r * r * r},
  };
  const double cube = kScale * kScale * kScale;
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.name);
    const auto mass = kLarge.body_mass_properties(b.body);
    ASSERT_TRUE(mass) << mass.error().message;
    EXPECT_NEAR(mass->volume, b.volume * cube, 1e-6 * b.volume * cube);
    const auto validity = kLarge.check_validity(b.body);
    ASSERT_TRUE(validity) << validity.error().message;
    EXPECT_TRUE(validity->valid) << validity->problem.value_or("");
    const auto edges = kLarge.list_edges(b.body);
    ASSERT_TRUE(edges) << edges.error().message;
    // The edges of one circle (a rim may come in pieces), else the first.
    std::vector<std::uint32_t> first_edge;
    for (const auto& e : *edges) {
      const auto& first_circle = std::find_if(edges->begin(), edges->end(), [](const auto& x) { return x.centre.has_value(); });
      if (first_circle != edges->end() && e.centre && core::distance(*e.centre, *first_circle->centre) < 1e-9 * kScale) {
        first_edge.push_back(e.edge_id);
      }
    }
    if (first_edge.empty() && !edges->empty()) first_edge.push_back(edges->front().edge_id);
    const struct {
      const char* call;
      std::function<std::string()> error;
    } calls[] = {
        {"display mesh at 0.01", [&] { return refusal_of(kLarge.tessellate_body(b.body, 0.01)); }},
        {"display mesh at 0.001 of the size", [&] { return refusal_of(kLarge.tessellate_body(b.body, 0.001 * kScale)); }},
        {"STEP export", [&] { return refusal_of(kLarge.export_step(std::vector{b.body}, "large")); }},
        {"STL export", [&] { return refusal_of(kLarge.tessellate_bodies(std::vector{b.body}, "large")); }},
        {"bounding box", [&] { return refusal_of(kLarge.bounding_box(b.body)); }},
        {"piece count", [&] { return refusal_of(kLarge.piece_count(b.body)); }},
        {"measurement", [&] { return refusal_of(kLarge.body_measurements(b.body)); }},
        {"fillet of an edge",
         [&] { return refusal_of(kLarge.blend_edges(b.body, first_edge, false, 0.2 * kScale)); }},
        {"chamfer of an edge",
         [&] { return refusal_of(kLarge.blend_edges(b.body, first_edge, true, 0.2 * kScale)); }},
        {"union with its copy moved",
         [&] {
           const auto moved =
               kLarge.transform_body(b.body, core::Matrix4::from_translation({0.5 * kScale, 0.3 * kScale, 0.2 * kScale}));
           if (!moved) return moved.error().message;
           return refusal_of(kLarge.boolean(b.body, *moved, boolean::BooleanOp::Union));
         }},
    };
    for (const auto& c : calls) {
      SCOPED_TRACE(c.call);
      const std::string error = c.error();
      EXPECT_EQ(error.find("crash"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace lv::interface
