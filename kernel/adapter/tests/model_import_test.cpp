// Model import: display bodies with volumes and the editable bodies behind
// them, placements, the two reports and the refusals of the whole file.

#include "kernel/adapter/model_import.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "kernel/adapter/step_export.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::adapter {
namespace {

// A box with edges 1, 2 and 3, so its volume is 6. The tests below rely on how it is exported: its
// shell is entity #17, which the expected body names and hints spell out, and the placement test
// refers to #10 and #11 of the same text.
std::string exported_box() {
  const std::vector<api::BodyHandle> bodies{*modeling::make_box({0, 0, 0}, {1, 2, 3})};
  return export_step(bodies, "part").value_or("");
}

// The plain case that the later tests vary: one exact solid gives one display body and one
// editable body under the same name, with no notices and without a placement.
TEST(ModelImport, DisplayAndEditableBodies) {
  auto imported = import_model(exported_box(), 0.01);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 1u);
  const ModelDisplayBody& shown = imported->bodies[0];
  EXPECT_EQ(shown.name, "Shell #17");
  EXPECT_TRUE(shown.has_volume);
  EXPECT_NEAR(shown.volume, 6.0, 1e-5);
  // Six rectangular faces need at least two triangles each, hence 12; a finer mesh also passes.
  EXPECT_GE(shown.mesh.triangle_count(), 12u);
  EXPECT_TRUE(imported->report.notices.empty());
  ASSERT_TRUE(imported->editable.has_value());
  EXPECT_FALSE(imported->editable->placed);
  ASSERT_EQ(imported->editable->bodies.size(), 1u);
  EXPECT_TRUE(imported->editable->bodies[0].exact);
  EXPECT_EQ(imported->editable->bodies[0].name, "Shell #17");
}

// Export followed by import must keep each primitive an exact solid. The notices are checked to be
// empty as well, so a body that came back only through a fallback with a notice would fail here
// even if its volume were right.
TEST(ModelImport, PrimitivesRoundTrip) {
  const double pi = 3.141592653589793;
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> body;
    double volume;
  };
  // Expected volumes from the closed formulas: 2 * 3 * 4 = 24 for the box, 9 pi or about 28.27 for
  // the cylinder, and 32/3 pi or about 33.51 for the sphere.
  const std::vector<Case> cases = {
      {"box", modeling::make_box({0, 0, 0}, {2, 3, 4}), 24.0},
      {"cylinder", modeling::make_cylinder({1, 2, 3}, {0, 0, 1}, 1.5, 4.0), pi * 1.5 * 1.5 * 4.0},
      {"sphere", modeling::make_sphere({0, 0, 0}, 2.0), 4.0 / 3.0 * pi * 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<api::BodyHandle> bodies{*c.body};
    // Chords of 0.001 lose well under 0.5 % of these volumes.
    auto imported = import_model(export_step(bodies, "part").value_or(""), 0.001);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    EXPECT_TRUE(imported->report.notices.empty());
    ASSERT_EQ(imported->bodies.size(), 1u);
    EXPECT_TRUE(imported->bodies[0].has_volume);
    // The margin is relative, because chords cut inside curved faces and the loss grows with the
    // body: about 0.14 for the cylinder and 0.17 for the sphere.
    EXPECT_NEAR(imported->bodies[0].volume, c.volume, 0.005 * c.volume);
    ASSERT_TRUE(imported->editable.has_value());
    ASSERT_EQ(imported->editable->bodies.size(), 1u);
    EXPECT_TRUE(imported->editable->bodies[0].exact);
  }
}

// The meshing test an imported solid passes meshes its faces as its display
// mesh does, and the display mesh takes those face meshes over: it is still
// exactly the editable solid's own display mesh, made afresh with no mesh
// remembered. Cylinders are the case where the test must mesh the faces as
// rebuilt (their sides lengthened), and tolerances that the body's box
// clamps (up, then down) the case where it must clamp as the display does.
TEST(ModelImport, DisplayMeshIsTheEditableSolidsOwn) {
  struct Case {
    const char* name;
    std::expected<api::BodyHandle, api::KernelError> body;
    double tolerance;
  };
  // The two clamped cases ask for tolerances far out of proportion to the body: 1e-6 for a
  // cylinder of radius 40, and 1.0 for one whose radius is only 0.5.
  const std::vector<Case> cases = {
      {"box", modeling::make_box({0, 0, 0}, {8, 6, 5}), 0.05},
      {"cylinder", modeling::make_cylinder({3, 3, 0}, {0, 0, 1}, 3.5, 7.0), 0.05},
      {"cylinder, tolerance clamped up", modeling::make_cylinder({0, 0, 0}, {1, 0, 0}, 40.0, 10.0), 1e-6},
      {"cylinder, tolerance clamped down", modeling::make_cylinder({0, 0, 0}, {0, 1, 1}, 0.5, 2.0), 1.0},
      {"sphere", modeling::make_sphere({1, 0, 0}, 2.0), 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<api::BodyHandle> bodies{*c.body};
    const std::string text = export_step(bodies, "part").value_or("");
    // Starts each case with nothing remembered, so the import has to make its face meshes itself
    // and cannot pick up those of an earlier case or test.
    meshing::forget_face_meshes();
    auto imported = import_model(text, c.tolerance);
    ASSERT_TRUE(imported.has_value()) << imported.error().message;
    ASSERT_EQ(imported->bodies.size(), 1u);
    ASSERT_TRUE(imported->editable.has_value());
    ASSERT_EQ(imported->editable->bodies.size(), 1u);
    ASSERT_TRUE(imported->editable->bodies[0].exact);
    // Must stand between the import and the tessellation below. Otherwise the second mesh could be
    // put together from the face meshes the import left behind, and the comparison would hold a
    // mesh against itself.
    meshing::forget_face_meshes();
    const auto fresh = meshing::tessellate_body(imported->editable->bodies[0].body, c.tolerance);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
    const api::MeshBuffers& shown = imported->bodies[0].mesh;
    // Two empty meshes would also compare equal, so the display mesh must hold something before
    // equality means anything.
    EXPECT_GT(shown.triangle_count(), 0u);
    // Exact equality without a margin is intended: both meshes should come from the same steps on
    // the same solid. Positions and indices are compared on their own first, so that a failure
    // tells which of them differs.
    EXPECT_EQ(shown.positions, fresh->positions);
    EXPECT_EQ(shown.indices, fresh->indices);
    EXPECT_TRUE(shown == *fresh);
  }
}

TEST(ModelImport, ThreePlacements) {
  std::string text = exported_box();
  // #9005 maps representation #10 from an origin placement, and each MAPPED_ITEM puts it at
  // another target: x = 10, 20 and 30. All placements share the directions #9002 and #9003, so the
  // copies are moved but not turned. The numbers from #9001 up must stay clear of those the
  // exporter writes.
  const std::string extra =
      "#9001=CARTESIAN_POINT('',(0.,0.,0.));\n#9002=DIRECTION('',(0.,0.,1.));\n#9003=DIRECTION('',(1.,0.,0.));\n"
      "#9004=AXIS2_PLACEMENT_3D('',#9001,#9002,#9003);\n#9005=REPRESENTATION_MAP(#9004,#10);\n"
      "#9011=CARTESIAN_POINT('',(10.,0.,0.));\n#9012=AXIS2_PLACEMENT_3D('',#9011,#9002,#9003);\n"
      "#9013=CARTESIAN_POINT('',(20.,0.,0.));\n#9014=AXIS2_PLACEMENT_3D('',#9013,#9002,#9003);\n"
      "#9015=CARTESIAN_POINT('',(30.,0.,0.));\n#9016=AXIS2_PLACEMENT_3D('',#9015,#9002,#9003);\n"
      "#9021=MAPPED_ITEM('',#9005,#9012);\n#9022=MAPPED_ITEM('',#9005,#9014);\n#9023=MAPPED_ITEM('',#9005,#9016);\n"
      "#9030=SHAPE_REPRESENTATION('',(#9021,#9022,#9023),#11);\n";
  // The header section ends with ENDSEC; too, so the search runs from the back to land at the end
  // of the DATA section.
  text.insert(text.rfind("ENDSEC;"), extra);
  auto imported = import_model(text, 0.01);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  ASSERT_EQ(imported->bodies.size(), 3u);
  ASSERT_TRUE(imported->editable.has_value());
  EXPECT_TRUE(imported->editable->placed);
  ASSERT_EQ(imported->editable->bodies.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = "Shell #17 (" + std::to_string(k + 1) + " of 3)";
    EXPECT_EQ(imported->bodies[k].name, name);
    EXPECT_EQ(imported->editable->bodies[k].name, name);
    EXPECT_NEAR(imported->bodies[k].volume, 6.0, 1e-5);
    // positions[0] is the x coordinate of the first vertex. Relative to the first copy, which
    // itself stands at x = 10, the others are shifted by 10 and 20. This needs the same vertex
    // order in every copy.
    EXPECT_NEAR(imported->bodies[k].mesh.positions[0], imported->bodies[0].mesh.positions[0] + 10.0f * k, 1e-4);
  }
}

TEST(ModelImport, ShellsThatCannotBeConverted) {
  // The first face's surface as a value-instance reference.
  std::string text = exported_box();
  // Finds the first face, then searches backwards from its closing parenthesis for the last ", #",
  // which precedes the surface because the bounds are listed before it. The character at comma + 2
  // is the # itself, so only the kind of reference changes and the number stays.
  const auto at = text.find("ADVANCED_FACE('', (");
  const auto comma = text.rfind(", #", text.find(");", at));
  text.replace(comma + 2, 1, "@");
  auto imported = import_model(text, 0.01);
  ASSERT_FALSE(imported.has_value());
  // The only shell is skipped, so the whole import is refused. The message is the general one, and
  // the reason for the single shell is carried by the hint.
  EXPECT_EQ(imported.error().message, kNothingDisplayedMessage);
  EXPECT_EQ(imported.error().hint, std::optional<std::string>("Shell #17: skipped (converter crashed)"));
}

// A box of side 10 with two unit boxes inside as its cavities; the outer
// shell lists one more face on a CARTESIAN_POINT, which its conversion
// cannot take: one lost entity.
TEST(ModelImport, CavitiesOfAnOuterShellThatLosesAnEntity) {
  // The outer box must come first: the solids are told apart below only by their order in the
  // exported text.
  const std::vector<api::BodyHandle> boxes{*modeling::make_box({0, 0, 0}, {10, 10, 10}),
                                           *modeling::make_box({1, 1, 1}, {2, 2, 2}),
                                           *modeling::make_box({5, 5, 5}, {6, 6, 6})};
  std::string text = export_step(boxes, "part").value_or("");
  // The solids in file order: #b=MANIFOLD_SOLID_BREP('', #shell);
  const std::regex brep(R"(#(\d+) ?= ?MANIFOLD_SOLID_BREP\('', ?#(\d+)\);)");
  // Group 1 of each match is the number of the solid and group 2 that of its shell. The matches
  // point into text, so whatever is needed later has to be copied out before text is edited.
  std::vector<std::smatch> solids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), brep); it != std::sregex_iterator(); ++it) {
    solids.push_back(*it);
  }
  ASSERT_EQ(solids.size(), 3u) << text.substr(0, 4000);
  const std::string outer = solids[0][2];
  const std::string first = solids[1][2];
  const std::string second = solids[2][2];
  // The outer solid becomes a solid with the two inner shells as voids; the
  // inner solids are renamed so that only the cavities list their shells.
  const std::string voids = "#" + std::string(solids[0][1]) + "=BREP_WITH_VOIDS('',#" + outer +
                            ",(#9101,#9102));";
  // Copied to strings now, since the replacement below invalidates the matches. The outer solid
  // keeps its number, so references to it elsewhere in the file still hold.
  const std::string inner1 = std::string(solids[1][0]);
  const std::string inner2 = std::string(solids[2][0]);
  text.replace(text.find(solids[0][0]), solids[0][0].length(), voids);
  for (const std::string& inner : {inner1, inner2}) {
    // Searched afresh for each solid, as every replacement shifts the text behind it.
    const auto at = text.find(inner);
    text.replace(at, inner.size(), std::regex_replace(inner, std::regex("MANIFOLD_SOLID_BREP"), "NOT_A_SOLID"));
  }
  // The extra face goes into the outer shell's face list.
  const std::regex shell("#" + outer + R"( ?= ?CLOSED_SHELL\('', ?\()");
  std::smatch at;
  ASSERT_TRUE(std::regex_search(text, at, shell));
  // The match ends just after the opening parenthesis of the face list, so the new reference with
  // its comma becomes the first entry and the existing faces follow unchanged.
  text.insert(static_cast<std::size_t>(at.position(0) + at.length(0)), "#9103,");
  // The inner shells were exported as outer boundaries of their own boxes; the .F. flag reverses
  // them for use as cavities. #9103 names the point #9100 where a face has its surface.
  text.insert(text.rfind("ENDSEC;"), "#9100=CARTESIAN_POINT('',(0.,0.,0.));\n#9101=ORIENTED_CLOSED_SHELL('',*,#" +
                                         first + ",.F.);\n#9102=ORIENTED_CLOSED_SHELL('',*,#" + second +
                                         ",.F.);\n#9103=ADVANCED_FACE('',(),#9100,.T.);\n");

  auto imported = import_model(text, 0.01);
  ASSERT_TRUE(imported.has_value()) << imported.error().message;
  const std::string label = "Shell #" + outer;
  // Keeps the order of the notices, so the comparisons below check their sequence and number as
  // well as their wording.
  const auto messages = [](const auto& report) {
    std::vector<std::string> out;
    for (const auto& n : report.notices) out.push_back(n.message);
    return out;
  };
  const std::string released = label +
                               ": its 2 cavities could not be kept in the solid (the outer shell could not be "
                               "converted); they are imported as separate bodies";
  // The lost-entity notice goes to the display report only; the fallback's
  // reason is its text.
  EXPECT_EQ(messages(imported->report),
            (std::vector<std::string>{label + ": 1 STEP entities could not be converted", released,
                                      label + ": could not be converted to an exact solid (1 STEP entities could "
                                              "not be converted); Edit as Part keeps it as a mesh-only body"}));
  ASSERT_TRUE(imported->editable.has_value());
  EXPECT_EQ(messages(imported->editable->report),
            (std::vector<std::string>{released, label + ": kept as a mesh-only body, it could not be converted to "
                                                        "an exact solid (1 STEP entities could not be converted); "
                                                        "it can be viewed, measured and exported but not edited"}));
  // The cavities come after every selected shell, under their own labels.
  ASSERT_EQ(imported->bodies.size(), 3u);
  EXPECT_EQ(imported->bodies[0].name, label);
  EXPECT_EQ(imported->bodies[1].name, "Shell #" + first);
  EXPECT_EQ(imported->bodies[2].name, "Shell #" + second);
  // The full 1000, not 998: the released cavities are no longer subtracted, and the lost face
  // takes nothing away from the box's own six.
  EXPECT_NEAR(imported->bodies[0].volume, 1000.0, 1e-3);
  EXPECT_NEAR(imported->bodies[1].volume, 1.0, 1e-5);
  EXPECT_NEAR(imported->bodies[2].volume, 1.0, 1e-5);
  ASSERT_EQ(imported->editable->bodies.size(), 3u);
  EXPECT_FALSE(imported->editable->bodies[0].exact);
  EXPECT_TRUE(imported->editable->bodies[1].exact);
}

TEST(ModelImport, ParseErrorWording) {
  // A file without a DATA section.
  const std::string header_only =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nEND-ISO-10303-21;\n";
  // The missing section is a parse error, so the import stops before it looks for shells, and
  // there is no hint to give.
  auto refused = import_model(header_only, 0.01);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "STEP parse error: not a valid STEP file: syntax error (in DATA section)");
  EXPECT_FALSE(refused.error().hint.has_value());
  EXPECT_EQ(refused.error().kind, api::KernelErrorKind::UnreadableInput);
}

TEST(ModelImport, RefusalsAndProfiling) {
  auto garbage = import_model("not a STEP file", 0.01);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().kind, api::KernelErrorKind::UnreadableInput);

  const std::string empty =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\n"
      "END-ISO-10303-21;\n";
  // This text parses, unlike the one above, but holds a single point and no shell, so it is
  // refused with a message and hint of its own.
  auto none = import_model(empty, 0.01);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, kNoBrepShellsMessage);
  EXPECT_EQ(none.error().hint, std::optional<std::string>(std::string(kModelNoShellsHint)));

  ::setenv("LUMOVESSA_PROFILE_IMPORT", "", 1);
  ::testing::internal::CaptureStderr();
  auto timed = import_model(exported_box(), 0.01);
  // The capture ends and the variable is removed before anything is asserted, so a failing
  // assertion cannot leave either in force for later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("LUMOVESSA_PROFILE_IMPORT");
  ASSERT_TRUE(timed.has_value());
  // Only the fixed start of each line is looked for, since the measured times differ from run to
  // run; the order of the phases is not checked.
  for (const char* phase : {"  [import] parse: ", "  [import] Shell #17 to_compressed_shell: ",
                            "  [import] Shell #17 solid_from_shell: ", "  [import] Shell #17 tessellate: "}) {
    EXPECT_NE(err.find(phase), std::string::npos) << phase << "\n" << err;
  }
}

}  // namespace
}  // namespace lv::adapter
