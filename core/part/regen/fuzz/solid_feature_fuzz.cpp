// Solid features from arbitrary text: a feature object read by the part
// reader is turned into tool bodies and applied to a small fixed part (a
// 40 x 40 x 10 plate, a sketch with a rectangle and a circle, a second
// sketch above it, a guide sketch and a plane feature). Any input gives an
// error text or bodies, never a crash, a hang or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/solid_features.hpp"
#include "core/part/regen/tool_application.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::part;

std::shared_ptr<const SketchProfiles> sketch(std::vector<ProfileRegion> regions, PlaneFrame frame,
                                             std::vector<SketchEntity> entities = {}) {
  auto s = std::make_shared<SketchProfiles>();
  s->regions = std::move(regions);
  s->frame = frame;
  s->entities = std::move(entities);
  return s;
}

ProfileRegion rect(double u0, double v0, double u1, double v1) {
  return ProfileRegion{{}, PathLoop{{u0, v0}, {LineTo{{u1, v0}}, LineTo{{u1, v1}}, LineTo{{u0, v1}}, LineTo{{u0, v0}}}}};
}

struct FixedPart {
  lv::interface::KernelObject kernel;
  PartDocument document;
  RegenEnv env;
  lv::api::BodyHandle plate;

  FixedPart() {
    document.features = {Feature{.id = "s1", .kind = Sketch{}}, Feature{.id = "s2", .kind = Sketch{}},
                         Feature{.id = "g1", .kind = Sketch{}},
                         Feature{.id = "p1", .kind = PlaneFeature{.base = BasePlane::XY}},
                         Feature{.id = "f", .kind = BoxFeature{}}};
    plate = kernel.make_box({-20, -20, 0}, {20, 20, 10}).value();
  }

  std::unique_ptr<RegenState> state() const {
    auto s = std::make_unique<RegenState>(kernel, document, env, ParameterScope{.values = {{"w", 4.0}}});
    s->bodies.push_back(RegenBody{"b0", "Body 1", plate});
    s->body_counter = 1;
    s->feature_index = 4;
    PlaneFrame xy = base_plane_frame(BasePlane::XY);
    s->sketch_profiles["s1"] = sketch({rect(-5, -5, 5, 5), ProfileRegion{{}, CircleLoop{{12, 12}, 2}}}, xy);
    PlaneFrame up = xy;
    up.origin.z = 20;
    s->sketch_profiles["s2"] = sketch({rect(-3, -3, 3, 3)}, up);
    s->sketch_profiles["g1"] = sketch({}, base_plane_frame(BasePlane::XZ),
                                      {LineEntity{.id = "l1", .start = {-5, 0}, .end = {-5, 20}}});
    s->plane_frames["p1"] = xy;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FixedPart part;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto kind = read_feature_kind(*value);
  if (!kind) return 0;
  auto state = part.state();
  const Feature feature{.id = "f", .kind = std::move(*kind)};
  auto tools = regen_solid_feature(*state, feature, kIdentityTransform);
  if (!tools) return 0;
  (void)apply_tool_bodies(*state, std::move(*tools));
  return 0;
}
