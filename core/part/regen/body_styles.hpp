#pragma once
// How each regenerated body looks and what it is made of: its material (its
// body style's, else the part's), its resolved appearance (defaults, then the
// material's appearance, the part's and the body style's) and the
// appearances of faces picked by face selectors. Problems never fail the
// regeneration: each leaves one warning text.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/part/values/appearance.hpp"
#include "core/part/values/face_selection.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/styles.hpp"

namespace lv::part {

struct ResolvedAppearance {
  std::string color = "#c3ccd6";
  double metalness = 0.15;
  double roughness = 0.55;
  double clearcoat = 0.0;
  double clearcoat_roughness = 0.1;
  double opacity = 1.0;
  double anisotropy = 0.0;
  std::optional<Finish> finish;
  std::optional<std::string> name;
  friend bool operator==(const ResolvedAppearance&, const ResolvedAppearance&) = default;
};

// Lays `a` over `w`: the finish preset, the colour (a refused colour leaves
// w's), the finite numbers clamped to [0, 1], then a non-blank trimmed name.
void apply_appearance(ResolvedAppearance& w, const Appearance& a);

// Component: the material an assembly component sets on its bodies.
enum class MaterialSource { Part, Body, Component };

struct BodyMaterial {
  std::string id;
  std::string name;
  double density = 0.0;  // g/cm3
  bool custom = false;
  MaterialSource source = MaterialSource::Part;
  friend bool operator==(const BodyMaterial&, const BodyMaterial&) = default;
};

struct FaceAppearance {
  std::vector<std::uint32_t> faces;
  ResolvedAppearance appearance;
  friend bool operator==(const FaceAppearance&, const FaceAppearance&) = default;
};

struct ResolvedBodyStyle {
  std::string body_id;
  std::optional<BodyMaterial> material;
  std::optional<ResolvedAppearance> appearance;  // only when something applied to it
  std::vector<FaceAppearance> face_appearances;  // in face-style order
  friend bool operator==(const ResolvedBodyStyle&, const ResolvedBodyStyle&) = default;
};

// What face styles need of the kernel for the body at an index of the body
// list: its faces and box (failures carry the kernel error's message), and
// its classification (nothing when the kernel cannot classify or fails).
struct BodyFaceQueries {
  std::function<std::expected<std::vector<SelectorFace>, std::string>(std::size_t body)> faces;
  std::function<std::expected<SelectorBox, std::string>(std::size_t body)> box;
  std::function<std::optional<std::vector<SelectorFaceClass>>(std::size_t body)> classes;
};

struct BodyStylesResult {
  std::vector<ResolvedBodyStyle> styles;  // body order
  std::vector<std::string> warnings;      // in the order they arose
};

// Resolves every body's style; never fails.
BodyStylesResult apply_body_styles(const BodyFaceQueries& kernel, const std::optional<MaterialSpec>& part_material,
                                   const std::optional<Appearance>& part_appearance, const BodyStyles& body_styles,
                                   std::span<const std::string> body_ids, const ParameterScope& scope);

}  // namespace lv::part
