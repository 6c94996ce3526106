/*
 * Supplies the material library as one JSON text embedded in the program, with no file to find or
 * read at run time. The text goes to parse_material_library, which takes its `materials` array and
 * turns each entry into a Material. The root members `schema`, `units` and `notes` are skipped
 * there, so editing the `units` block converts no number: values must already be in the units that
 * the Material record states. Entry order matters, because the loaded library and the search
 * results keep it; here metals come first, then plastics, then the "other" category.
 */
#include "core/part/values/material.hpp"

// The built-in material library text, compiled into the program and parsed
// once on first use (see load_material_library).

namespace lv::part {

// The view points into a string literal, which lives as long as the program, so callers may keep
// it without copying and nobody frees it. Its length is found by scanning for the terminating
// null, which the view leaves out. To the compiler this is plain text: a missing comma or a
// misspelt key still builds and shows up when the text is parsed. An id is also what a document
// may hold as its material reference, so after renaming one, the old id must stay among the
// aliases if existing references are to be found.
std::string_view builtin_material_library_text() {
  // The raw literal ends at the closing parenthesis followed by the MATERIALS delimiter and a
  // quote, so quotes and names like "Brass C360 (free-machining)" need no escapes. Anything typed
  // inside becomes part of the JSON, C++ comments included. Properties without a value are left
  // out, not set to zero: rubber has no youngsModulus and wood_oak no strengths, which leaves
  // those optionals empty. Aliases are compared by normalised key, so "ti-6al-4v" also covers "Ti
  // 6Al 4V". General words sit on one entry each: "steel" is an alias of steel_1018, "stainless"
  // of stainless_304.
  return R"MATERIALS({
  "schema": "lumovessa.materials/1",
  "units": {
    "density": "g/cm3",
    "youngsModulus": "GPa",
    "yieldStrength": "MPa",
    "tensileStrength": "MPa",
    "poissonRatio": ""
  },
  "notes": "Nominal room-temperature values from published datasheets; plastics are unfilled injection-moulding grades. Real stock varies with temper, grade and process.",
  "materials": [
    {
      "id": "aluminium_6061",
      "name": "Aluminium 6061-T6",
      "category": "metal",
      "aliases": ["aluminum 6061", "al6061", "6061", "aluminium", "aluminum", "anodised aluminium", "anodized aluminum"],
      "density": 2.70,
      "youngsModulus": 68.9,
      "poissonRatio": 0.33,
      "yieldStrength": 276,
      "tensileStrength": 310,
      "appearance": { "color": "#c8ccd2", "metalness": 1, "roughness": 0.32, "finish": "brushed" }
    },
    {
      "id": "aluminium_7075",
      "name": "Aluminium 7075-T6",
      "category": "metal",
      "aliases": ["aluminum 7075", "al7075", "7075"],
      "density": 2.81,
      "youngsModulus": 71.7,
      "poissonRatio": 0.33,
      "yieldStrength": 503,
      "tensileStrength": 572,
      "appearance": { "color": "#c2c6cc", "metalness": 1, "roughness": 0.3, "finish": "brushed" }
    },
    {
      "id": "steel_1018",
      "name": "Steel AISI 1018",
      "category": "metal",
      "aliases": ["mild steel", "low carbon steel", "1018", "steel", "carbon steel"],
      "density": 7.87,
      "youngsModulus": 205,
      "poissonRatio": 0.29,
      "yieldStrength": 370,
      "tensileStrength": 440,
      "appearance": { "color": "#8c9096", "metalness": 1, "roughness": 0.42 }
    },
    {
      "id": "steel_4140",
      "name": "Steel AISI 4140 (quenched & tempered)",
      "category": "metal",
      "aliases": ["4140", "chromoly", "alloy steel"],
      "density": 7.85,
      "youngsModulus": 205,
      "poissonRatio": 0.29,
      "yieldStrength": 655,
      "tensileStrength": 1020,
      "appearance": { "color": "#7d8187", "metalness": 1, "roughness": 0.4 }
    },
    {
      "id": "stainless_304",
      "name": "Stainless steel 304",
      "category": "metal",
      "aliases": ["ss304", "304", "stainless", "stainless steel", "a2"],
      "density": 8.00,
      "youngsModulus": 193,
      "poissonRatio": 0.29,
      "yieldStrength": 215,
      "tensileStrength": 505,
      "appearance": { "color": "#babdc1", "metalness": 1, "roughness": 0.22 }
    },
    {
      "id": "stainless_316",
      "name": "Stainless steel 316",
      "category": "metal",
      "aliases": ["ss316", "316", "marine stainless", "a4"],
      "density": 8.00,
      "youngsModulus": 193,
      "poissonRatio": 0.3,
      "yieldStrength": 205,
      "tensileStrength": 515,
      "appearance": { "color": "#b6b9bd", "metalness": 1, "roughness": 0.22 }
    },
    {
      "id": "brass",
      "name": "Brass C360 (free-machining)",
      "category": "metal",
      "aliases": ["c360", "c36000", "cuzn39pb3"],
      "density": 8.50,
      "youngsModulus": 97,
      "poissonRatio": 0.31,
      "yieldStrength": 310,
      "tensileStrength": 385,
      "appearance": { "color": "#d6b25e", "metalness": 1, "roughness": 0.28 }
    },
    {
      "id": "copper",
      "name": "Copper C110",
      "category": "metal",
      "aliases": ["c110", "c11000", "etp copper", "cu"],
      "density": 8.89,
      "youngsModulus": 115,
      "poissonRatio": 0.31,
      "yieldStrength": 69,
      "tensileStrength": 220,
      "appearance": { "color": "#c8805a", "metalness": 1, "roughness": 0.3 }
    },
    {
      "id": "titanium_ti6al4v",
      "name": "Titanium Ti-6Al-4V (grade 5)",
      "category": "metal",
      "aliases": ["ti-6al-4v", "ti64", "grade 5 titanium", "titanium"],
      "density": 4.43,
      "youngsModulus": 113.8,
      "poissonRatio": 0.34,
      "yieldStrength": 880,
      "tensileStrength": 950,
      "appearance": { "color": "#9b9a96", "metalness": 1, "roughness": 0.38 }
    },
    {
      "id": "abs",
      "name": "ABS",
      "category": "plastic",
      "aliases": ["acrylonitrile butadiene styrene"],
      "density": 1.04,
      "youngsModulus": 2.3,
      "poissonRatio": 0.35,
      "yieldStrength": 40,
      "tensileStrength": 44,
      "appearance": { "color": "#e9e6de", "metalness": 0, "roughness": 0.5, "finish": "satin" }
    },
    {
      "id": "pla",
      "name": "PLA",
      "category": "plastic",
      "aliases": ["polylactic acid"],
      "density": 1.24,
      "youngsModulus": 3.5,
      "poissonRatio": 0.36,
      "yieldStrength": 60,
      "tensileStrength": 65,
      "appearance": { "color": "#f2f2ef", "metalness": 0, "roughness": 0.45, "finish": "satin" }
    },
    {
      "id": "petg",
      "name": "PETG",
      "category": "plastic",
      "aliases": ["pet-g", "polyethylene terephthalate glycol"],
      "density": 1.27,
      "youngsModulus": 2.1,
      "poissonRatio": 0.38,
      "yieldStrength": 50,
      "tensileStrength": 53,
      "appearance": { "color": "#dfe7ea", "metalness": 0, "roughness": 0.3, "finish": "glossy" }
    },
    {
      "id": "nylon_pa12",
      "name": "Nylon PA12",
      "category": "plastic",
      "aliases": ["pa12", "nylon 12", "nylon", "polyamide 12"],
      "density": 1.01,
      "youngsModulus": 1.7,
      "poissonRatio": 0.4,
      "yieldStrength": 50,
      "tensileStrength": 50,
      "appearance": { "color": "#ecebe6", "metalness": 0, "roughness": 0.85, "finish": "matte" }
    },
    {
      "id": "polycarbonate",
      "name": "Polycarbonate (PC)",
      "category": "plastic",
      "aliases": ["pc", "lexan"],
      "density": 1.20,
      "youngsModulus": 2.4,
      "poissonRatio": 0.37,
      "yieldStrength": 62,
      "tensileStrength": 65,
      "appearance": { "color": "#dde4ea", "metalness": 0, "roughness": 0.15, "finish": "glossy" }
    },
    {
      "id": "pom",
      "name": "Acetal (POM)",
      "category": "plastic",
      "aliases": ["acetal", "delrin", "polyoxymethylene"],
      "density": 1.41,
      "youngsModulus": 2.9,
      "poissonRatio": 0.35,
      "yieldStrength": 70,
      "tensileStrength": 70,
      "appearance": { "color": "#f4f3ee", "metalness": 0, "roughness": 0.4, "finish": "satin" }
    },
    {
      "id": "polypropylene",
      "name": "Polypropylene (PP)",
      "category": "plastic",
      "aliases": ["pp"],
      "density": 0.905,
      "youngsModulus": 1.5,
      "poissonRatio": 0.42,
      "yieldStrength": 33,
      "tensileStrength": 35,
      "appearance": { "color": "#eeeeea", "metalness": 0, "roughness": 0.55, "finish": "satin" }
    },
    {
      "id": "pvc",
      "name": "PVC (rigid)",
      "category": "plastic",
      "aliases": ["upvc", "polyvinyl chloride"],
      "density": 1.38,
      "youngsModulus": 3.0,
      "poissonRatio": 0.38,
      "yieldStrength": 50,
      "tensileStrength": 52,
      "appearance": { "color": "#9aa1a8", "metalness": 0, "roughness": 0.5 }
    },
    {
      "id": "peek",
      "name": "PEEK",
      "category": "plastic",
      "aliases": ["polyether ether ketone"],
      "density": 1.30,
      "youngsModulus": 3.6,
      "poissonRatio": 0.4,
      "yieldStrength": 100,
      "tensileStrength": 100,
      "appearance": { "color": "#c9b48e", "metalness": 0, "roughness": 0.45, "finish": "satin" }
    },
    {
      "id": "wood_oak",
      "name": "Wood (oak, typical)",
      "category": "other",
      "aliases": ["wood", "oak", "hardwood"],
      "density": 0.75,
      "youngsModulus": 11,
      "poissonRatio": 0.35,
      "appearance": { "color": "#a87b4f", "metalness": 0, "roughness": 0.75, "finish": "textured" }
    },
    {
      "id": "rubber",
      "name": "Rubber (natural)",
      "category": "other",
      "aliases": ["natural rubber", "nr", "elastomer"],
      "density": 0.93,
      "poissonRatio": 0.49,
      "appearance": { "color": "#2b2b2d", "metalness": 0, "roughness": 0.9, "finish": "matte" }
    },
    {
      "id": "glass",
      "name": "Glass (soda-lime)",
      "category": "other",
      "aliases": ["soda lime glass", "window glass"],
      "density": 2.50,
      "youngsModulus": 72,
      "poissonRatio": 0.22,
      "tensileStrength": 40,
      "appearance": { "color": "#d8e6ec", "metalness": 0, "roughness": 0.04, "opacity": 0.3, "clearcoat": 1 }
    },
    {
      "id": "carbon_fibre",
      "name": "Carbon fibre composite (quasi-isotropic)",
      "category": "other",
      "aliases": ["carbon fiber", "cfrp", "carbon"],
      "density": 1.55,
      "youngsModulus": 60,
      "poissonRatio": 0.3,
      "tensileStrength": 600,
      "appearance": { "color": "#222326", "metalness": 0.2, "roughness": 0.3, "finish": "glossy" }
    }
  ]
}
)MATERIALS";
}

}  // namespace lv::part
