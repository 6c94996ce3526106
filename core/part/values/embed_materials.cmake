# Writes the built-in material library (material_library.json beside this
# script, which the page imports as well) into one C++ source as a raw
# string literal. Run with -DINPUT=<json> -DOUTPUT=<cpp>.
file(READ "${INPUT}" text)
string(FIND "${text}" ")MATERIALS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "material_library.json contains the raw string delimiter")
endif()
set(out "// Generated from core/part/values/material_library.json; do not edit.\n")
string(APPEND out "#include \"core/part/values/material.hpp\"\n\nnamespace lv::part {\n\n")
string(APPEND out "std::string_view builtin_material_library_text() {\n  return R\"MATERIALS(${text})MATERIALS\";\n}\n\n")
string(APPEND out "}  // namespace lv::part\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
