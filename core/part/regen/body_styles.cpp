/*
 * Works out the material and look of each body by laying appearances over defaults, and adds
 * separate looks for faces chosen by selectors. One layering routine serves all levels: material,
 * then part, then body, then face, so a later layer replaces just what it sets. Face looks start
 * from the finished body look, so the body's layers must be done before its face styles are read.
 * Kernel, material and selector failures become warnings, and the work goes on with the next style
 * or body.
 */
#include "core/part/regen/body_styles.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lv::part {

namespace {

// Rows are indexed by the numeric value of Finish, so a change to the order of that enum needs the
// same change in the table.
struct FinishPreset {
  double roughness;
  double clearcoat;
  double clearcoat_roughness;
  double anisotropy;
};

// In Finish order: polished, brushed, satin, matte, glossy, textured.
constexpr FinishPreset kFinishPresets[] = {
    {0.06, 0.0, 0.1, 0.0}, {0.32, 0.0, 0.1, 0.7}, {0.45, 0.0, 0.1, 0.0},
    {0.85, 0.0, 0.1, 0.0}, {0.2, 1.0, 0.05, 0.0}, {0.75, 0.0, 0.1, 0.0},
};

// An unset, NaN or infinite value keeps the lower layer's number; 1.4 becomes 1.0.
void apply_number(double& out, const std::optional<double>& value) {
  if (value && std::isfinite(*value)) out = std::clamp(*value, 0.0, 1.0);
}

// The result is a view into the given text and must not outlive it.
std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void apply_appearance(ResolvedAppearance& w, const Appearance& a) {
  // The preset comes first so that the explicit numbers below win: matte with roughness 0.5 ends
  // at 0.5, not 0.85. It also overwrites the clearcoat and anisotropy of lower layers.
  if (a.finish) {
    const FinishPreset& p = kFinishPresets[static_cast<std::size_t>(*a.finish)];
    w.roughness = p.roughness;
    w.clearcoat = p.clearcoat;
    w.clearcoat_roughness = p.clearcoat_roughness;
    w.anisotropy = p.anisotropy;
    w.finish = a.finish;
  }
  if (a.color) {
    if (auto hex = named_colour_to_hex(*a.color)) w.color = std::move(*hex);
  }
  apply_number(w.metalness, a.metalness);
  apply_number(w.roughness, a.roughness);
  apply_number(w.clearcoat, a.clearcoat);
  apply_number(w.clearcoat_roughness, a.clearcoat_roughness);
  apply_number(w.opacity, a.opacity);
  if (a.name) {
    const std::string_view trimmed = trim_blanks(*a.name);
    if (!trimmed.empty()) w.name = std::string(trimmed);
  }
}

BodyStylesResult apply_body_styles(const BodyFaceQueries& kernel, const std::optional<MaterialSpec>& part_material,
                                   const std::optional<Appearance>& part_appearance, const BodyStyles& body_styles,
                                   std::span<const std::string> body_ids, const ParameterScope& scope) {
  BodyStylesResult result;
  for (const auto& [id, style] : body_styles) {
    if (std::find(body_ids.begin(), body_ids.end(), id) == body_ids.end()) {
      result.warnings.push_back(fmt::format("bodyStyles: no body '{}' (bodies: {})", id, fmt::join(body_ids, ", ")));
    }
  }
  for (std::size_t b = 0; b < body_ids.size(); ++b) {
    const std::string& body_id = body_ids[b];
    const auto found = body_styles.find(body_id);
    const BodyStyle* style = found == body_styles.end() ? nullptr : &found->second;
    ResolvedBodyStyle out;
    out.body_id = body_id;
    ResolvedAppearance w;
    bool set = false;

    const MaterialSpec* spec = nullptr;
    MaterialSource source = MaterialSource::Part;
    if (style && style->material) {
      spec = &*style->material;
      source = MaterialSource::Body;
    } else if (part_material) {
      spec = &*part_material;
    }
    if (spec) {
      auto resolved = resolve_material(*spec);
      // A body's own material that does not resolve leaves the body without one; the part's
      // material is not tried instead.
      if (!resolved) {
        result.warnings.push_back(fmt::format("body '{}': {}", body_id, resolved.error()));
      } else {
        const Material& m = resolved->material;
        out.material = BodyMaterial{m.id, m.name, m.density, resolved->custom, source};
        if (m.appearance) {
          apply_appearance(w, *m.appearance);
          // A material look without a name takes the material's name; a named part or body
          // appearance still replaces it below.
          w.name = m.appearance->name ? *m.appearance->name : m.name;
          set = true;
        }
      }
    }
    if (part_appearance) {
      apply_appearance(w, *part_appearance);
      set = true;
    }
    if (style && style->appearance) {
      apply_appearance(w, *style->appearance);
      set = true;
    }

    if (style && !style->faces.empty()) {
      auto faces = kernel.faces ? kernel.faces(b) : std::expected<std::vector<SelectorFace>, std::string>(
                                                        std::unexpected(std::string("the kernel cannot list faces")));
      // Starts as a failure and is asked for only once the faces are listed, so the warning
      // carries the first failure of the two.
      std::expected<SelectorBox, std::string> box = std::unexpected(std::string());
      if (faces) box = kernel.box ? kernel.box(b) : std::unexpected(std::string("the kernel cannot measure bodies"));
      if (!faces || !box) {
        result.warnings.push_back(fmt::format("body '{}': {}", body_id, !faces ? faces.error() : box.error()));
      } else {
        const std::optional<std::vector<SelectorFaceClass>> classes =
            kernel.classes ? kernel.classes(b) : std::nullopt;
        for (std::size_t k = 0; k < style->faces.size(); ++k) {
          const FaceStyle& face_style = style->faces[k];
          std::optional<std::span<const SelectorFaceClass>> given;
          // Missing classes give no warning here; the selector is then resolved without them.
          if (classes && selector_needs_classification(face_style.faces)) given = std::span<const SelectorFaceClass>(*classes);
          auto picked = resolve_face_selector(face_style.faces, *faces, given, nullptr, *box, scope);
          if (!picked) {
            result.warnings.push_back(fmt::format("body '{}' face appearance {}: {}", body_id, k, picked.error()));
            continue;
          }
          if (picked->empty()) {
            result.warnings.push_back(
                fmt::format("body '{}' face appearance {}: the selector picks no faces", body_id, k));
            continue;
          }
          // The last style to pick a face wins: after [1, 2, 3], a pick of [3, 4] cuts the earlier
          // list to [1, 2]. The binary search needs picked in ascending order.
          for (FaceAppearance& earlier : out.face_appearances) {
            std::erase_if(earlier.faces, [&](std::uint32_t id) {
              return std::binary_search(picked->begin(), picked->end(), id);
            });
          }
          FaceAppearance fa{.faces = *picked, .appearance = w};
          apply_appearance(fa.appearance, face_style.appearance);
          out.face_appearances.push_back(std::move(fa));
        }
        std::erase_if(out.face_appearances, [](const FaceAppearance& fa) { return fa.faces.empty(); });
      }
    }
    // Face styles do not turn this on, since each face appearance already holds a complete look of
    // its own.
    if (set) out.appearance = w;
    result.styles.push_back(std::move(out));
  }
  return result;
}

}  // namespace lv::part
