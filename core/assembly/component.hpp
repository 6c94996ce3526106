#pragma once
// Components: one model placed in an assembly, with where it comes from
// (its source), its rigid placement, whether the solver may move it,
// whether it takes part at all, and an optional colour and material. Read
// from assembly text and from JSON values by the same rules; written in the
// pretty layout of assembly files.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/assembly/heap_box.hpp"
#include "core/assembly/record_text.hpp"
#include "core/part/document.hpp"
#include "core/part/values/material.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly {

// A part file, a saved assembly (a rigid sub-assembly) or a STEP file,
// chosen by the file's extension when it is loaded; a relative path is taken
// relative to the folder of the saved assembly file.
struct PathSource {
  std::string path{};
  friend bool operator==(const PathSource&, const PathSource&) = default;
};
// A part model stored inside the assembly.
struct PartSource {
  HeapBox<part::PartDocument> document{};
  friend bool operator==(const PartSource&, const PartSource&) = default;
};
// A STEP file imported as the component's model.
struct StepSource {
  std::string path{};
  friend bool operator==(const StepSource&, const StepSource&) = default;
};
// An open model; only the add and update component operations take it, and
// replace it before the component is stored.
struct ModelSource {
  std::string model_id{};
  friend bool operator==(const ModelSource&, const ModelSource&) = default;
};

// Alternatives in their defined order: path, part, step, model.
using ComponentSource = std::variant<PathSource, PartSource, StepSource, ModelSource>;
inline constexpr std::array<std::string_view, 4> kSourceKindWords{"path", "part", "step", "model"};

struct Transform {
  std::array<double, 3> position{};                  // mm
  std::optional<std::array<double, 3>> rotation{};   // degrees about the world X, then Y, then Z
  std::optional<std::array<double, 4>> quaternion{};  // [x, y, z, w]
  friend bool operator==(const Transform&, const Transform&) = default;
};

struct Component {
  std::string id{};  // empty until the document check gives it one
  std::optional<std::string> name{};
  ComponentSource source{};
  Transform transform{};
  bool fixed = false;
  bool suppressed = false;
  std::optional<std::string> color{};  // "#rrggbb", stored as given
  HeapOptional<part::MaterialSpec> material{};
  friend bool operator==(const Component&, const Component&) = default;
};

// A rigid placement: a point p of the component's model lands at
// rotation * p + translation.
struct Placement {
  core::Matrix3 rotation = core::Matrix3::identity();
  core::Vector3 translation{};
  friend bool operator==(const Placement&, const Placement&) = default;
};

// ---- Reading ------------------------------------------------------------------

// An object of exactly one member naming the kind. From text: a bare kind
// name "invalid type: unit variant, expected newtype variant", any other
// value or a second member "expected value". From a value: "invalid value:
// map, expected map with a single key" for no or several members, "invalid
// type: {}, expected string or map" for other values.
Read<ComponentSource> read_component_source(json::TextReader& r);
Read<ComponentSource> component_source_from_value(const json::JsonValue& v);

// Object or array of `position`, `rotation`, `quaternion`.
Read<Transform> read_transform(json::TextReader& r);
Read<Transform> transform_from_value(const json::JsonValue& v);

// One component: an object, or an array of at most 8 members in declaration
// order that reaches `source`.
Read<Component> read_component(json::TextReader& r);
Read<Component> component_from_value(const json::JsonValue& v);
// The `components` member: a JSON array of components.
Read<std::vector<Component>> read_component_list(json::TextReader& r);
Read<std::vector<Component>> component_list_from_value(const json::JsonValue& v);

// ---- Placement ----------------------------------------------------------------

// The placement a transform stands for, or one of the texts
// "transform.position must be finite numbers", "give transform.rotation or
// transform.quaternion, not both", "transform.quaternion must be a non-zero
// [x, y, z, w]", "transform.rotation must be finite numbers".
std::expected<Placement, std::string> placement_from_transform(const Transform& transform);
core::Point3 place_point(const Placement& placement, core::Point3 p);

// ---- Writing ------------------------------------------------------------------

// Whether the transform leaves the model where it is: every position
// coordinate exactly 0, no rotation angle other than 0, no quaternion
// vector part other than 0 (its w is not looked at).
bool is_identity_transform(const Transform& transform);

// `id`, `name` when set, `source`, `transform` unless the identity,
// `fixed` and `suppressed` only when true, `color` and `material` when set.
// An embedded part is written as part files write their pretty text.
// `stored_path`, when given, is written for a `path` or `step` source in
// place of its own text (the path made relative on save).
void write_component_text(json::JsonWriter& w, const Component& component,
                          const std::string* stored_path = nullptr, bool compact = false);

}  // namespace lv::assembly
