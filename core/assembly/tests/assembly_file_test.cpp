/*
 * Checks the text written for assembly documents, its reading back, and the saving of files with
 * their source paths rewritten. The writer tests compare whole texts or search for fragments,
 * while everything() supplies one rich document both to the round trip and to the cases with
 * non-finite numbers. The SaveDir tests work on real files in a temporary folder of their own, and
 * read the saved file again to see which paths it holds.
 */
#include "core/assembly/assembly_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "core/part/document.hpp"
#include "kernel/core/math_constants.hpp"
#include "lv_test_files.hpp"

namespace lv::assembly {
namespace {

namespace fs = std::filesystem;

// Gives the bare document text, which ends at the closing brace; serialize_assembly_file adds a
// newline after it, as the expected texts of SmallestDocument and
// EmbeddedPartKeepsItsEmptyParameters show.
std::string written(const AssemblyDocument& doc) {
  std::string out;
  write_assembly_document_text(doc, out);
  return out;
}

Component at_path(std::string id, std::string path) { return Component{.id = std::move(id), .source = PathSource{std::move(path)}}; }

// Empty component and mate lists are still written, whereas an empty parameter list of the
// assembly is left out.
TEST(AssemblyWriter, SmallestDocument) {
  const auto text = serialize_assembly_file(AssemblyDocument{.name = "A"}, std::nullopt);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema\": \"lumovessa.assembly/1\",\n"
            "  \"name\": \"A\",\n"
            "  \"units\": \"mm\",\n"
            "  \"components\": [],\n"
            "  \"mates\": []\n"
            "}\n");
}

// A parameter's value is an expression and its min a plain floating number, so one double takes
// two written forms: 10.0 gives 10 as the value and 10.0 as the min.
TEST(AssemblyWriter, NumberForms) {
  struct Case {
    double value;
    const char* expression;  // a parameter's value
    const char* floating;    // the same number as its min
  };
  // The cases sit around the points where the form changes. As an expression 8.5e15 is written as
  // an integer, 9.5e15 keeps its ".0" and 1e16 turns to an exponent; at the small end 0.00001
  // stays decimal and 0.000001 becomes 1e-6. Negative zero loses its sign as an expression but
  // keeps it as a floating number.
  const Case cases[] = {
      {10.0, "10", "10.0"},   {0.0, "0", "0.0"},
      {-0.0, "0", "-0.0"},    {0.1, "0.1", "0.1"},
      {-2.5, "-2.5", "-2.5"}, {1e16, "1e+16", "1e+16"},
      {9.5e15, "9500000000000000.0", "9500000000000000.0"},
      {8.5e15, "8500000000000000", "8500000000000000.0"},
      {1e15, "1000000000000000", "1000000000000000.0"},
      {0.000001, "1e-6", "1e-6"},
      {0.00001, "0.00001", "0.00001"},
      {1.5e-7, "1.5e-7", "1.5e-7"},   {2.5e300, "2.5e+300", "2.5e+300"},
      {12.25, "12.25", "12.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AssemblyDocument doc{.name = "A", .parameters = {part::Parameter{.name = "p", .value = c.value, .min = c.value}}};
    const std::string text = written(doc);
    // The line end belongs to the search text, otherwise the expected "10" would also be found at
    // the start of "10.0". A comma follows the value because min comes after it; min is the last
    // member and has none.
    EXPECT_NE(text.find(std::string("\"value\": ") + c.expression + ",\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"min\": ") + c.floating + "\n"), std::string::npos) << text;
  }
}

TEST(AssemblyWriter, StringEscapes) {
  const std::string text = written(AssemblyDocument{.name = "a\tb\"c\xC3\xA9/\x1B\\"});
  EXPECT_NE(text.find(R"("name": "a\tb\"c)" "\xC3\xA9" R"(/\u001b\\")"), std::string::npos) << text;
}

TEST(AssemblyWriter, TransformOmissions) {
  struct Case {
    Transform transform;
    const char* expected;  // the transform member as written, or "" when left out
  };
  // The first three transforms leave the model in place, the quaternion (0, 0, 0, -1) included,
  // because a quaternion and its negative are the same rotation. Once a position is present, a
  // zero rotation is written along with it. The quaternion (0, 0, 1, 1) is written as given, not
  // normalized, and its zero position is left out.
  const Case cases[] = {
      {Transform{}, ""},
      {Transform{.rotation = std::array<double, 3>{0, 0, 0}}, ""},
      {Transform{.quaternion = std::array<double, 4>{0, 0, 0, -1}}, ""},
      {Transform{.position = {0, 0, 5}, .rotation = std::array<double, 3>{0, 0, 0}},
       "\"transform\": {\n        \"position\": [\n          0,\n          0,\n          5\n        ],\n"
       "        \"rotation\": [\n          0,\n          0,\n          0\n        ]\n      }"},
      {Transform{.quaternion = std::array<double, 4>{0, 0, 1, 1}},
       "\"transform\": {\n        \"quaternion\": [\n          0,\n          0,\n          1,\n          1\n        ]\n      }"},
  };
  for (const Case& c : cases) {
    Component component = at_path("c1", "a.lvcad");
    component.transform = c.transform;
    const std::string text = written(AssemblyDocument{.name = "A", .components = {component}});
    // An empty search text is found in every string, so a transform that must be absent needs a
    // check of its own.
    if (std::string_view(c.expected).empty()) {
      EXPECT_EQ(text.find("transform"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
  }
}

// A transform that leaves the model in place is not written, so it reads
// back as no transform at all; the text is then stable.
TEST(AssemblyWriter, IdentityTransformsReadBackAsNone) {
  // The component is given as an array instead of an object: id, name, source and transform in
  // order, with null for a member left out. The transform is an array too, of position, rotation
  // and quaternion.
  const auto doc = read_assembly_document(std::string_view(
      R"({"schema":"lumovessa.assembly/1","name":"A","components":[["c2",null,{"step":"m.step"},[[0,0,0],null,[0,0,0,1]]]]})"));
  ASSERT_TRUE(doc);
  // The quaternion has to arrive in the document first; otherwise its absence after writing would
  // say nothing about the writer.
  ASSERT_TRUE(doc->components[0].transform.quaternion);
  const auto text = serialize_assembly_file(*doc, std::nullopt);
  const auto back = read_assembly_document(std::string_view(*text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->components[0].transform, Transform{});
  EXPECT_EQ(serialize_assembly_file(*back, std::nullopt), text);
}

TEST(AssemblyWriter, ComponentAndMateMemberOrder) {
  Component c = at_path("c1", "a.lvcad");
  c.name = "Arm";
  c.fixed = true;
  c.suppressed = true;
  c.color = "#ff0000";
  c.material = part::MaterialSpec{std::string("steel_1018")};
  // Sets every optional member at once, whether or not a width mate has a use for it, so that the
  // place of each can be checked.
  Mate m{.id = "m1",
         .type = MateKind::Width,
         .a = MateRef{.component = "c1", .plane = part::BasePlane::XY},
         .b = MateRef{.component = "c2", .plane = part::BasePlane::XY},
         .value = part::Expr(1),
         .min = part::Expr("lo"),
         .max = part::Expr(2.5),
         .ratio = part::Expr(3),
         .c = MateRef{.component = "c3", .axis = part::AxisName::X},
         .d = MateRef{.component = "c3", .axis = part::AxisName::Y},
         .flip = true,
         .suppressed = true};
  const std::string text = written(AssemblyDocument{.name = "A", .components = {c, at_path("c2", "b.lvcad")}, .mates = {m}});
  // Each search starts where the last one hit, so the keys must occur in the order listed; other
  // keys in between go unnoticed. A failed ASSERT_NE leaves just the lambda, and the test goes on
  // with its next check.
  const auto order = [&](std::initializer_list<const char*> keys) {
    std::size_t at = 0;
    for (const char* key : keys) {
      const std::size_t found = text.find(std::string("\"") + key + "\":", at);
      ASSERT_NE(found, std::string::npos) << key << "\n" << text;
      at = found;
    }
  };
  order({"id", "name", "source", "path", "fixed", "suppressed", "color", "material"});
  // Starting from "mates" moves the search past the components, whose "id" and "suppressed" would
  // match first.
  order({"mates", "id", "type", "a", "b", "value", "min", "max", "ratio", "c", "d", "flip", "suppressed"});
  EXPECT_EQ(text.find("\"fixed\": false"), std::string::npos);
  // The second component has neither flag nor transform.
  const std::size_t second = text.find("\"id\": \"c2\"");
  EXPECT_EQ(text.find("\"fixed\"", second), std::string::npos);
  // The mate also writes "suppressed", later in the text. The first one found after c2 must
  // therefore be the last in the whole text; had c2 written its own, the two positions would
  // differ.
  EXPECT_EQ(text.find("\"suppressed\"", second), text.rfind("\"suppressed\""));
}

// An embedded part writes its empty parameter list, unlike the assembly around it, whose own empty
// list does not appear in the text.
TEST(AssemblyWriter, EmbeddedPartKeepsItsEmptyParameters) {
  Component c{.id = "c1", .source = PartSource{part::empty_part_document("Block")}};
  const std::string text = written(AssemblyDocument{.name = "A", .components = {c}});
  EXPECT_EQ(text,
            "{\n"
            "  \"schema\": \"lumovessa.assembly/1\",\n"
            "  \"name\": \"A\",\n"
            "  \"units\": \"mm\",\n"
            "  \"components\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"source\": {\n"
            "        \"part\": {\n"
            "          \"schema\": \"lumovessa.part/1\",\n"
            "          \"name\": \"Block\",\n"
            "          \"units\": \"mm\",\n"
            "          \"parameters\": [],\n"
            "          \"features\": []\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"mates\": []\n"
            "}");
}

// A document that uses every source kind, transform form, mate kind,
// reference kind, parameters and an exploded view.
AssemblyDocument everything() {
  // The part is easier to state as JSON, so it is read inside a throwaway assembly whose single
  // component is then copied into the result as c2.
  const auto box = read_assembly_document(std::string_view(R"({"schema":"lumovessa.assembly/1","name":"tmp","components":[{"id":"c2","source":{"part":{
      "schema":"lumovessa.part/1","name":"Block","parameters":[{"name":"w","value":20,"unit":"mm","min":1,"max":100.5,"description":"width"}],
      "features":[{"id":"f1","name":"Base","type":"box","size":["w",10,5.5]},{"id":"f2","suppressed":true,"type":"box","size":[1,1,1],"operation":"cut"}],
      "rollback":"f2","material":{"name":"Oak","density":0.7},"appearance":{"color":"#a0b0c0","opacity":0.5},
      "bodyStyles":{"b1":{"material":"steel_1018","faces":[{"faces":{"normal":"+Z"},"appearance":{"finish":"matte"}}]}}}}}]})"));
  // The streamed operands are evaluated just when the check fails, so error() is not called on a
  // document that was read.
  EXPECT_TRUE(box) << json::to_string(box.error());
  AssemblyDocument doc{.name = "Everything"};
  doc.parameters = {part::Parameter{.name = "gap", .value = 2.5, .unit = "mm"},
                    part::Parameter{.name = "k", .value = "gap*2", .min = 0.0, .max = 10.0, .description = "factor"}};
  // NonFiniteNumbersAreRefusedByName reaches into these lists by index, for example components[3]
  // for its quaternion and components[4] for its material, so a change of order here must be
  // carried over there.
  doc.components = {
      Component{.id = "c1", .name = "Base", .source = PathSource{"parts/base.lvcad"}, .fixed = true},
      box->components.at(0),
      Component{.id = "c3",
                .source = StepSource{"/abs/motor.step"},
                .transform = Transform{.position = {10, -2.5, 0}, .rotation = std::array<double, 3>{90, 0, 45}},
                .color = "#112233",
                .material = part::MaterialSpec{std::string("aluminium_6061")}},
      Component{.id = "c4",
                .source = PathSource{"sub/arm.lvasm"},
                .transform = Transform{.quaternion = std::array<double, 4>{0, 0, 0.5, 1}},
                .suppressed = true},
      Component{.id = "c5", .source = ModelSource{"m7"}, .material = part::MaterialSpec{part::Material{.name = "Glass", .density = 2.5}}},
  };
  const MateRef face{.component = "c1", .body = "b1", .face = part::FaceSelector{.near = std::vector<part::ExprPoint3>{{0, 0, "gap"}}, .normal = part::SignedAxis::PlusZ}};
  const MateRef edge{.component = "c2", .edge = part::EdgeSelector{.type = part::EdgeType::Circle, .radius = part::Expr(5), .ids = std::vector<std::uint32_t>{3, 4}}};
  const MateRef vertex{.component = "c3", .vertex = part::ExprPoint3{1, 2, 3}};
  const MateRef point{.component = "c2", .point = RefPoint{part::ExprPoint3{0, "gap", 1.5}}};
  const MateRef origin{.component = "c3", .point = RefPoint{std::string("origin")}};
  const MateRef axis{.component = "c2", .axis = part::AxisName::Z};
  const MateRef plane{.component = "c3", .plane = part::BasePlane::YZ};
  // Makes one mate for each entry of kMateKindWords. The cast needs the enumerators to run from 0
  // in the order of that table.
  for (std::size_t i = 0; i < kMateKindWords.size(); ++i) {
    Mate m{.id = "m" + std::to_string(i + 1), .type = static_cast<MateKind>(i)};
    // The two arrays are ordered so that a and b differ at each of the seven positions. With i = 0
    // a is the face and with i = 2 the vertex, which the non-finite cases for mates[0] and
    // mates[2] depend on.
    m.a = std::array{face, edge, vertex, point, origin, axis, plane}[i % 7];
    m.b = std::array{axis, plane, face, origin, vertex, point, edge}[i % 7];
    if (i % 3 == 0) m.name = "mate " + std::to_string(i);
    // Gives some kinds members of their own: an expression naming a parameter, limits without a
    // value, a ratio, or one or two further references.
    if (m.type == MateKind::Distance) m.value = part::Expr("gap");
    if (m.type == MateKind::Angle) {
      m.min = part::Expr(10);
      m.max = part::Expr(80.5);
    }
    if (m.type == MateKind::Gear) m.ratio = part::Expr(2);
    if (m.type == MateKind::Symmetric) m.c = plane;
    if (m.type == MateKind::Width) {
      m.c = face;
      m.d = axis;
    }
    m.flip = i % 2 == 0;
    // Suppresses a single mate, the one with id m6.
    m.suppressed = i == 5;
    doc.mates.push_back(m);
  }
  doc.exploded_view = ExplodedView{part::Expr("k*1.5")};
  return doc;
}

TEST(AssemblyWriter, RoundTripOfEveryRecord) {
  const AssemblyDocument doc = everything();
  const auto first = serialize_assembly_file(doc, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  const auto back = read_assembly_document(std::string_view(*first));
  ASSERT_TRUE(back) << json::to_string(back.error()) << "\n" << *first;
  // With nullopt as the folder, the relative sources and the absolute one must come back exactly
  // as they went in.
  EXPECT_EQ(*back, doc);
  const auto second = serialize_assembly_file(*back, std::nullopt);
  ASSERT_TRUE(second);
  // Equal documents do not prove equal text, so the second writing is compared with the first byte
  // for byte.
  EXPECT_EQ(*second, *first);
  // The value reader reads the same text to the same document.
  const auto value = json::read_raw_json_value(*first);
  ASSERT_TRUE(value);
  const auto from_value = assembly_document_from_value(*value);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(*from_value, doc);
}

using lv::core::kNaN;
using lv::core::kInf;

// The error names the member by its place in the file and not by its C++ name: z of a vertex is
// vertex[2], x of the first near point is near[0][0], and exploded_view is explodedView.
TEST(AssemblyWriter, NonFiniteNumbersAreRefusedByName) {
  struct Case {
    std::function<void(AssemblyDocument&)> spoil;
    const char* member;
  };
  const Case cases[] = {
      {[](AssemblyDocument& d) { d.parameters[0].value = kInf; }, "parameters[0].value"},
      {[](AssemblyDocument& d) { d.parameters[1].max = kNaN; }, "parameters[1].max"},
      {[](AssemblyDocument& d) { d.components[2].transform.position[1] = kNaN; }, "components[2].transform.position[1]"},
      {[](AssemblyDocument& d) { (*d.components[3].transform.quaternion)[3] = -kInf; },
       "components[3].transform.quaternion[3]"},
      {[](AssemblyDocument& d) {
         std::get<part::Material>(d.components[4].material->value).density = kNaN;
       },
       "components[4].material.density"},
      {[](AssemblyDocument& d) { d.mates[2].value = part::Expr(kNaN); }, "mates[2].value"},
      {[](AssemblyDocument& d) { d.mates[2].a.vertex->z = kInf; }, "mates[2].a.vertex[2]"},
      {[](AssemblyDocument& d) { d.mates[0].a.face->near->at(0).x = kNaN; }, "mates[0].a.face.near[0][0]"},
      {[](AssemblyDocument& d) { d.exploded_view->scale = kInf; }, "explodedView.scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Every case spoils a fresh document, so there is one non-finite number in it and the message
    // can mean no other.
    AssemblyDocument doc = everything();
    c.spoil(doc);
    const auto text = serialize_assembly_file(doc, std::nullopt);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
              std::string("cannot save the assembly: ") + c.member + " is not a finite number (NaN or infinity)");
  }
}

// ---- Saving -----------------------------------------------------------------------

class SaveDir : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart test processes that run at the same time and
    // tests within one process.
    root = fs::temp_directory_path() / ("lv_asm_save_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run under the same name would bring stale files into the test.
    fs::remove_all(root);
    fs::create_directories(root);
    // The temporary folder may itself lie behind a symbolic link. The tests compare saved paths
    // with root, so root must be in resolved form; canonical needs an existing path and therefore
    // comes after the creation.
    root = fs::canonical(root);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal does not fail the test.
    fs::remove_all(root, ec);
  }
  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    // The tests need the file to exist, not to hold a real part. The temporary stream is closed at
    // the end of the statement, so the file is complete on return.
    std::ofstream(p) << "x";
  }
  // Valid for path and step sources; for another kind the last get throws, and so does at() for an
  // index past the end.
  static std::string source_path_in(const std::string& text, std::size_t n) {
    const auto doc = read_assembly_document(std::string_view(text));
    EXPECT_TRUE(doc);
    const Component& c = doc->components.at(n);
    if (const auto* p = std::get_if<PathSource>(&c.source)) return p->path;
    return std::get<StepSource>(c.source).path;
  }
  fs::path root;
};

TEST_F(SaveDir, SourcePathsRelativeToTheFileFolder) {
  const fs::path p = root / "p";
  touch(p / "parts" / "a.lvcad");
  touch(root / "q" / "b.lvcad");
  touch(root / "shared" / "c.lvcad");
  AssemblyDocument doc{.name = "A"};
  // Covers a file below the target folder, one outside it, a step file that is not on disk, an
  // embedded part, and a model id that looks like a path below the folder but must not be
  // shortened.
  doc.components = {at_path("c1", (p / "parts" / "a.lvcad").string()), at_path("c2", (root / "q" / "b.lvcad").string()),
                    Component{.id = "c3", .source = StepSource{(p / "parts" / "m.step").string()}},
                    Component{.id = "c4", .source = PartSource{part::empty_part_document("P")}},
                    Component{.id = "c5", .source = ModelSource{(p / "x").string()}}};
  const auto saved = save_assembly_file(doc, p / "asm.lvasm", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, p / "asm.lvasm");
  const std::string text = test_support::read_file(p / "asm.lvasm");
  EXPECT_EQ(source_path_in(text, 0), "parts/a.lvcad");
  EXPECT_EQ(source_path_in(text, 1), (root / "q" / "b.lvcad").string());
  // A step source that does not exist is compared as written.
  EXPECT_EQ(source_path_in(text, 2), "parts/m.step");
  EXPECT_EQ(std::get<ModelSource>(read_assembly_document(std::string_view(text))->components[4].source).model_id,
            (p / "x").string());
  // No temporary file may stay beside the saved one.
  EXPECT_FALSE(fs::exists(p / "asm.lvasm.tmp"));
  EXPECT_TRUE(text.ends_with("}\n"));

  // Saving again elsewhere: the relative source joins the folder it came from.
  const auto reopened = read_assembly_document(std::string_view(text));
  // The last argument is the folder the relative sources refer to so far. "parts/a.lvcad" joined
  // to p lies outside x, so it is saved as an absolute path.
  const auto moved = save_assembly_file(*reopened, root / "x" / "asm.lvasm", p);
  ASSERT_FALSE(moved);  // the folder x does not exist
  EXPECT_TRUE(moved.error().starts_with("cannot write "));
  fs::create_directories(root / "x");
  const auto moved_again = save_assembly_file(*reopened, root / "x" / "asm.lvasm", p);
  ASSERT_TRUE(moved_again) << moved_again.error();
  EXPECT_EQ(source_path_in(test_support::read_file(root / "x" / "asm.lvasm"), 0), (p / "parts/a.lvcad").string());
  // The returned document carries the same rewritten path as the file.
  EXPECT_EQ(std::get<PathSource>(moved_again->document.components[0].source).path, (p / "parts/a.lvcad").string());

  // A relative source leading out of the folder: kept joined when the file
  // exists (its resolved form lies outside), relative again when it does not.
  AssemblyDocument up{.name = "U", .components = {at_path("c1", "../shared/c.lvcad")}};
  ASSERT_TRUE(save_assembly_file(up, root / "p" / "up.lvasm", p));
  EXPECT_EQ(source_path_in(test_support::read_file(p / "up.lvasm"), 0), (p / "../shared/c.lvcad").string());
  fs::remove(root / "shared" / "c.lvcad");
  // With the file gone there is no resolved form, and the joined text still begins with p; taking
  // p off gives "../shared/c.lvcad" again.
  ASSERT_TRUE(save_assembly_file(up, root / "p" / "up.lvasm", p));
  EXPECT_EQ(source_path_in(test_support::read_file(p / "up.lvasm"), 0), "../shared/c.lvcad");
}

TEST_F(SaveDir, FolderBehindASymbolicLink) {
  const fs::path real = root / "real";
  touch(real / "parts" / "a.lvcad");
  fs::create_directory_symlink(real, root / "link");
  // One file is named through the real folder and once more through the link, while the assembly
  // is saved through the link. Both sources come out relative because it is the resolved paths
  // that count, not their spelling.
  AssemblyDocument doc{.name = "A", .components = {at_path("c1", (real / "parts" / "a.lvcad").string()),
                                                   at_path("c2", (root / "link" / "parts" / "a.lvcad").string())}};
  ASSERT_TRUE(save_assembly_file(doc, root / "link" / "asm.lvasm", std::nullopt));
  const std::string text = test_support::read_file(real / "asm.lvasm");
  EXPECT_EQ(source_path_in(text, 0), "parts/a.lvcad");
  EXPECT_EQ(source_path_in(text, 1), "parts/a.lvcad");
}

TEST_F(SaveDir, ExtensionAndFailedWrites) {
  const AssemblyDocument doc{.name = "A"};
  struct Case {
    const char* given;
    const char* written;
  };
  // The extension is recognised in any letter case and then kept as given. Another extension is
  // not replaced but followed by the right one, so model.lvcad becomes model.lvcad.lvasm.
  for (const Case& c : {Case{"model.LVASM", "model.LVASM"}, Case{"model", "model.lvasm"},
                        Case{"model.lvcad", "model.lvcad.lvasm"}}) {
    const auto saved = save_assembly_file(doc, root / c.given, std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->path, root / c.written);
    EXPECT_TRUE(fs::exists(root / c.written));
  }
  // A refused document leaves the file on disk as it was.
  const std::string before = test_support::read_file(root / "model.lvasm");
  AssemblyDocument bad{.name = "B", .components = {at_path("c1", "a.lvcad")}};
  bad.components[0].transform.position[0] = std::numeric_limits<double>::infinity();
  // "model" gains its extension and so means model.lvasm, the file that the loop wrote and whose
  // content was just read.
  const auto refused = save_assembly_file(bad, root / "model", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "cannot save the assembly: components[0].transform.position[0] is not a finite number (NaN or infinity)");
  EXPECT_EQ(test_support::read_file(root / "model.lvasm"), before);
  EXPECT_FALSE(fs::exists(root / "model.lvasm.tmp"));
}

}  // namespace
}  // namespace lv::assembly
