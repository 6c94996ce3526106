/*
 * Finds, checks and converts materials. The built-in library is parsed once on first use and then
 * shared, read-only, by the lookups, which compare normalised keys rather than raw text.
 * resolve_material joins the two sources: a name is looked up in the library, while an inline
 * definition goes through check_custom_material. The rest reads and writes materials as JSON,
 * either streamed or as a value tree, and builds the listing reply; the readers check shape, not
 * numeric ranges.
 */
#include "core/part/values/material.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <cmath>

#include "core/part/values/text_util.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// Inclusive upper limits for custom materials, in the units that material_listing reports: g/cm³
// for density, GPa for the modulus and MPa for strengths. Poisson's ratio has no unit.
constexpr double kMaxDensity = 30.0;
constexpr double kMaxModulus = 2000.0;
constexpr double kMaxStrength = 20000.0;
constexpr double kMaxPoisson = 0.5;

// The order is part of the contract: material_field_id returns positions in this array, and they
// agree with the member order in material_spec. Add or move a key in both places together.
constexpr std::string_view kMaterialKeys[] = {"id", "name", "category", "aliases", "density",
                                              "youngsModulus", "poissonRatio", "yieldStrength",
                                              "tensileStrength", "appearance"};

// Member order gives the positions used when a material arrives as a JSON array; read_material
// depends on `id` being at 0 and `aliases` at 3.
const json::RecordSpec& material_spec() {
  static const json::RecordSpec spec{
      .name = "Material",
      .members = {{"id"}, {"name"}, {"category"}, {"aliases"}, {"density"}, {"youngsModulus"},
                  {"poissonRatio"}, {"yieldStrength"}, {"tensileStrength"}, {"appearance"}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

// ---- Keys ------------------------------------------------------------------

// Unicode classification and lower-casing come from the C library's UTF-8
// locale; without it only ASCII letters and digits are kept.
locale_t utf8_ctype() {
  // Created once and kept for the life of the process. newlocale returns a null handle when the
  // locale is unavailable, so callers must check for it. Using a separate handle leaves the
  // program's global locale untouched.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// Continues after the inserted text, so a replacement is not scanned again. `from` must not be
// empty: an empty pattern matches at each position and the loop would not end while `to` adds
// text.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The lookup key: "aluminum" read as "aluminium", then "fiber" as "fibre".
std::string lookup_key(std::string_view text) {
  // Normalising has to come first, because the replacements match lower-case text without
  // separators: "Carbon-Fiber" becomes "carbonfiber" and then "carbonfibre".
  std::string key = normalise_material_key(text);
  replace_all(key, "aluminum", "aluminium");
  replace_all(key, "fiber", "fibre");
  return key;
}

// ---- Reading ---------------------------------------------------------------

// A member that is present but null where the record has no absent state.
bool null_member(const JsonValue& v, std::string_view name, std::size_t index) {
  if (const auto* o = v.as_object()) {
    const JsonValue* m = o->find(name);
    return m != nullptr && m->is_null();
  }
  if (const auto* a = v.as_array()) return index < a->size() && (*a)[index].is_null();
  return false;
}

std::string number_text(double x) { return core::format_display(x); }

}  // namespace

// ---- Library ---------------------------------------------------------------

std::expected<std::vector<Material>, std::string> parse_material_library(std::string_view text) {
  // Gives each failure below the same prefix, whether it comes from the JSON text, the root type,
  // the missing list or an entry.
  const auto fail = [](const std::string& message) {
    return std::unexpected(fmt::format("protocol/materials.json is valid: {}", message));
  };
  auto root = json::read_raw_json_value(text);
  if (!root) return fail(json::to_string(root.error()));
  const json::JsonObject* object = root->as_object();
  if (object == nullptr) {
    return fail(json::invalid_type(json::describe_value(*root), json::struct_text("MaterialLibrary")));
  }
  const JsonValue* materials = object->find("materials");
  if (materials == nullptr) return fail(json::missing_field("materials"));
  // Entries are checked for shape by read_material but not for ranges; check_custom_material is
  // not applied to the library.
  auto list = json::read_sequence<Material>(*materials, read_material);
  if (!list) return fail(list.error().message);
  return std::move(*list);
}

const std::vector<Material>& load_material_library() {
  // Parsed once under the one-time initialiser of a function-local static;
  // the built-in text always parses, so a failure is a fault of the build.
  static const std::vector<Material> library = [] {
    // If this throws, the static stays uninitialised and the next call tries again. Once it
    // succeeds the vector is const and never resized, so pointers to its elements stay valid until
    // the program's static objects are destroyed.
    auto parsed = parse_material_library(builtin_material_library_text());
    if (!parsed) throw core::KernelFault(parsed.error());
    return std::move(*parsed);
  }();
  return library;
}

// Keeps only letters and digits, lower-cased, so "Steel 1018", "steel_1018" and "STEEL-1018" all
// give "steel1018". Text made up of punctuation alone gives an empty key, which callers have to
// handle.
std::string normalise_material_key(std::string_view text) {
  const locale_t locale = utf8_ctype();
  std::string key;
  key.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The call also moves `i` past the code point, which is what advances the loop.
    const char32_t c = core::next_utf8_code_point(text, i);
    // ASCII is handled by hand, so these keys are the same whether or not the UTF-8 locale exists.
    if (c < 0x80) {
      const char a = static_cast<char>(c);
      if ((a >= '0' && a <= '9') || (a >= 'a' && a <= 'z')) key += a;
      else if (a >= 'A' && a <= 'Z') key += static_cast<char>(a - 'A' + 'a');
      continue;
    }
    // The replacement character is left out of the key, as are all non-ASCII characters when there
    // is no locale to classify them.
    if (locale == static_cast<locale_t>(nullptr) || c == core::kReplacementCharacter) continue;
    const auto wc = static_cast<wint_t>(c);
    if (iswalnum_l(wc, locale)) core::append_utf8(key, static_cast<char32_t>(towlower_l(wc, locale)));
  }
  return key;
}

const Material* find_library_material(std::string_view text) {
  const std::string key = lookup_key(text);
  // An empty key must not reach the loop: `id` may be empty, and its key would then equal the
  // empty one and match an unrelated material.
  if (key.empty()) return nullptr;
  for (const Material& m : load_material_library()) {
    // Ids and names are normalised but not respelt, while `key` already says "aluminium" and
    // "fibre". Library ids and names must use those spellings to be found; aliases go through
    // lookup_key and may use either. The first match in library order wins.
    if (normalise_material_key(m.id) == key || normalise_material_key(m.name) == key) return &m;
    for (const auto& alias : m.aliases) {
      if (lookup_key(alias) == key) return &m;
    }
  }
  return nullptr;
}

// Matches parts of a key, unlike find_library_material, which needs the whole one: "steel" finds
// an entry with the id "steel_1018". The results are in library order and point into the shared
// library.
std::vector<const Material*> search_materials(std::string_view query, const std::optional<std::string>& category) {
  // Only "aluminum" is rewritten here; "fiber" is kept as typed.
  std::string key = normalise_material_key(query);
  replace_all(key, "aluminum", "aluminium");
  std::vector<const Material*> found;
  for (const Material& m : load_material_library()) {
    // The category is compared exactly, including case. A material without one is dropped as soon
    // as a filter is given.
    if (category && (!m.category || *m.category != *category)) continue;
    // An empty key matches everything, which is how a listing without a query returns the whole
    // library.
    bool match = key.empty() || normalise_material_key(m.id).find(key) != std::string::npos ||
                 normalise_material_key(m.name).find(key) != std::string::npos ||
                 (m.category && normalise_material_key(*m.category).find(key) != std::string::npos);
    // The loop stops at the first matching alias, and the material is added once, after it.
    for (std::size_t i = 0; !match && i < m.aliases.size(); ++i) {
      match = normalise_material_key(m.aliases[i]).find(key) != std::string::npos;
    }
    if (match) found.push_back(&m);
  }
  return found;
}

// Returns the first problem found, or nothing when the material is acceptable.
std::optional<std::string> check_custom_material(const Material& m) {
  if (trim_unicode(m.name).empty()) return std::string("a custom material needs a non-empty `name`");
  // Zero density is refused here, although the properties below may be zero. isfinite turns away
  // NaN and infinity.
  if (!(std::isfinite(m.density) && m.density > 0.0 && m.density <= kMaxDensity)) {
    return fmt::format("material '{}': density must be between 0 and {} g/cm\xC2\xB3 (got {})", m.name,
                       number_text(kMaxDensity), number_text(m.density));
  }
  // Pointers to the optional members let one loop check all four. The array refers to `m` and is
  // used only within this call. A poissonRatio of 0.6 yields "poissonRatio must be between 0 and
  // 0.5 (got 0.6)".
  const std::tuple<std::string_view, const std::optional<double>*, double> bounded[] = {
      {"youngsModulus", &m.youngs_modulus, kMaxModulus},
      {"yieldStrength", &m.yield_strength, kMaxStrength},
      {"tensileStrength", &m.tensile_strength, kMaxStrength},
      {"poissonRatio", &m.poisson_ratio, kMaxPoisson}};
  for (const auto& [key, value, limit] : bounded) {
    // Optional properties that were not given are not an error.
    if (!*value) continue;
    const double x = **value;
    if (!(std::isfinite(x) && x >= 0.0 && x <= limit)) {
      return fmt::format("material '{}': {} must be between 0 and {} (got {})", m.name, key, number_text(limit),
                         number_text(x));
    }
  }
  if (m.appearance) {
    if (auto problem = check_appearance(*m.appearance)) return fmt::format("material '{}': {}", m.name, *problem);
  }
  return std::nullopt;
}

// The flag in the result is true for an inline material and false for one from the library. Both
// hold a copy, so the result does not depend on the lifetime of `spec`.
std::expected<ResolvedMaterial, std::string> resolve_material(const MaterialSpec& spec) {
  if (const auto* custom = std::get_if<Material>(&spec.value)) {
    if (auto problem = check_custom_material(*custom)) return std::unexpected(*problem);
    return ResolvedMaterial{*custom, true};
  }
  const std::string& text = std::get<std::string>(spec.value);
  if (const Material* found = find_library_material(text)) return ResolvedMaterial{*found, false};
  std::string hint;
  // The exact lookup has failed by now, but the looser search can still offer ids: "steel" alone
  // may name no material, yet it suggests those that contain it.
  const auto similar = search_materials(text);
  if (similar.empty()) {
    hint = "e.g. aluminium_6061, steel_1018, stainless_304, abs, pla (list_materials lists all)";
  } else {
    hint = "did you mean ";
    for (std::size_t i = 0; i < similar.size(); ++i) {
      if (i > 0) hint += ", ";
      hint += similar[i]->id;
    }
    hint += "?";
  }
  // The doubled braces are fmt escapes and print as single ones.
  return std::unexpected(
      fmt::format("unknown material '{}': {}; or give a custom material {{name, density}}", text, hint));
}

// The returned number is the key's position in kMaterialKeys: 0 for "id", 9 for "appearance". The
// comparison is exact, including case.
std::expected<std::size_t, std::string> material_field_id(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kMaterialKeys); ++i) {
    if (kMaterialKeys[i] == key) return i;
  }
  return std::unexpected(json::unknown_field(key, json::expected_list(kMaterialKeys)));
}

// ---- JSON --------------------------------------------------------------------

std::expected<Material, json::JsonError> read_material(const json::JsonValue& v) {
  json::RecordReader r(v, material_spec());
  Material m;
  // `id` and `aliases` have no absent state: missing gives the empty value,
  // null is refused.
  if (null_member(v, "id", 0)) r.report("id", json::json_error(json::invalid_type("null", "a string")));
  if (null_member(v, "aliases", 3)) r.report("aliases", json::json_error(json::invalid_type("null", "a sequence")));
  m.id = r.optional_or<std::string>("id", "");
  m.name = r.field<std::string>("name");
  m.category = r.optional<std::string>("category");
  m.aliases = r.optional_or<std::vector<std::string>>("aliases", {});
  m.density = r.field<double>("density");
  m.youngs_modulus = r.optional<double>("youngsModulus");
  m.poisson_ratio = r.optional<double>("poissonRatio");
  m.yield_strength = r.optional<double>("yieldStrength");
  m.tensile_strength = r.optional<double>("tensileStrength");
  m.appearance = r.optional<Appearance>("appearance");
  return r.finish(std::move(m));
}

// Null is a valid input meaning no material. A string is stored as a name without looking it up;
// resolve_material does that later.
std::expected<std::optional<MaterialSpec>, json::JsonError> read_material_spec(const json::JsonValue& v) {
  if (v.is_null()) return std::optional<MaterialSpec>{};
  if (const auto* text = v.as_string()) return std::optional<MaterialSpec>(MaterialSpec{*text});
  if (v.is_object() || v.is_array()) {
    // When the record does not read as a material, its specific error is dropped and the general
    // mismatch below is returned instead.
    if (auto m = read_material(v)) return std::optional<MaterialSpec>(MaterialSpec{std::move(*m)});
  }
  return std::unexpected(json::json_error(json::untagged_mismatch("MaterialSpec")));
}

// Empty `id` and `aliases` and absent optionals are left out; read_material restores the first two
// as empty values. Keep the members and their order in step with material_to_value, which builds
// the same object as a tree.
void write_material(json::JsonWriter& w, const Material& m) {
  w.begin_object();
  if (!m.id.empty()) w.member("id", std::string_view(m.id));
  w.member("name", std::string_view(m.name));
  if (m.category) w.member("category", std::string_view(*m.category));
  if (!m.aliases.empty()) {
    w.key("aliases").begin_array();
    for (const auto& a : m.aliases) w.string(a);
    w.end_array();
  }
  w.key("density").float_number(m.density);
  if (m.youngs_modulus) w.key("youngsModulus").float_number(*m.youngs_modulus);
  if (m.poisson_ratio) w.key("poissonRatio").float_number(*m.poisson_ratio);
  if (m.yield_strength) w.key("yieldStrength").float_number(*m.yield_strength);
  if (m.tensile_strength) w.key("tensileStrength").float_number(*m.tensile_strength);
  // The key is written first, and write_appearance then supplies its value on the same writer.
  if (m.appearance) write_appearance(w.key("appearance"), *m.appearance);
  w.end_object();
}

// A library name is written as a bare string and an inline material as an object, the two forms
// that read_material_spec tells apart by JSON type.
void write_material_spec(json::JsonWriter& w, const MaterialSpec& spec) {
  if (const auto* text = std::get_if<std::string>(&spec.value)) {
    w.string(*text);
  } else {
    write_material(w, std::get<Material>(spec.value));
  }
}

// The tree counterpart of write_material, with the same rules for leaving members out.
json::JsonValue material_to_value(const Material& m) {
  json::JsonObject o;
  if (!m.id.empty()) o.insert("id", JsonValue(m.id));
  o.insert("name", JsonValue(m.name));
  if (m.category) o.insert("category", JsonValue(*m.category));
  if (!m.aliases.empty()) {
    json::JsonArray a;
    for (const auto& alias : m.aliases) a.emplace_back(alias);
    o.insert("aliases", JsonValue(std::move(a)));
  }
  o.insert("density", json::plain_number(m.density));
  if (m.youngs_modulus) o.insert("youngsModulus", json::plain_number(*m.youngs_modulus));
  if (m.poisson_ratio) o.insert("poissonRatio", json::plain_number(*m.poisson_ratio));
  if (m.yield_strength) o.insert("yieldStrength", json::plain_number(*m.yield_strength));
  if (m.tensile_strength) o.insert("tensileStrength", json::plain_number(*m.tensile_strength));
  if (m.appearance) o.insert("appearance", appearance_to_value(*m.appearance));
  return JsonValue(std::move(o));
}

json::JsonValue material_spec_to_value(const MaterialSpec& spec) {
  if (const auto* text = std::get_if<std::string>(&spec.value)) return JsonValue(*text);
  return material_to_value(std::get<Material>(spec.value));
}

// ---- Listing -----------------------------------------------------------------

MaterialListing material_listing(const std::optional<std::string>& query, const std::optional<std::string>& category) {
  MaterialListing listing;
  // A missing query becomes "" and so matches all materials. The category is not validated here;
  // one that no material carries just gives an empty list. Materials are copied, so the listing
  // owns its data.
  for (const Material* m : search_materials(query.value_or(""), category)) listing.materials.push_back(*m);
  for (auto word : kFinishWords) listing.finishes.emplace_back(word);
  // Poisson's ratio is not listed because it is dimensionless.
  listing.units = {{"density", "g/cm\xC2\xB3"},
                   {"youngsModulus", "GPa"},
                   {"yieldStrength", "MPa"},
                   {"tensileStrength", "MPa"}};
  return listing;
}

json::JsonValue material_listing_to_value(const MaterialListing& listing) {
  json::JsonArray materials;
  for (const auto& m : listing.materials) materials.push_back(material_to_value(m));
  json::JsonArray finishes;
  for (const auto& f : listing.finishes) finishes.emplace_back(f);
  json::JsonObject units;
  for (const auto& [key, unit] : listing.units) units.insert(key, JsonValue(unit));
  json::JsonObject reply;
  reply.insert("materials", JsonValue(std::move(materials)));
  reply.insert("finishes", JsonValue(std::move(finishes)));
  reply.insert("units", JsonValue(std::move(units)));
  return JsonValue(std::move(reply));
}

// Returns nothing when the category is accepted and the message otherwise. Only these exact
// lower-case words pass, matching the exact comparison in search_materials.
std::optional<std::string> check_listing_category(std::string_view category) {
  if (category == "metal" || category == "plastic" || category == "other") return std::nullopt;
  return std::string("category must be \"metal\", \"plastic\" or \"other\"");
}

}  // namespace lv::part
