#pragma once
// A regeneration state over the kernel object with bodies made directly,
// for the tests of single feature rebuilds.

#include <string>

#include <gtest/gtest.h>

#include "core/part/regen/regen_state.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part::testing {

struct SolidFixture {
  interface::KernelObject kernel;
  PartDocument document = empty_part_document("part");
  RegenEnv env;
  RegenState state;

  explicit SolidFixture(ParameterScope scope = {}) : state(kernel, document, env, std::move(scope)) {}

  void add(const std::expected<api::BodyHandle, api::KernelError>& body) {
    ASSERT_TRUE(body.has_value()) << body.error().message;
    const auto n = state.bodies.size();
    state.bodies.push_back({"b" + std::to_string(n), "Body " + std::to_string(n + 1), *body});
  }
  void add_box(core::Point3 min, core::Point3 max) { add(kernel.make_box(min, max)); }
  // A box minus a vertical cylinder through it.
  void add_holed_plate(core::Point3 min, core::Point3 max, double cx, double cy, double radius) {
    auto box = kernel.make_box(min, max);
    auto bore = kernel.make_cylinder({cx, cy, min.z - 1}, {0, 0, 1}, radius, max.z - min.z + 2);
    ASSERT_TRUE(box && bore);
    add(kernel.boolean(*box, *bore, boolean::BooleanOp::Cut));
  }

  double volume(std::size_t i = 0) const {
    const auto m = kernel.body_mass_properties(state.bodies.at(i).handle);
    EXPECT_TRUE(m.has_value());
    return m ? m->volume : 0.0;
  }
  // The body is a valid closed solid.
  void expect_valid(std::size_t i = 0) const {
    const auto v = kernel.check_validity(state.bodies.at(i).handle);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->valid) << v->problem.value_or("");
  }
};

// A feature record read from its JSON text.
template <class T, class Reader>
T read_record(Reader reader, std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto r = reader(v ? *v : json::JsonValue());
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : T{};
}

}  // namespace lv::part::testing
