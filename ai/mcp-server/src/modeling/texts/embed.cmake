# Writes the reference texts (the Markdown files beside this script) into one
# C++ source as raw string literals. Run with -DTEXTS_DIR=... -DOUT=...
# White space at the end of each text is dropped: the texts are served as
# stored, and the drawing text must equal its trimmed topic.
set(out "// Generated from ai/mcp-server/src/modeling/texts/*.md; do not edit.\n")
string(APPEND out "#include \"ai/mcp-server/src/modeling/reference.hpp\"\n\nnamespace lv::mcp::modeling {\n")
foreach(pair "main;main_reference_text" "drawings;drawings_text" "assemblies;assemblies_text" "materials;materials_text")
  list(GET pair 0 file)
  list(GET pair 1 function)
  file(READ "${TEXTS_DIR}/${file}.md" text)
  string(REGEX REPLACE "[ \t\r\n]+$" "" text "${text}")
  string(FIND "${text}" ")lvref\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file}.md contains the raw string delimiter")
  endif()
  string(APPEND out "\nstd::string_view ${function}() {\n  return R\"lvref(${text})lvref\";\n}\n")
endforeach()
string(APPEND out "\n}  // namespace lv::mcp::modeling\n")
file(WRITE "${OUT}.tmp" "${out}")
file(RENAME "${OUT}.tmp" "${OUT}")
