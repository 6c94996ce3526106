#pragma once

// Materials: the built-in library of 22 materials (parsed once, on first
// use), the Material record and the MaterialSpec through which documents and
// operations name a material (a library reference by text, or a complete
// custom material), lookup, search, the checks of a custom material and the
// listing of the library.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/part/values/appearance.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

// Densities in g/cm³, moduli in GPa, strengths in MPa.
struct Material {
  std::string id{};  // empty for a custom material that gives none
  std::string name{};
  std::optional<std::string> category{};  // "metal", "plastic" or "other" in the library
  std::vector<std::string> aliases{};
  double density = 0.0;
  std::optional<double> youngs_modulus{};    // key "youngsModulus"
  std::optional<double> poisson_ratio{};     // key "poissonRatio"
  std::optional<double> yield_strength{};    // key "yieldStrength"
  std::optional<double> tensile_strength{};  // key "tensileStrength"
  std::optional<Appearance> appearance{};
  friend bool operator==(const Material&, const Material&) = default;
};

// A library reference (the text as written) or a custom material.
struct MaterialSpec {
  std::variant<std::string, Material> value;
  friend bool operator==(const MaterialSpec&, const MaterialSpec&) = default;
};

struct ResolvedMaterial {
  Material material;
  bool custom = false;
};

// The library in file order; the first call parses the built-in text.
const std::vector<Material>& load_material_library();
// Parses a library text: the root object's `materials` array; every other
// root member is skipped. A failure reads "protocol/materials.json is valid: "
// and the reader's message.
std::expected<std::vector<Material>, std::string> parse_material_library(std::string_view text);
std::string_view builtin_material_library_text();

// Comparison key of a name: letters and digits (Unicode) kept and lower-cased.
std::string normalise_material_key(std::string_view text);
// The library material that the text names by id, name or alias.
const Material* find_library_material(std::string_view text);
// Library materials whose keys contain the query's key (all for an empty
// query), optionally of one category (compared exactly), in library order.
std::vector<const Material*> search_materials(std::string_view query,
                                              const std::optional<std::string>& category = std::nullopt);
std::optional<std::string> check_custom_material(const Material& m);
std::expected<ResolvedMaterial, std::string> resolve_material(const MaterialSpec& spec);

std::expected<std::size_t, std::string> material_field_id(std::string_view key);

// A Material record from an object or array ("struct Material").
std::expected<Material, json::JsonError> read_material(const json::JsonValue& v);
// null: absent; a text: library reference; otherwise a custom material.
// Any failure: "data did not match any variant of untagged enum MaterialSpec".
std::expected<std::optional<MaterialSpec>, json::JsonError> read_material_spec(const json::JsonValue& v);

// A custom material: empty id and empty aliases left out, numbers as floats.
void write_material(json::JsonWriter& w, const Material& m);
void write_material_spec(json::JsonWriter& w, const MaterialSpec& spec);
json::JsonValue material_to_value(const Material& m);
json::JsonValue material_spec_to_value(const MaterialSpec& spec);

// ---- Listing of the library ------------------------------------------------

struct MaterialListing {
  std::vector<Material> materials{};
  std::vector<std::string> finishes{};                       // the six finish words
  std::vector<std::pair<std::string, std::string>> units{};  // property key, unit text
};

MaterialListing material_listing(const std::optional<std::string>& query,
                                 const std::optional<std::string>& category);
// {"finishes": [...], "materials": [...], "units": {...}}
json::JsonValue material_listing_to_value(const MaterialListing& listing);
// Only "metal", "plastic" and "other" pass.
std::optional<std::string> check_listing_category(std::string_view category);

}  // namespace lv::part
