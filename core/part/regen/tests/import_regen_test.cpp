/*
 * Runs import features on an embedded STEP file and checks the bodies, face names and errors they
 * produce. The fixture exports boxes to STEP text with the real kernel and embeds it as "e1"; each
 * feature then goes through a counting kernel. Within a test the features share one state, so
 * bodies pile up and later indices depend on the earlier imports. The import count shows that
 * selections, transforms and operations work on one parsed result instead of reading the file
 * again.
 */
#include "core/part/regen/import_regen.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/solid_fixture.hpp"

namespace lv::part {
namespace {

using testing::read_record;

ImportFeature import(std::string_view text) { return read_record<ImportFeature>(read_import, text); }

// A kernel that counts the STEP imports it runs.
class ImportCountingKernel : public testing::ForwardingKernel {
 public:
  std::expected<adapter::ImportResult, api::KernelError> import_step_with_options(std::string_view content,
                                                                                 bool include_hidden,
                                                                                 bool unplaced) const override {
    // Counted before forwarding, so an import that fails counts too.
    ++imports;
    return real.import_step_with_options(content, include_hidden, unplaced);
  }
  // Mutable because the overridden method is const.
  mutable int imports = 0;
};

// A part state whose embedded file "e1" holds the STEP text of the boxes.
struct ImportFixture {
  ImportCountingKernel kernel;
  PartDocument document = empty_part_document("part");
  EmbeddedFiles files;
  RegenEnv env;
  // Members are built in the order they are declared, so state has to stay below the kernel,
  // document and env it is made from.
  RegenState state{kernel, document, env, {}};

  explicit ImportFixture(const std::vector<std::pair<core::Point3, core::Point3>>& boxes) {
    std::vector<api::BodyHandle> bodies;
    // Goes to the real kernel directly; the fixture's own set-up leaves the import count at zero.
    for (const auto& [lo, hi] : boxes) bodies.push_back(*kernel.real.make_box(lo, hi));
    auto text = kernel.real.export_step(bodies, "model");
    EXPECT_TRUE(text.has_value());
    files["e1"] = EmbeddedFile{"model.step", std::make_shared<const std::vector<std::uint8_t>>(text->begin(), text->end())};
    // Points at the member, not at a copy, so a test can swap the bytes of "e1" afterwards and the
    // next import sees them.
    env.import.embedded = &files;
  }
  double volume(std::size_t i) const { return kernel.real.body_mass_properties(state.bodies.at(i).handle)->volume; }
};

TEST(ImportFeature, EmbeddedBoxAndSharedImport) {
  ImportFixture f({{{0, 0, 0}, {10, 20, 30}}});
  const auto first = regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"},"placed":true,"skipHidden":true})"));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "1 solid(s) from model.step");
  ASSERT_EQ(f.state.bodies.size(), 1u);
  EXPECT_NEAR(f.volume(0), 6000, 6000 * 1e-9);
  // A plain file has neither hidden solids nor placements: the second
  // feature (key K:all:unplaced) reuses the first import (key K).
  const auto second = regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"}})"));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(f.kernel.imports, 1);
  EXPECT_EQ(f.state.bodies.size(), 2u);
}

TEST(ImportFeature, SelectionPlacementAndOperation) {
  ImportFixture f({{{0, 0, 0}, {1, 1, 1}}, {{5, 0, 0}, {7, 2, 2}}, {{10, 0, 0}, {13, 3, 3}}});
  // The list's order decides the order of the bodies and a repeated index counts once: 2, 0, 2
  // gives the 3 mm cube (27) and then the unit cube (1).
  const auto picked = regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"},"bodies":[2,0,2]})"));
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(*picked, "2 solid(s) from model.step");
  ASSERT_EQ(f.state.bodies.size(), 2u);
  EXPECT_NEAR(f.volume(0), 27, 1e-9);
  EXPECT_NEAR(f.volume(1), 1, 1e-9);

  // Rotated a quarter turn about the z line through (10, 0, 0), then lifted.
  const auto moved = regen_import_feature(
      f.state, "f1", import(R"({"source":{"embedded":"e1"},"bodies":[0],"transform":{"rotate":{"axis":{"origin":[10,0,0],"direction":[0,0,2]},"angle":90},"translate":[0,0,5]}})"));
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // The turn about (10, 0) sends (x, y) to (10 - y, x - 10), so the unit cube lands on x 9 to 10
  // and y -10 to -9. The axis direction has length 2, which must not scale anything.
  const auto box = f.kernel.real.bounding_box(f.state.bodies.back().handle);
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->min.x, 9, 1e-9);
  EXPECT_NEAR(box->min.y, -10, 1e-9);
  EXPECT_NEAR(box->min.z, 5, 1e-9);
  EXPECT_NEAR(box->max.x, 10, 1e-9);

  // Cut into the first body: the unit cube is taken from the 3 mm cube.
  const auto cut = regen_import_feature(
      f.state, "f1", import(R"({"source":{"embedded":"e1"},"bodies":[0],"operation":"cut","target":"b0","transform":{"translate":[10,0,0]}})"));
  ASSERT_TRUE(cut.has_value()) << cut.error();
  // Body b0 is the 3 mm cube that starts at x = 10. The unit cube moved by 10 lies wholly inside
  // its corner, so 27 - 1 = 26 remains.
  EXPECT_NEAR(f.volume(0), 26, 1e-9);
  EXPECT_EQ(f.kernel.imports, 1);
}

// The faces' names of a body and their outward normals (planar faces).
std::vector<std::pair<std::string, core::Vector3>> named_normals(const ImportFixture& f, std::size_t body) {
  const auto names = f.kernel.real.element_names(f.state.bodies.at(body).handle);
  EXPECT_TRUE(names.has_value());
  std::vector<std::pair<std::string, core::Vector3>> out;
  for (const adapter::NamedFace& face : names->faces) {
    // A face without a name becomes an empty string and one without a normal a zero vector, so
    // either shows up as a mismatch in the comparison and is not skipped.
    out.emplace_back(face.name.value_or(""), face.normal.value_or(core::Vector3{0, 0, 0}));
  }
  // Sorting by name makes two bodies comparable index by index, whatever order the kernel lists
  // faces in. The sort is textual: it matches the face numbers here because a box has six, but
  // "10" would come before "2".
  std::ranges::sort(out, [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

TEST(ImportFeature, FacesAreNamedByTheirPlaceInTheFile) {
  ImportFixture f({{{0, 0, 0}, {1, 1, 1}}, {{5, 0, 0}, {7, 2, 2}}, {{10, 0, 0}, {13, 3, 3}}});
  ASSERT_TRUE(regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"},"bodies":[2]})")));
  const auto alone = named_normals(f, 0);
  ASSERT_EQ(alone.size(), 6u);
  // The name holds the feature, the solid's index in the file and the face's index. It says s2
  // although this solid was imported alone and is body 0 of the state.
  for (std::size_t k = 0; k < alone.size(); ++k) EXPECT_EQ(alone[k].first, fmt::format("f1:s2.{}", k));
  // The same file again with every solid, and the third solid turned and
  // lifted: its faces have the same names, each on the same face of the
  // solid (its normal turned a quarter about z).
  ASSERT_TRUE(regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"}})")));
  // Body 0 came from the first import and bodies 1 to 3 from this one, so 3 is the file's third
  // solid. The turned copy below becomes body 4.
  EXPECT_EQ(named_normals(f, 3), alone);
  ASSERT_TRUE(regen_import_feature(
      f.state, "f1",
      import(R"({"source":{"embedded":"e1"},"bodies":[2],"transform":{"rotate":{"axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":90},"translate":[0,0,5]}})")));
  const auto turned = named_normals(f, 4);
  ASSERT_EQ(turned.size(), alone.size());
  for (std::size_t k = 0; k < alone.size(); ++k) {
    SCOPED_TRACE(alone[k].first);
    EXPECT_EQ(turned[k].first, alone[k].first);
    const core::Vector3 n = alone[k].second;
    // A quarter turn about z takes (x, y) to (-y, x), for example (1, 0, 0) to (0, 1, 0). The lift
    // does not change a normal.
    EXPECT_NEAR(turned[k].second.x, -n.y, 1e-12);
    EXPECT_NEAR(turned[k].second.y, n.x, 1e-12);
    EXPECT_NEAR(turned[k].second.z, n.z, 1e-12);
  }
  EXPECT_EQ(f.kernel.imports, 1);
}

TEST(ImportFeature, Refusals) {
  struct Case {
    const char* record;
    const char* error;
  };
  // Index 3 is the first one past the end of three solids. The out-of-range lengths pin the number
  // format as well: 1e300 stays in exponent form, while 3e6 is written out as 3000000.0.
  const Case cases[] = {
      {R"({"source":{"embedded":"e1"},"bodies":[3]})",
       "bodies: 3 is out of range (model.step has 3 solid(s), numbered from 0)"},
      {R"({"source":{"embedded":"e1"},"bodies":[]})", "bodies is empty"},
      {R"({"source":{"embedded":"e9"}})", "the embedded file 'e9' is missing from this part (re-import the STEP file)"},
      {R"({"source":{"embedded":"e1"},"transform":{"rotate":{"axis":{"origin":[0,0,0],"direction":[0,0,0]},"angle":5}}})",
       "transform.rotate.axis.direction must be non-zero"},
      {R"({"source":{"embedded":"e1"},"transform":{"rotate":{"axis":{"origin":[0,0,0],"direction":[0,0,1]},"angle":"a"}}})",
       "transform.rotate.angle: in expression \"a\": unknown name 'a'"},
      {R"({"source":{"embedded":"e1"},"transform":{"translate":[0,0,1e300]}})",
       "transform.translate 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {R"({"source":{"embedded":"e1"},"transform":{"rotate":{"axis":{"origin":[3e6,0,0],"direction":[0,0,1]},"angle":5}}})",
       "transform.rotate.axis.origin 3000000.0 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {R"({"source":{"embedded":"e1"},"transform":{"translate":[0,"t",0]}})",
       "transform.translate: in expression \"t\": unknown name 't'"},
  };
  // One fixture serves all the cases, which works because a refusal must leave the state without
  // bodies; the check at the end of the loop holds that.
  ImportFixture f({{{0, 0, 0}, {1, 1, 1}}, {{5, 0, 0}, {7, 2, 2}}, {{10, 0, 0}, {13, 3, 3}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto note = regen_import_feature(f.state, "f1", import(c.record));
    ASSERT_FALSE(note.has_value());
    EXPECT_EQ(note.error(), c.error);
    EXPECT_TRUE(f.state.bodies.empty());
  }
}

TEST(ImportFeature, KernelFailureNamesTheSource) {
  ImportFixture f({{{0, 0, 0}, {1, 1, 1}}});
  const std::string junk = "not a step file";
  // Swapped before anything is imported, so no earlier result can answer for the file. The file
  // name stays, and the error is expected to begin with it.
  f.files["e1"].bytes = std::make_shared<const std::vector<std::uint8_t>>(junk.begin(), junk.end());
  const auto note = regen_import_feature(f.state, "f1", import(R"({"source":{"embedded":"e1"}})"));
  ASSERT_FALSE(note.has_value());
  // Just the prefix is compared, as what follows it is left to the kernel.
  EXPECT_EQ(note.error().rfind("model.step: ", 0), 0u) << note.error();
}

}  // namespace
}  // namespace lv::part
