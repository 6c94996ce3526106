/*
 * Exercises the material library from the built-in table to the JSON form of a material spec. A
 * text reference is normalised to a key and looked up in one shared vector; when that fails, a
 * looser search over the same vector supplies the hint in the error. A custom material skips the
 * lookup and must pass range, name and colour checks instead. Many expectations name ids,
 * positions, counts and whole messages, so adding, removing or reordering a table entry means
 * updating them.
 */
#include "core/part/values/material.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using testing_json::parse;

// Joins the ids in result order, so one string comparison covers both content and order; no
// results give "". The pointers are dereferenced unchecked and must not be null.
std::string ids(const std::vector<const Material*>& found) {
  std::string out;
  for (const auto* m : found) out += (out.empty() ? "" : ", ") + m->id;
  return out;
}

// The ids in table order. The separator matters as well as the order, since the string is compared
// both with ids() and with the text of a hint.
constexpr const char* kAllIds =
    "aluminium_6061, aluminium_7075, steel_1018, steel_4140, stainless_304, stainless_316, brass, copper, "
    "titanium_ti6al4v, abs, pla, petg, nylon_pa12, polycarbonate, pom, polypropylene, pvc, peek, wood_oak, "
    "rubber, glass, carbon_fibre";
// The first nine entries of kAllIds, again in table order.
constexpr const char* kMetals =
    "aluminium_6061, aluminium_7075, steel_1018, steel_4140, stainless_304, stainless_316, brass, copper, "
    "titanium_ti6al4v";

TEST(MaterialLibrary, ParsesTheBuiltInTable) {
  const auto& library = load_material_library();
  // Fatal on purpose: the lines below index up to library[20], which would be out of bounds in a
  // shorter table.
  ASSERT_EQ(library.size(), 22u);
  EXPECT_EQ(&library, &load_material_library());  // parsed once

  const Material& al = library.front();
  EXPECT_EQ(al.id, "aluminium_6061");
  EXPECT_EQ(al.name, "Aluminium 6061-T6");
  EXPECT_EQ(al.category, "metal");
  EXPECT_EQ(al.aliases.size(), 7u);
  EXPECT_EQ(al.density, 2.70);
  EXPECT_EQ(al.youngs_modulus, 68.9);
  // Fields left out of the initialiser keep their defaults, so the equality also checks that the
  // remaining fields of this entry hold them.
  EXPECT_EQ(al.appearance, (Appearance{.color = "#c8ccd2", .finish = Finish::Brushed, .metalness = 1.0,
                                       .roughness = 0.32}));
  // Positions count from 0, so glass, the 21st id in kAllIds, is at 20.
  const Material& glass = library[20];
  EXPECT_EQ(glass.id, "glass");
  EXPECT_FALSE(glass.yield_strength.has_value());
  EXPECT_EQ(glass.tensile_strength, 40.0);
  EXPECT_EQ(glass.appearance->opacity, 0.3);
  EXPECT_EQ(glass.appearance->clearcoat, 1.0);
  EXPECT_FALSE(library[19].youngs_modulus.has_value());  // rubber
  EXPECT_EQ(library[15].density, 0.905);                 // polypropylene
  // The loop dereferences `appearance` without testing it, so it relies on each built-in entry
  // having one. Custom materials may lack it.
  for (const auto& m : library) {
    SCOPED_TRACE(m.id);
    EXPECT_FALSE(m.appearance->name.has_value());
    EXPECT_FALSE(m.appearance->clearcoat_roughness.has_value());
  }
}

TEST(MaterialLibrary, ParseFailuresAreReported) {
  EXPECT_EQ(parse_material_library(R"({"schema": 1, "materials": []})"), std::vector<Material>{});
  // An empty list is a valid library, but a missing one is an error. The fixed prefix names the
  // protocol file even though the text comes from the caller.
  EXPECT_EQ(parse_material_library(R"({"schema": 1})").error(),
            "protocol/materials.json is valid: missing field `materials`");
  // The text has no `schema` and the entry no `id`, yet the complaint is about `density`.
  EXPECT_EQ(parse_material_library(R"({"materials": [{"name": "x"}]})").error(),
            "protocol/materials.json is valid: missing field `density`");
}

TEST(MaterialLibrary, KeysAndExactLookup) {
  // Case, spaces, underscores and punctuation disappear from the key while letters and digits
  // stay, so "Aluminium 6061-T6" and "aluminium_6061_t6" would share one key.
  EXPECT_EQ(normalise_material_key("Aluminium 6061-T6"), "aluminium6061t6");
  EXPECT_EQ(normalise_material_key("ti-6al-4v"), "ti6al4v");
  EXPECT_EQ(normalise_material_key("Steel AISI 4140 (quenched & tempered)"), "steelaisi4140quenchedtempered");
  // The literals are split because a hex escape swallows each hex digit that follows: unsplit, the
  // C of "CROU" would become part of \x89.
  EXPECT_EQ(normalise_material_key("\xC3\x89" "CROU_1"), "\xC3\xA9" "crou1");  // Unicode letters kept, lowered

  struct Case {
    const char* text;
    const char* id;
  };
  // Generic words resolve to one fixed entry even where several would fit: "steel" gives
  // steel_1018, not steel_4140, and "stainless" gives stainless_304.
  const Case cases[] = {
      {"ALUMINIUM_6061", "aluminium_6061"}, {"aluminium 6061", "aluminium_6061"}, {"aluminum 6061", "aluminium_6061"},
      {"al-6061", "aluminium_6061"},        {"Aluminum 6061", "aluminium_6061"},  {"aluminium 6061-T6", "aluminium_6061"},
      {"aluminum", "aluminium_6061"},       {"aluminium", "aluminium_6061"},      {"stainless", "stainless_304"},
      {"steel", "steel_1018"},              {"carbon", "carbon_fibre"},           {"nylon", "nylon_pa12"},
      {"titanium", "titanium_ti6al4v"},     {"Delrin", "pom"},                    {"carbon fiber", "carbon_fibre"},
      {"Carbon Fibre", "carbon_fibre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Material* m = find_library_material(c.text);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, c.id);
    // Resolving the same text must agree with the direct lookup and must not mark the result as
    // custom.
    const auto resolved = resolve_material(MaterialSpec{std::string(c.text)});
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->material.id, c.id);
    EXPECT_FALSE(resolved->custom);
  }
  // "" and "--" leave an empty key, which must match nothing. The others are part of a name or a
  // category, and the exact lookup accepts neither; the hints do use them.
  for (const char* none : {"", "--", "fibre", "6061-T6", "metal"}) EXPECT_EQ(find_library_material(none), nullptr) << none;
}

TEST(MaterialLibrary, UnknownReferencesGetAHint) {
  // Reads the error without checking for one, so it may only be given texts that fail to resolve.
  const auto message = [](const char* text) { return resolve_material(MaterialSpec{std::string(text)}).error(); };
  const auto with_hint = [](const std::string& text, const std::string& hint) {
    return "unknown material '" + text + "': " + hint + "; or give a custom material {name, density}";
  };
  const std::string examples = "e.g. aluminium_6061, steel_1018, stainless_304, abs, pla (list_materials lists all)";
  // Written out in full, this pins the message format independently of with_hint.
  EXPECT_EQ(message("6061-T6"), "unknown material '6061-T6': did you mean aluminium_6061?; or give a custom material "
                                "{name, density}");
  EXPECT_EQ(message("alu"), with_hint("alu", "did you mean aluminium_6061, aluminium_7075?"));
  EXPECT_EQ(message("fibre"), with_hint("fibre", "did you mean carbon_fibre?"));
  // "fibre" occurs inside carbon_fibre, but "fibers" occurs in no entry, so the hint falls back to
  // the fixed examples.
  EXPECT_EQ(message("fibers"), with_hint("fibers", examples));
  // The hint search also looks at the category, which is why this lists the nine metals.
  EXPECT_EQ(message("metal"), with_hint("metal", std::string("did you mean ") + kMetals + "?"));
  EXPECT_EQ(message(""), with_hint("", std::string("did you mean ") + kAllIds + "?"));
  // With its punctuation dropped nothing is left to search for, so it matches everything just as
  // "" does. The message still quotes the text as typed.
  EXPECT_EQ(message("?!"), with_hint("?!", std::string("did you mean ") + kAllIds + "?"));
  EXPECT_EQ(message("unobtainium"), with_hint("unobtainium", examples));
}

TEST(MaterialLibrary, SearchAndListing) {
  EXPECT_EQ(ids(search_materials("")), kAllIds);
  EXPECT_EQ(ids(search_materials("", "metal")), kMetals);
  // The category filter is case-sensitive, unlike the lookup by name, and an unknown category
  // finds nothing rather than failing.
  EXPECT_EQ(ids(search_materials("", "Metal")), "");
  EXPECT_EQ(ids(search_materials("aluminum 70")), "aluminium_7075");
  // The search keeps "fiber" as typed: only the alias "carbon fiber" has it.
  EXPECT_EQ(ids(search_materials("fiber")), "carbon_fibre");
  // Text and category must both hold: "stain" fits the two stainless steels, but neither is a
  // plastic.
  EXPECT_EQ(ids(search_materials("stain", "plastic")), "");

  const auto all = material_listing(std::nullopt, std::nullopt);
  EXPECT_EQ(all.materials.size(), 22u);
  EXPECT_EQ(all.materials.front(), load_material_library().front());
  // A search without matches still returns the finishes and units, since they do not depend on the
  // filter.
  const auto none = material_listing(std::string("zzz"), std::nullopt);
  EXPECT_TRUE(none.materials.empty());
  EXPECT_EQ(none.finishes, (std::vector<std::string>{"polished", "brushed", "satin", "matte", "glossy", "textured"}));
  // Object keys come out in alphabetical order, and \xC2\xB3 is the UTF-8 superscript three.
  // Poisson's ratio has no unit and so no entry.
  EXPECT_EQ(json::to_compact_text(material_listing_to_value(none)),
            "{\"finishes\":[\"polished\",\"brushed\",\"satin\",\"matte\",\"glossy\",\"textured\"],\"materials\":[],"
            "\"units\":{\"density\":\"g/cm\xC2\xB3\",\"tensileStrength\":\"MPa\",\"yieldStrength\":\"MPa\","
            "\"youngsModulus\":\"GPa\"}}");
  const auto plastics = material_listing(std::nullopt, std::string("plastic"));
  EXPECT_EQ(plastics.materials.size(), 9u);
  EXPECT_EQ(check_listing_category("other"), std::nullopt);
  // Since the search itself treats an unknown category as no match, this check is what turns one
  // into an error.
  EXPECT_EQ(check_listing_category("wood"), "category must be \"metal\", \"plastic\" or \"other\"");
}

TEST(MaterialLibrary, CustomMaterialChecks) {
  const auto custom = [](double density) {
    Material m;
    m.name = "PU foam";
    m.density = density;
    return m;
  };
  const auto check = [](const Material& m) { return check_custom_material(m); };
  // The upper limit is inclusive, while 0 is refused below although the message says "between 0
  // and 30".
  EXPECT_EQ(check(custom(30)), std::nullopt);
  // NaN compares false with every bound, so a check of the form d <= 0 || d > 30 would let it
  // through.
  for (double bad : {30.0001, 0.0, -1.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(check(custom(bad))->starts_with("material 'PU foam': density must be between 0 and 30 g/cm\xC2\xB3 (got "));
  }
  EXPECT_EQ(check(custom(31.5)), "material 'PU foam': density must be between 0 and 30 g/cm\xC2\xB3 (got 31.5)");

  struct Case {
    // A pointer to member lets one loop set whichever of the optional properties a case names.
    std::optional<double> Material::*member;
    double value;
    std::optional<std::string> message;
  };
  // Here both ends are inclusive: a modulus of 0 passes, unlike a density of 0. Messages use the
  // JSON field names, not the member names.
  const Case cases[] = {
      {&Material::poisson_ratio, 0.5, std::nullopt},
      {&Material::poisson_ratio, 0.51, "material 'PU foam': poissonRatio must be between 0 and 0.5 (got 0.51)"},
      {&Material::youngs_modulus, 0, std::nullopt},
      {&Material::youngs_modulus, -1, "material 'PU foam': youngsModulus must be between 0 and 2000 (got -1)"},
      {&Material::yield_strength, 20000, std::nullopt},
      {&Material::yield_strength, 20000.5, "material 'PU foam': yieldStrength must be between 0 and 20000 (got 20000.5)"},
      {&Material::tensile_strength, INFINITY, "material 'PU foam': tensileStrength must be between 0 and 20000 (got inf)"},
  };
  for (const auto& c : cases) {
    // Starts from a valid material each time, so only the property under test can cause the
    // message.
    Material m = custom(1.0);
    m.*(c.member) = c.value;
    EXPECT_EQ(check(m), c.message);
  }

  Material blank = custom(1.0);
  blank.name = "  ";
  EXPECT_EQ(check(blank), "a custom material needs a non-empty `name`");
  Material spaced = custom(1.0);
  // Surrounding spaces do not make a name invalid, and they are kept rather than trimmed.
  spaced.name = " foam ";
  const auto resolved = resolve_material(MaterialSpec{spaced});
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(resolved->custom);
  EXPECT_EQ(resolved->material.name, " foam ");

  // Only the first failing check is reported.
  Material several = custom(40);
  several.youngs_modulus = 5000;
  EXPECT_TRUE(check(several)->starts_with("material 'PU foam': density"));
  Material looks = custom(1.0);
  looks.appearance = Appearance{.color = "chartreuse"};
  EXPECT_EQ(check(looks), "material 'PU foam': invalid colour 'chartreuse': use \"#rrggbb\" hex (e.g. \"#1e5bd8\") or "
                          "a basic name");
}

TEST(MaterialSpecJson, ReadsTheTwoFormsAndWritesBack) {
  // JSON null is a successful read of "no material", hence the empty optional inside the result.
  // An empty string, by contrast, is a reference, which fails only when it is resolved.
  EXPECT_EQ(*read_material_spec(parse("null")), std::nullopt);
  EXPECT_EQ(*read_material_spec(parse("\"Aluminum 6061\"")), MaterialSpec{std::string("Aluminum 6061")});
  EXPECT_EQ(*read_material_spec(parse("\"\"")), MaterialSpec{std::string("")});

  const auto foam = read_material_spec(parse(R"({"name": "PU foam", "density": 0.05})"));
  ASSERT_TRUE(foam.has_value());
  // Refers into `foam`, which must therefore outlive the write_material call at the end of this
  // test.
  const Material& m = std::get<Material>((*foam)->value);
  EXPECT_EQ(m.id, "");
  EXPECT_EQ(m.density, 0.05);
  EXPECT_FALSE(m.category.has_value());
  EXPECT_TRUE(m.aliases.empty());
  EXPECT_FALSE(m.appearance.has_value());

  // The array form is positional (id, name, category, aliases, density), and trailing optional
  // fields may be left off.
  const auto array_form = read_material_spec(parse(R"(["pu_foam", "PU foam", null, [], 0.05])"));
  ASSERT_TRUE(array_form.has_value());
  EXPECT_EQ(std::get<Material>((*array_form)->value).id, "pu_foam");

  // `id` and `aliases` may be absent but not null, whereas null is accepted for the category
  // above. The message is the same for each failure, so the trace carries the text.
  for (const char* bad : {R"({"name": "PU foam"})", R"({"name": "PU foam", "density": 0.05, "colour": "red"})", "5",
                          "true", R"(["pu_foam", "PU foam", null])", R"({"id": null, "name": "x", "density": 1})",
                          R"({"aliases": null, "name": "x", "density": 1})"}) {
    SCOPED_TRACE(bad);
    const auto r = read_material_spec(parse(bad));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "data did not match any variant of untagged enum MaterialSpec");
  }

  // Glass has no yield strength but does have an appearance, so the round trips cover an absent
  // optional and a nested object.
  Material full = load_material_library()[20];
  std::string out;
  json::JsonWriter w(out);
  write_material_spec(w, MaterialSpec{full});
  // The j delimiter is needed because the text contains )" after "soda-lime", which would end a
  // plain raw string.
  EXPECT_TRUE(out.starts_with(R"j({"id":"glass","name":"Glass (soda-lime)","category":"other","aliases":[)j"));
  EXPECT_EQ(std::get<Material>((*read_material_spec(parse(out)))->value), full);
  EXPECT_EQ(std::get<Material>((*read_material_spec(material_spec_to_value(MaterialSpec{full})))->value), full);

  std::string plain;
  json::JsonWriter pw(plain);
  write_material(pw, m);
  // Empty id, empty aliases and unset optionals are left out, not written as "" or null.
  EXPECT_EQ(plain, R"({"name":"PU foam","density":0.05})");
  EXPECT_EQ(material_field_id("appearance"), 9u);
  EXPECT_EQ(material_field_id("colour").error(),
            "unknown field `colour`, expected one of `id`, `name`, `category`, `aliases`, `density`, `youngsModulus`, "
            "`poissonRatio`, `yieldStrength`, `tensileStrength`, `appearance`");
}

}  // namespace
}  // namespace lv::part
