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

// A feature of the given kind.
inline Feature feature(std::string id, FeatureKind kind, bool suppressed = false) {
  return Feature{.id = std::move(id), .suppressed = suppressed, .kind = std::move(kind)};
}

// A rectangle region u0..u1 x v0..v1 as a closed path of four lines.
inline ProfileRegion rect_region(double u0, double v0, double u1, double v1) {
  return ProfileRegion{{}, PathLoop{{u0, v0}, {LineTo{{u1, v0}}, LineTo{{u1, v1}}, LineTo{{u0, v1}}, LineTo{{u0, v0}}}}};
}
inline ProfileRegion circle_region(double u, double v, double r) { return ProfileRegion{{}, CircleLoop{{u, v}, r}}; }

// A solved sketch's profiles on a frame (the XY plane by default).
inline std::shared_ptr<const SketchProfiles> sketch_profiles(std::vector<ProfileRegion> regions,
                                                             PlaneFrame frame = base_plane_frame(BasePlane::XY)) {
  auto s = std::make_shared<SketchProfiles>();
  s->regions = std::move(regions);
  s->frame = frame;
  return s;
}

}  // namespace lv::part::testing
