/*
 * Tests reading in three layers: read_dxf_groups() turns bytes into code and value pairs,
 * group_dxf_entities() gathers pairs into records, and read_dxf() builds the drawing with its
 * header, layers, blocks and shapes. Case tables pin down which damaged input fails, with its
 * exact message, and which is tolerated. for_both_forms() runs one check on the ASCII and the
 * binary form of the same groups.
 */
#include "core/dxf/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dxf/tests/dxf_fixture.hpp"

namespace lv::dxf {
namespace {

using testing::ascii_dxf;
using testing::binary_dxf;
using testing::entities_file;
using testing::G;
using testing::Groups;
using testing::section;

constexpr std::string_view kTooLarge = "the drawing has more than 200000 entities (after expanding blocks)";

// A flat result for the case tables: an empty error means success, and after a failure the groups
// stay empty.
struct Read {
  std::vector<std::pair<int, std::string>> groups;
  std::string error;
};

Read read_groups(std::string_view bytes) {
  Read r;
  auto g = read_dxf_groups(bytes);
  if (!g) {
    r.error = g.error();
    return r;
  }
  for (const DxfPair& p : g->pairs) r.groups.emplace_back(p.code, p.value());
  return r;
}

using Expected = std::vector<std::pair<int, std::string>>;

TEST(DxfGroups, AsciiStream) {
  struct Case {
    std::string name;
    std::string text;
    Expected groups;
    std::string error;
  };
  const Expected section_entities{{0, "SECTION"}, {2, "ENTITIES"}};
  const Case cases[] = {
      {"LF", "0\nSECTION\n2\nENTITIES\n", section_entities, ""},
      {"CRLF", "0\r\nSECTION\r\n2\r\nENTITIES\r\n", section_entities, ""},
      {"two CRs", "0\r\r\nSECTION\r\r\n2\r\nENTITIES\r\r\n", section_entities, ""},
      {"no final LF", "0\nSECTION\n2\nENTITIES", section_entities, ""},
      {"BOM", "\xEF\xBB\xBF" "0\nSECTION\n2\nENTITIES\n", section_entities, ""},
      {"BOM alone on the first line", "\xEF\xBB\xBF\n0\nSECTION\n", {{0, "SECTION"}}, ""},
      {"code with spaces", " 70 \n5\n", {{70, "5"}}, ""},
      {"code with plus", "+8\nA\n", {{8, "A"}}, ""},
      {"negative code", "-2147483648\nA\n", {{-2147483648, "A"}}, ""},
      {"blank code line shifts the pairing", "0\nA\n\n8\nL\n", {{0, "A"}, {8, "L"}}, ""},
      {"value kept untrimmed", "1\n  hi \t\n", {{1, "  hi \t"}}, ""},
      {"Latin-1 value", "1\n\xE9t\xE9\n", {{1, "\xC3\xA9t\xC3\xA9"}}, ""},
      {"UTF-8 value", "1\n\xC3\xA9t\xC3\xA9\n", {{1, "\xC3\xA9t\xC3\xA9"}}, ""},
      {"code with Latin-1 no-break space", "70\xA0\n5\n", {{70, "5"}}, ""},
      {"stops after EOF", "0\n EOF \n0\nSECTION\nnot a code\n", {{0, " EOF "}}, ""},
      {"last code without value", "0\nA\n8\n", {{0, "A"}}, ""},
      {"decimal code", "8.0\nA\n", {}, "line 1: expected a group code (not a DXF file?)"},
      {"decimal code after BOM", "\xEF\xBB\xBF" "8.0\nA\n", {}, "line 1: expected a group code (not a DXF file?)"},
      {"bad code on line 4", "0\nA\n\nx\nB\n", {}, "line 4: expected a group code (not a DXF file?)"},
      {"code past 32 bits", "2147483648\nA\n", {}, "line 1: expected a group code (not a DXF file?)"},
      {"lone sign", "-\nA\n", {}, "line 1: expected a group code (not a DXF file?)"},
      {"empty", "", {}, "the file is empty or not a DXF file"},
      {"one line", "0", {}, "the file is empty or not a DXF file"},
      {"one line with LF", "0\n", {}, "the file is empty or not a DXF file"},
      {"blank lines only", "\n\n \n\r\n", {}, "the file is empty or not a DXF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read_groups(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.groups, c.groups);
  }
}

TEST(DxfGroups, BinaryStream) {
  const std::string sentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
  // Low byte first: 1004 is 0x3EC and gives EC 03. The initialiser list keeps zero bytes, where a
  // C string would end.
  auto code = [](int c) { return std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)}; };
  struct Case {
    std::string name;
    std::string bytes;
    Expected groups;
    std::string error;
  };
  // Literals with a length carry their NUL into the stream, and splitting before "abc" keeps the
  // letters out of the hex escape. Numbers come back as decimal text: FF FF under code 70 is -1.
  // Unlike in ASCII, EOF with a leading space does not stop the reading, and a sentinel without
  // groups is no error. A chunk that announces 9 bytes with 3 left ends the stream quietly and
  // keeps the earlier group, while a missing length byte, a cut number or an unterminated string
  // fails.
  const Case cases[] = {
      {"chunk of length 3 is skipped", sentinel + code(1004) + "\x03" "abc" + code(0) + std::string("EOF\0", 4),
       {{1004, ""}, {0, "EOF"}}, ""},
      {"int16 FF FF", sentinel + code(70) + "\xFF\xFF", {{70, "-1"}}, ""},
      {"byte", sentinel + code(290) + "\x01", {{290, "1"}}, ""},
      {"float", binary_dxf({{40, "2.5"}, {10, "1.0"}, {20, "-0.1"}}), {{40, "2.5"}, {10, "1"}, {20, "-0.1"}}, ""},
      {"int32 and int64", binary_dxf({{90, "-70000"}, {160, "-5000000000"}}), {{90, "-70000"}, {160, "-5000000000"}},
       ""},
      {"Latin-1 string", sentinel + code(1) + std::string("\xE9\0", 2), {{1, "\xC3\xA9"}}, ""},
      {"stops after EOF", sentinel + code(0) + std::string("EOF\0", 4) + "garbage", {{0, "EOF"}}, ""},
      {"untrimmed EOF does not stop", sentinel + code(0) + std::string(" EOF\0", 5) + code(70) + std::string("\x01\x00", 2),
       {{0, " EOF"}, {70, "1"}}, ""},
      {"sentinel alone", sentinel, {}, ""},
      {"chunk past the end ends quietly", sentinel + code(70) + std::string("\x01\x00", 2) + code(310) + "\x09" "abc", {{70, "1"}}, ""},
      {"half a code", sentinel + "\x46", {}, "binary DXF ends unexpectedly"},
      {"short float", sentinel + code(40) + "\x00\x00\x00\x00", {}, "binary DXF ends unexpectedly"},
      {"short int16", sentinel + code(70) + "\x01", {}, "binary DXF ends unexpectedly"},
      {"chunk without length", sentinel + code(1004), {}, "binary DXF ends unexpectedly"},
      {"unterminated string", sentinel + code(1) + "abc", {}, "binary DXF: unterminated string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read_groups(c.bytes);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.groups, c.groups);
  }
  // The shortest decimal without exponent: 1e308 has 309 digits.
  auto big = read_dxf_groups(binary_dxf({{40, "1e308"}}));
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->pairs[0].value(), "1" + std::string(308, '0'));
  // The long text must still parse to the very same double.
  EXPECT_EQ(dxf_number(big->pairs[0]), 1e308);
}

// The same drawing read from its ASCII and its binary form.
template <typename Check>
void for_both_forms(const Groups& groups, Check check) {
  {
    // The trace names the form, since a failure inside the shared check would otherwise not show
    // which one it was.
    SCOPED_TRACE("ascii");
    check(read_dxf(ascii_dxf(groups)), false);
  }
  {
    SCOPED_TRACE("binary");
    check(read_dxf(binary_dxf(groups)), true);
  }
}

TEST(DxfReader, SectionsHeaderAndLayers) {
  const Groups file = section("HEADER", {{9, "$ACADVER"}, {1, " AC1015 "}, {9, "$INSUNITS"}, {70, "1"},
                                         {9, "$EXTMIN"}, {10, "0"}, {9, "$INSUNITS"}, {70, "4"}}) +
                      section("CLASSES", {{0, "CLASS"}, {1, "LAYER"}}) +
                      testing::layer_table({{{2, "Walls"}, {62, "-5"}, {70, "0"}},
                                            {{2, " Hidden "}, {62, "3"}, {70, "65"}},
                                            {{62, "1"}},
                                            {{2, "Plain"}}}) +
                      section("entities", testing::line(0, 0, 1, 0, "Walls")) + testing::eof();
  for_both_forms(file, [](const std::expected<DxfDrawing, std::string>& d, bool binary) {
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->binary, binary);
    EXPECT_EQ(d->version, "AC1015");
    EXPECT_EQ(d->insunits, 4);  // the last occurrence counts
    // The entry without a name is dropped. Colour -5 is stored as 5 with the layer off, and flags
    // of 65 are 64 + 1, whose lowest bit marks Hidden as frozen. Names lose their surrounding
    // spaces, and the LAYER text in the CLASSES section adds nothing.
    const std::vector<DxfLayer> layers{
        {"Walls", 5, false, true}, {"Hidden", 3, true, false}, {"Plain", std::nullopt, false, false}};
    EXPECT_EQ(d->layers, layers);
    ASSERT_EQ(d->shapes.size(), 1u);  // the lower-case section name reads as ENTITIES
    EXPECT_EQ(d->shapes[0].layer_name(), "Walls");
    EXPECT_EQ(d->visited, 1u);
  });
}

TEST(DxfReader, InsunitsReadLeniently) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> insunits;
  };
  // Fractions are cut towards zero, so -1.9 gives -1; text without a number gives 0; 1e30 stops at
  // the largest 64-bit value.
  const Case cases[] = {{"4.0", 4}, {"mm", 0}, {" 6 ", 6}, {"-1.9", -1}, {"1e30", INT64_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // ASCII only, because the binary form stores code 70 as a 16-bit integer and could not carry
    // these texts.
    auto d = read_dxf(ascii_dxf(section("HEADER", {{9, "$INSUNITS"}, {70, c.value}}) + testing::eof()));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->insunits, c.insunits);
  }
  // A variable name as the header's last group has no value.
  auto last = read_dxf(ascii_dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"}}));
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->insunits.has_value());
}

TEST(DxfReader, StreamsWithoutUsableSections) {
  struct Case {
    std::string name;
    Groups groups;
    std::string error;
  };
  // The word SECTION must be in capitals, although section names are matched in either case.
  // Finding it once is enough for success: with no name or no body after it the drawing is merely
  // empty, and entities under an unknown section name are ignored.
  const Case cases[] = {
      {"lower-case section word", {{0, "section"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}},
       "not a DXF file (no SECTION found)"},
      {"no section at all", {{999, "comment"}, {0, "EOF"}}, "not a DXF file (no SECTION found)"},
      {"SECTION as the last group", {{999, "x"}, {0, "SECTION"}}, ""},
      {"name as the last group", {{0, "SECTION"}, {2, "ENTITIES"}}, ""},
      {"unknown section", section("OBJECTS", testing::line(0, 0, 1, 1)) + testing::eof(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for_both_forms(c.groups, [&](const std::expected<DxfDrawing, std::string>& d, bool) {
      if (c.error.empty()) {
        ASSERT_TRUE(d.has_value()) << d.error();
        EXPECT_TRUE(d->shapes.empty());
      } else {
        ASSERT_FALSE(d.has_value());
        EXPECT_EQ(d.error(), c.error);
      }
    });
  }
  // The sentinel alone has no groups, hence no section.
  auto d = read_dxf(std::string_view(kBinarySentinel));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), "not a DXF file (no SECTION found)");
}

TEST(DxfReader, NothingAfterEofIsRead) {
  // The appended words would fail as a group code if the reader went on.
  const std::string text = ascii_dxf(entities_file(testing::line(0, 0, 1, 0))) + "this is\nnot DXF\n";
  auto a = read_dxf(text);
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->shapes.size(), 1u);
  // A single byte is half a code, which would fail as an unexpected end if it were read.
  const std::string bytes = binary_dxf(entities_file(testing::line(0, 0, 1, 0))) + "\x01";
  auto b = read_dxf(bytes);
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->shapes.size(), 1u);
}

TEST(DxfReader, SecondEntitiesSectionReplacesTheFirst) {
  const Groups file = section("ENTITIES", testing::line(0, 0, 1, 0) + testing::line(0, 0, 2, 0)) +
                      section("ENTITIES", testing::circle(0, 0, 1)) + testing::eof();
  auto d = read_dxf(ascii_dxf(file));
  ASSERT_TRUE(d.has_value());
  // Three entities over two sections leave one shape, the circle, which is stored as an arc.
  ASSERT_EQ(d->shapes.size(), 1u);
  EXPECT_EQ(d->shapes[0].kind(), DxfShapeKind::Arc);
}

// The values are string literals, so they outlive the pairs whether or not text() copies them.
std::vector<DxfPair> pairs_of(const std::vector<std::pair<int, const char*>>& groups) {
  std::vector<DxfPair> out;
  for (const auto& [c, v] : groups) out.push_back(DxfPair::text(c, v));
  return out;
}

TEST(DxfEntities, RecordGrouping) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, const char*>> groups;
    std::vector<std::string> kinds;
    std::vector<std::size_t> vertex_counts;
  };
  // A POLYLINE takes the VERTEX records that follow it directly, and the closing SEQEND goes with
  // them. An INSERT takes its ATTRIB records only when code 66 is not 0, and they do not count as
  // vertices. A LINE in between ends the run, so the VERTEX after it becomes a record of its own.
  // Kinds are trimmed and put in capitals, and groups before the first code 0 are dropped.
  const Case cases[] = {
      {"polyline with vertices",
       {{0, "POLYLINE"}, {70, "1"}, {0, "VERTEX"}, {10, "0"}, {0, "VERTEX"}, {10, "1"}, {0, "SEQEND"}, {0, "LINE"}},
       {"POLYLINE", "LINE"},
       {2, 0}},
      {"insert with attributes", {{0, "INSERT"}, {66, "1"}, {0, "ATTRIB"}, {0, "ATTRIB"}, {0, "SEQEND"}, {0, "LINE"}},
       {"INSERT", "LINE"},
       {0, 0}},
      {"insert without attributes flag", {{0, "INSERT"}, {66, "0"}, {0, "ATTRIB"}}, {"INSERT", "ATTRIB"}, {0, 0}},
      {"attrib alone", {{0, " attrib "}, {1, "x"}}, {"ATTRIB"}, {0}},
      {"vertex alone", {{0, "VERTEX"}, {0, "POLYLINE"}, {0, "LINE"}, {0, "VERTEX"}},
       {"VERTEX", "POLYLINE", "LINE", "VERTEX"},
       {0, 0, 0, 0}},
      {"groups before the first record", {{8, "x"}, {0, "line"}}, {"LINE"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held in a variable so that the pairs live as long as the records made from them.
    const auto pairs = pairs_of(c.groups);
    const auto records = group_dxf_entities(pairs);
    std::vector<std::string> kinds;
    std::vector<std::size_t> vertices;
    for (const auto& r : records) {
      kinds.push_back(r.kind);
      vertices.push_back(r.vertices.size());
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(vertices, c.vertex_counts);
  }
}

TEST(DxfReader, BlocksByName) {
  // Two blocks named B: inserts use the second.
  const Groups blocks = section("BLOCKS", Groups{{0, "BLOCK"}, {2, "B"}, {10, "0"}, {20, "0"}} +
                                              testing::line(0, 0, 1, 0) + Groups{{0, "ENDBLK"}} +
                                              Groups{{0, "BLOCK"}, {2, " B "}, {10, "junk"}} +
                                              testing::circle(0, 0, 1) + Groups{{0, "ENDBLK"}});
  // Both block names match after trimming, and the later block wins. Its base x reads as 0 in both
  // forms: the ASCII reader finds no number in "junk", and the fixture writes 0 for it in the
  // binary form.
  const Groups file = blocks + section("ENTITIES", {{0, "INSERT"}, {2, "B"}, {10, "5"}, {20, "0"}}) + testing::eof();
  for_both_forms(file, [](const std::expected<DxfDrawing, std::string>& d, bool) {
    ASSERT_TRUE(d.has_value()) << d.error();
    ASSERT_EQ(d->shapes.size(), 1u);
    // An arc can only come from the second block, as the first holds a line; its centre (0, 0)
    // moves to the insertion point (5, 0).
    const auto* arc = std::get_if<part::ArcCurve>(d->shapes[0].curve());
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->center, (part::Vec2{5, 0}));
  });
}

TEST(DxfReader, BlockWithoutEndblkSharesTheTailOfTheOuterBlock) {
  // A written inside an unterminated O: O holds A's header record and A's
  // line; A holds its line.
  const Groups blocks = section("BLOCKS", Groups{{0, "BLOCK"}, {2, "O"}} + testing::line(0, 0, 1, 0) +
                                              Groups{{0, "BLOCK"}, {2, "A"}} + testing::line(0, 0, 0, 1) +
                                              Groups{{0, "ENDBLK"}});
  const Groups file =
      blocks + section("ENTITIES", {{0, "INSERT"}, {2, "O"}, {0, "INSERT"}, {2, "A"}, {10, "10"}}) + testing::eof();
  auto d = read_dxf(ascii_dxf(file));
  ASSERT_TRUE(d.has_value()) << d.error();
  // O gives its own line and the line of A, then the second INSERT gives A's line once more, moved
  // by 10.
  ASSERT_EQ(d->shapes.size(), 3u);
  // When O is expanded, the header record of A inside it is met as an entity and skipped.
  EXPECT_EQ(d->skipped, (DxfCounts{{"BLOCK", 1}}));
  const auto* last = std::get_if<part::LineCurve>(d->shapes[2].curve());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->start, (part::Vec2{10, 0}));
}

TEST(DxfReader, TooManyShapes) {
  // Top-level records, a block expansion and one text of many lines all
  // stop at the same limit.
  Groups points;
  for (int i = 0; i <= 200000; ++i) {
    points.push_back({0, "POINT"});
    points.push_back({10, "1"});
  }
  Groups block{{0, "BLOCK"}, {2, "P"}};
  // 100 points per copy, inserted below as a grid of 50 by 50 copies, make 250,000 shapes.
  for (int i = 0; i < 100; ++i) block = block + Groups{{0, "POINT"}};
  block.push_back({0, "ENDBLK"});
  std::string lines;
  // \P breaks an MTEXT line, so this makes 200001 lines of text, one over the limit.
  for (int i = 0; i <= 200000; ++i) lines += "x\\P";
  const Groups files[] = {
      entities_file(points),
      entities_file({{0, "INSERT"}, {2, "P"}, {70, "50"}, {71, "50"}}, section("BLOCKS", block)),
      entities_file({{0, "MTEXT"}, {1, lines}}),
  };
  for (const Groups& file : files) {
    for_both_forms(file, [](const std::expected<DxfDrawing, std::string>& d, bool) {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error(), kTooLarge);
    });
  }
  // Exactly the limit is fine.
  points.resize(400000);
  auto d = read_dxf(ascii_dxf(entities_file(points)));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->shapes.size(), 200000u);
}

}  // namespace
}  // namespace lv::dxf
