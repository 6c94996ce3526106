/*
 * Runs display meshes through the export path: stl_of makes binary STL bytes, finish_mesh_export
 * turns them into a 3MF package or an OBJ text or passes them on, and a separate reader takes the
 * result back for a comparison, bit for bit, with the welded mesh. The weld has its own checks
 * against a literal mesh and an ASCII twin, so the round trips do not rest on it alone. Other
 * tests pin the ZIP records, the model and OBJ texts and the refusal messages. The package test
 * needs the unzip and xmllint commands.
 */
#include "core/mesh_export/mesh_files.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>

#include "core/mesh_export/tests/mesh_test_support.hpp"

namespace lv::mesh_export {
namespace {

using testing::cube_display_mesh;
using testing::torus_display_mesh;

// Reads little-endian, so the bytes 50 4B 03 04 give 0x04034b50. The bounds-checked access makes a
// package that is cut short throw instead of being read past its end.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
         std::uint32_t{b.at(at + 3)} << 24;
}
// The bytes are promoted to int before the shift, so the high byte is not lost: 21 00 gives 0x21.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> stl_of(const std::vector<api::MeshBuffers>& meshes, std::string_view name = "m") {
  return write_binary_stl(meshes, name);
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
// weld the caller gets an empty mesh and goes on, so its own comparisons run without touching a
// missing value.
WeldedMesh welded(const std::vector<std::uint8_t>& stl) {
  auto mesh = weld_stl(stl);
  EXPECT_TRUE(mesh.has_value());
  return mesh ? *mesh : WeldedMesh{};
}

// Compares bytes because == would take 0.0 and -0.0 as equal, and the weld counts them as two
// vertices. The sizes must be compared first: memcmp reads a.size() floats from both sides.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A small OBJ reader of what the writer emits: "v x y z" and "f a b c"
// (1-based), the comment and the object line; anything else fails.
std::optional<WeldedMesh> read_obj(const std::string& text, std::string* object_name) {
  WeldedMesh mesh;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    if (line.starts_with("o ")) {
      *object_name = line.substr(2);
      continue;
    }
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "v") {
      std::string x, y, z;
      fields >> x >> y >> z;
      // stof throws on a missing or unreadable number, so a short "v" line ends the test with an
      // exception, not with nullopt.
      for (const auto& s : {x, y, z}) mesh.vertices.push_back(std::stof(s));
    } else if (tag == "f") {
      std::uint64_t a = 0, b = 0, c = 0;
      // OBJ counts vertices from 1. A zero has to be refused here, since subtracting 1 below would
      // wrap it to 4294967295.
      if (!(fields >> a >> b >> c) || a == 0 || b == 0 || c == 0) return std::nullopt;
      mesh.triangles.insert(mesh.triangles.end(), {std::uint32_t(a - 1), std::uint32_t(b - 1), std::uint32_t(c - 1)});
    } else {
      return std::nullopt;
    }
    std::string rest;
    // One more field on the line, as in "v 1 2 3 4", can still be read at this point and fails the
    // whole text.
    if (fields >> rest) return std::nullopt;
  }
  return mesh;
}

TEST(ThreeMfPackage, IndependentReadersAcceptCubeAndTorus) {
  struct Case {
    const char* what;
    api::MeshBuffers mesh;
    // Counts after welding, not the display mesh's own: the cube's 24 corners become 8 vertices,
    // and the torus grid of 49 × 25 = 1225 points becomes 48 × 24 = 1152, as its seam corners
    // repeat exactly.
    std::size_t vertices;
    std::size_t triangles;
  };
  const Case cases[] = {
      {"10 mm cube", cube_display_mesh(10.0f), 8, 12},
      {"torus", torus_display_mesh(30.0, 8.0, 48, 24), 48 * 24, 2 * 48 * 24},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds the ampersand, both angle brackets, the double quote and the apostrophe, so the name
    // comes back equal from lib3mf only if the writer's escaping and the reader's unescaping
    // agree.
    const std::string name = "Part & <Co>'s \"best\"";
    const auto package = finish_mesh_export(ExportFormat::ThreeMf, stl_of({c.mesh}, name), name);
    ASSERT_TRUE(package.has_value()) << package.error().message;
    const auto file = folder.path() / "model.3mf";
    testing::write_file(file, *package);

    // unzip -t recomputes each entry's CRC-32, a field that the field-by-field test below does not
    // compare.
    const auto test = testing::run_command("unzip -t " + file.string());
    EXPECT_EQ(test.status, 0) << test.text;
    EXPECT_NE(test.text.find("No errors detected"), std::string::npos) << test.text;
    // Names in order; -v shows the method and the sizes.
    const auto names = testing::run_command("unzip -Z1 " + file.string());
    EXPECT_EQ(names.text, "[Content_Types].xml\n_rels/.rels\n3D/3dmodel.model\n");
    const auto listing = testing::run_command("unzip -Z -l " + file.string());
    std::istringstream rows(listing.text);
    std::string row;
    std::vector<std::string> sizes;
    while (std::getline(rows, row)) {
      // Only entry rows start with permissions; the archive's heading and the totals line are
      // passed over.
      if (!row.starts_with("-rw") && !row.starts_with("?rw")) continue;
      std::istringstream fields(row);
      std::string perms, version, os, size, kind, csize, method;
      fields >> perms >> version >> os >> size >> kind >> csize >> method;
      EXPECT_EQ(method, "stor") << row;
      EXPECT_EQ(csize, size) << row;
      sizes.push_back(size);
    }
    ASSERT_EQ(sizes.size(), 3u) << listing.text;
    // Byte sizes of the first two parts, the same for cube and torus. A change to either part's
    // text needs a new number here; the model part's size follows the mesh and is not pinned.
    EXPECT_EQ(sizes[0], "319");
    EXPECT_EQ(sizes[1], "260");
    // unzip takes the name as a pattern, in which "[Content_Types]" would match a single character
    // out of that set. "[[]" matches one literal bracket.
    for (const char* part : {"[[]Content_Types].xml", "_rels/.rels", "3D/3dmodel.model"}) {
      // The pipeline's status is that of xmllint, which prints nothing for a well-formed document.
      // A part that unzip cannot deliver reaches it as empty input and fails too.
      const auto xml = testing::run_command("unzip -p " + file.string() + " '" + part + "' | xmllint --noout -");
      EXPECT_EQ(xml.status, 0) << part << ": " << xml.text;
      EXPECT_EQ(xml.text, "") << part;
    }

    const auto read = testing::read_with_lib3mf(*package);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.warnings, 0u);
    ASSERT_EQ(read.object_names.size(), 1u);
    EXPECT_EQ(read.object_names[0], name);
    // Made without the name: the weld reads the corner floats alone, so the STL name makes no
    // difference to the expected mesh.
    const WeldedMesh expected = welded(stl_of({c.mesh}));
    EXPECT_EQ(expected.vertex_count(), c.vertices);
    EXPECT_EQ(expected.triangle_count(), c.triangles);
    // The package holds coordinates as decimal text, so equal bits mean that each printed number
    // reads back as the very float it came from.
    EXPECT_TRUE(same_bits(read.vertices, expected.vertices));
    EXPECT_EQ(read.triangles, expected.triangles);
  }
}

// Walks the package from byte 0 with one running offset: three local records with their data,
// three directory records, then the end record. Each signature has to sit exactly where the record
// before it ends, so padding between records fails the test.
TEST(ThreeMfPackage, ZipRecordsFieldByField) {
  const auto package = finish_mesh_export(ExportFormat::ThreeMf, stl_of({cube_display_mesh(10.0f)}), "c");
  ASSERT_TRUE(package.has_value());
  const auto& b = *package;
  const std::string_view names[] = {"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model"};
  std::size_t at = 0;
  std::uint32_t offsets[3] = {};
  std::uint32_t sizes[3] = {};
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(names[e]);
    offsets[e] = static_cast<std::uint32_t>(at);
    EXPECT_EQ(u32_at(b, at), 0x04034b50u);
    EXPECT_EQ(u16_at(b, at + 4), 20);      // version needed
    EXPECT_EQ(u16_at(b, at + 6), 0);       // flags: no data descriptor
    EXPECT_EQ(u16_at(b, at + 8), 0);       // stored
    EXPECT_EQ(u16_at(b, at + 10), 0);      // time
    // A ZIP date packs years since 1980, month and day as year << 9 | month << 5 | day, here 0 | 1
    // << 5 | 1 = 0x21.
    EXPECT_EQ(u16_at(b, at + 12), 0x21);   // 1 January 1980
    sizes[e] = u32_at(b, at + 18);
    // A stored entry has the same compressed and uncompressed size.
    EXPECT_EQ(u32_at(b, at + 22), sizes[e]);
    EXPECT_EQ(u16_at(b, at + 26), names[e].size());
    EXPECT_EQ(u16_at(b, at + 28), 0);      // no extra field
    EXPECT_EQ(std::string(b.begin() + at + 30, b.begin() + at + 30 + names[e].size()), names[e]);
    // The fixed part of a local header is 30 bytes. With a 19-character name and 319 bytes of data
    // the next record starts 30 + 19 + 319 = 368 bytes further on.
    at += 30 + names[e].size() + sizes[e];
  }
  const std::size_t directory = at;
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(names[e]);
    EXPECT_EQ(u32_at(b, at), 0x02014b50u);
    EXPECT_EQ(u16_at(b, at + 4), 20);
    EXPECT_EQ(u16_at(b, at + 6), 20);
    EXPECT_EQ(u16_at(b, at + 12), 0);
    EXPECT_EQ(u16_at(b, at + 14), 0x21);
    EXPECT_EQ(u32_at(b, at + 20), sizes[e]);
    // Six 16-bit reads cover the extra and comment lengths, the disk number, the internal
    // attributes and both halves of the external ones. Zero lengths are also what lets the step
    // below add the name alone to the 46 fixed bytes.
    for (std::size_t k = 30; k < 42; k += 2) EXPECT_EQ(u16_at(b, at + k), 0) << k;  // extra .. external
    EXPECT_EQ(u32_at(b, at + 42), offsets[e]);
    at += 46 + names[e].size();
  }
  EXPECT_EQ(u32_at(b, at), 0x06054b50u);
  EXPECT_EQ(u16_at(b, at + 8), 3);
  EXPECT_EQ(u16_at(b, at + 10), 3);
  // Here `at` is the start of the end record, so the difference is the directory's length: 3 × 46
  // + 19 + 11 + 16 = 184 bytes.
  EXPECT_EQ(u32_at(b, at + 12), at - directory);
  EXPECT_EQ(u32_at(b, at + 16), directory);
  EXPECT_EQ(u16_at(b, at + 20), 0);
  // The end record is 22 bytes with an empty comment, and nothing may follow it.
  EXPECT_EQ(at + 22, b.size());
}

TEST(ThreeMfModel, TextLineByLine) {
  WeldedMesh mesh;
  // Values on which number printing can go wrong: -0 keeps its sign, 0.1f prints as 0.1 without
  // the float's further digits, and 1e-7 and 3e9 are written out without an exponent.
  mesh.vertices = {0.0f, -0.0f, 1.5f, 100.0f, 0.1f, -2.25f, 1e-7f, 3e9f, 7.0f};
  mesh.triangles = {0, 1, 2};
  EXPECT_EQ(three_mf_model_text(mesh, "A&B <x> 'y' \x01"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<model unit=\"millimeter\" xml:lang=\"en-US\" "
            "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
            " <metadata name=\"Title\">A&amp;B &lt;x&gt; 'y' ?</metadata>\n"
            " <resources>\n"
            "  <object id=\"1\" type=\"model\" name=\"A&amp;B &lt;x&gt; 'y' ?\">\n"
            "   <mesh>\n"
            "    <vertices>\n"
            "     <vertex x=\"0\" y=\"-0\" z=\"1.5\"/>\n"
            "     <vertex x=\"100\" y=\"0.1\" z=\"-2.25\"/>\n"
            "     <vertex x=\"0.0000001\" y=\"3000000000\" z=\"7\"/>\n"
            "    </vertices>\n"
            "    <triangles>\n"
            "     <triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n"
            "    </triangles>\n"
            "   </mesh>\n"
            "  </object>\n"
            " </resources>\n"
            " <build>\n"
            "  <item objectid=\"1\"/>\n"
            " </build>\n"
            "</model>\n");
}

TEST(ObjText, LinesAndObjectNames) {
  WeldedMesh mesh;
  mesh.vertices = {0.0f, -0.0f, 1.5f, 100.0f, 0.1f, -2.25f, 1e-7f, 3e9f, 7.0f, 1, 1, 1};
  // Indices are 0-based in the mesh and 1-based in the text, so the second triangle 2, 1, 3 is
  // written "f 3 2 4".
  mesh.triangles = {0, 1, 2, 2, 1, 3};
  EXPECT_EQ(obj_text(mesh, "Part"),
            "# Lumovessa OBJ export (units: mm)\n"
            "o Part\n"
            "v 0 -0 1.5\n"
            "v 100 0.1 -2.25\n"
            "v 0.0000001 3000000000 7\n"
            "v 1 1 1\n"
            "f 1 2 3\n"
            "f 3 2 4\n");
  struct Case {
    const char* what;
    std::string name;
    std::string line;
  };
  // Each white-space character gives one underscore, neither one per run nor one per byte: the
  // three bytes of U+3000 become a single "_". The literal is split before "b" because the hex
  // escape would otherwise take that letter as another digit.
  const Case cases[] = {
      {"one space", "Lumovessa assembly", "o Lumovessa_assembly"},
      {"two spaces two underscores", "a  b", "o a__b"},
      {"a tab", "a\tb", "o a_b"},
      {"line breaks cannot start a new line", "a\r\nb", "o a__b"},
      {"Unicode white space", "a\xC2\xA0" "b\xE3\x80\x80", "o a_b_"},
      {"other characters unchanged", "M\xC3\xB6tor&<'#", "o M\xC3\xB6tor&<'#"},
      {"empty", "", "o "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = obj_text(mesh, c.name);
    // The object line is the second one, after the comment line, so the cut runs from behind the
    // first line feed to the next.
    const std::size_t first = text.find('\n') + 1;
    EXPECT_EQ(text.substr(first, text.find('\n', first) - first), c.line);
  }
}

TEST(MeshFiles, StlAndStepBytesPassUnchanged) {
  // The last three inputs hold no triangles, and two bytes of FF 00 are no STL at all. They still
  // have to come back as they went in, since these two formats are not checked or welded.
  const std::vector<std::vector<std::uint8_t>> inputs = {
      stl_of({torus_display_mesh(5, 1, 8, 6)}), stl_of({}), bytes_of("ISO-10303-21;\n"), {0xFF, 0x00}};
  for (const auto& input : inputs) {
    for (const auto format : {ExportFormat::Stl, ExportFormat::Step}) {
      const auto out = finish_mesh_export(format, input, "m");
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, input);
    }
  }
}

TEST(MeshFiles, WrittenStlWeldsIntoThreeMfAndObjWithSignedZerosAndWithoutRepeatedCorners) {
  api::MeshBuffers mesh;
  mesh.positions = {0.0f, 0, 0, -0.0f, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  //                 v0: +0           v1: -0        v2          v3          v4
  mesh.indices = {0, 2, 3,   // kept
                  1, 3, 2,   // kept: -0 is its own vertex
                  2, 4, 4,   // repeated corner: dropped from 3MF and OBJ
                  4, 3, 2};  // kept
  const auto stl = stl_of({mesh}, "z");
  EXPECT_EQ(stl.size(), 84u + 50u * 4u);  // STL keeps every triangle
  // Traced in order: 0, 2, 3 are numbered 0, 1, 2; v1 differs from v0 in its sign bit and becomes
  // 3; v4 becomes 4; the last triangle 4, 3, 2 therefore reads 4, 2, 1.
  const WeldedMesh expected{.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0f, 0, 0, 1, 1, 0},
                            .triangles = {0, 1, 2, 3, 2, 1, 4, 2, 1}};
  const auto weld = welded(stl);
  EXPECT_TRUE(same_bits(weld.vertices, expected.vertices));
  EXPECT_EQ(weld.triangles, expected.triangles);

  const auto package = finish_mesh_export(ExportFormat::ThreeMf, stl, "z");
  ASSERT_TRUE(package.has_value());
  const auto read = testing::read_with_lib3mf(*package);
  ASSERT_EQ(read.error, "");
  // The sign of vertex 3 has to survive printing as "-0" and reading back; a plain float
  // comparison would not notice its loss.
  EXPECT_TRUE(same_bits(read.vertices, expected.vertices));
  EXPECT_EQ(read.triangles, expected.triangles);

  const auto obj = finish_mesh_export(ExportFormat::Obj, stl, "z");
  ASSERT_TRUE(obj.has_value());
  std::string object;
  const auto back = read_obj(text_of(*obj), &object);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(object, "z");
  EXPECT_TRUE(same_bits(back->vertices, expected.vertices));
  EXPECT_EQ(back->triangles, expected.triangles);
}

TEST(MeshFiles, ObjOfTorusReadsBackAsTheWeldedMesh) {
  const auto stl = stl_of({torus_display_mesh(30.0, 8.0, 40, 20)}, "ring");
  const auto obj = finish_mesh_export(ExportFormat::Obj, stl, "O ring");
  ASSERT_TRUE(obj.has_value());
  std::string object;
  const auto back = read_obj(text_of(*obj), &object);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(object, "O_ring");
  const auto expected = welded(stl);
  // The grid has 41 × 21 = 861 points, of which the repeated seam corners weld away.
  EXPECT_EQ(expected.vertex_count(), 40u * 20u);
  EXPECT_TRUE(same_bits(back->vertices, expected.vertices));
  EXPECT_EQ(back->triangles, expected.triangles);
}

TEST(MeshFiles, AsciiStlWeldsLikeItsBinaryTwin) {
  const auto binary = stl_of({cube_display_mesh(10.0f)});
  const auto twin = welded(binary);
  // The same triangles as ASCII STL with CRLF lines, the keyword in any
  // other case ignored, lines of the wrong count ignored, words between the
  // numbers skipped, Unicode white space between tokens, and two leftover
  // vertices dropped.
  std::string ascii = "solid cube\r\n";
  for (std::size_t t = 0; t < twin.triangle_count(); ++t) {
    ascii += "  facet normal 0 0 0\r\n    outer loop\r\n";
    // Three decoys ahead of the real corners: a keyword in the wrong case, two numbers and four
    // numbers. If one of them counted as a vertex, the grouping by threes would shift for all that
    // follows.
    ascii += "      VERTEX 5 5 5\r\n      vertex 1 2\r\n      vertex 1 2 3 4\r\n";
    for (int k = 0; k < 3; ++k) {
      const float* v = twin.vertices.data() + 3 * twin.triangles[3 * t + k];
      // Even triangles use plain spaces; odd ones use a tab, the ideographic space U+3000 and the
      // word "at", which does not read as a float and is skipped.
      ascii += (t % 2 == 0 ? "      vertex " : "\tvertex\xE3\x80\x80" "at ");
      // to_string writes six decimals. That is exact for this cube, whose coordinates are 0 and
      // 10, so the bits can be compared afterwards.
      for (int a = 0; a < 3; ++a) ascii += std::to_string(v[a]) + (a < 2 ? " " : "");
      ascii += "\r\n";
    }
    ascii += "    endloop\r\n  endfacet\r\n";
  }
  // Two vertices make no triangle and must not be numbered either, or the vertex lists below would
  // differ in length.
  ascii += "vertex 1 1 1\nvertex 2 2 2\nendsolid cube\n";
  const auto from_ascii = welded(bytes_of(ascii));
  EXPECT_TRUE(same_bits(from_ascii.vertices, twin.vertices));
  EXPECT_EQ(from_ascii.triangles, twin.triangles);

  const auto obj_binary = finish_mesh_export(ExportFormat::Obj, binary, "c");
  const auto obj_ascii = finish_mesh_export(ExportFormat::Obj, bytes_of(ascii), "c");
  ASSERT_TRUE(obj_binary && obj_ascii);
  EXPECT_EQ(*obj_ascii, *obj_binary);
}

TEST(MeshFiles, AsciiNumberTokens) {
  struct Case {
    const char* line;
    std::vector<float> vertex;  // empty: the line gives no vertex
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Numbers out of float range become infinity or zero and still count. "++1", "0x10" and "1,5" do
  // not read as floats and are skipped as words, so "vertex 1,5 1 2" is left with two numbers and
  // gives no vertex.
  const Case cases[] = {
      {"vertex +1.5 -0 1e2", {1.5f, -0.0f, 100.0f}},
      {"vertex 1. .5 -2.5E-1", {1.0f, 0.5f, -0.25f}},
      {"vertex 1e50 -1e50 1e-50", {inf, -inf, 0.0f}},
      {"vertex inf -Infinity 0", {inf, -inf, 0.0f}},
      {"vertex ++1 1 2 3", {1.0f, 2.0f, 3.0f}},
      {"vertex 0x10 1 2 3", {1.0f, 2.0f, 3.0f}},
      {"vertex 1,5 1 2", {}},
      {" vertex 1 2 3 ", {1.0f, 2.0f, 3.0f}},
      {"vertex1 2 3 4", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Three copies of the vertex line make one triangle only when the line
    // gives a vertex; its corners repeat, so the weld keeps one vertex.
    const std::string line = std::string(c.line) + "\n";
    // Three copies of the longest line are 3 × 24 = 72 bytes, under the 84 that binary STL needs,
    // so the text is read as ASCII.
    const auto mesh = weld_stl(bytes_of(line + line + line));
    ASSERT_TRUE(mesh.has_value());
    EXPECT_TRUE(mesh->triangles.empty());
    if (c.vertex.empty()) {
      EXPECT_TRUE(mesh->vertices.empty());
    } else {
      EXPECT_TRUE(same_bits(mesh->vertices, c.vertex));
    }
  }
}

TEST(MeshFiles, RefusalsOfNonStlAndOfMeshesWithoutTriangles) {
  api::MeshBuffers degenerate;
  degenerate.positions = {1, 1, 1, 2, 2, 2};
  // Both triangles repeat an index. The STL is valid binary of 84 + 2 × 50 = 184 bytes, and the
  // weld gives vertices but no triangle.
  degenerate.indices = {0, 0, 1, 1, 1, 1};
  std::vector<std::uint8_t> huge_count = stl_of({});
  // A count of 2139062143 on 84 bytes: not trusted, the bytes read as ASCII.
  huge_count[80] = huge_count[81] = huge_count[82] = huge_count[83] = 0x7F;
  // 684 bytes for 12 triangles, 683 after the cut. 1.0f is stored as 00 00 80 3F, and 80 cannot
  // follow 00 in UTF-8, so the ASCII reading is refused as well.
  std::vector<std::uint8_t> one_short = stl_of({cube_display_mesh(1.0f)});
  one_short.pop_back();  // no longer binary; its float bytes are no UTF-8
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stl;
    std::string message;
  };
  // The first message is for bytes that weld_stl cannot read, the second for a weld that succeeds
  // and leaves no triangle. Empty bytes belong to the second: they are valid text without a
  // vertex.
  const Case cases[] = {
      {"not UTF-8 and not binary", {0x80, 0x81, 0xFE}, "the STL is neither binary nor ASCII"},
      {"one byte short of binary", one_short, "the STL is neither binary nor ASCII"},
      {"empty STL", stl_of({}), "the model has no triangles to export"},
      {"only degenerate triangles", stl_of({degenerate}), "the model has no triangles to export"},
      {"a count past the bytes", huge_count, "the model has no triangles to export"},
      {"empty bytes", {}, "the model has no triangles to export"},
      {"ASCII without vertices", bytes_of("solid x\nendsolid x\n"), "the model has no triangles to export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto format : {ExportFormat::ThreeMf, ExportFormat::Obj}) {
      const auto out = finish_mesh_export(format, c.stl, "m");
      ASSERT_FALSE(out.has_value());
      // Both refusals have the same kind, so only the message tells them apart.
      EXPECT_EQ(out.error().kind, document::ErrorKind::BadRequest);
      EXPECT_EQ(out.error().message, c.message);
    }
  }
}

}  // namespace
}  // namespace lv::mesh_export
