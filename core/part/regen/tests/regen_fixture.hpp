#pragma once
// A regeneration state over a given kernel, for the feature-step tests.

#include <memory>
#include <string>
#include <vector>

#include "core/part/regen/regen_state.hpp"

namespace lv::part::testing {

struct RegenFixture {
  explicit RegenFixture(const interface::Modeler& modeler, ParameterScope parameters = {},
                        std::vector<Feature> features = {})
      : modeler(modeler) {
    document.features = std::move(features);
    state = std::make_unique<RegenState>(modeler, document, env, std::move(parameters));
  }
  // Appends a body the way a `new` tool does.
  void add_body(api::BodyHandle body) {
    const std::uint64_t n = state->body_counter++;
    state->bodies.push_back(RegenBody{"b" + std::to_string(n), "Body " + std::to_string(n + 1), std::move(body)});
  }
  double volume(std::size_t i) const { return modeler.body_mass_properties(state->bodies.at(i).handle)->volume; }

  const interface::Modeler& modeler;
  PartDocument document;
  RegenEnv env;
  std::unique_ptr<RegenState> state;
};

}  // namespace lv::part::testing
