/*
 * Checks how a look and a set of body styles are merged into one resolved style per body, using a
 * fake kernel built from lambdas instead of real geometry. apply_appearance is tested alone first,
 * as a layer written over defaults. apply_body_styles is then run over two bodies, b0 and b1, with
 * a part material, a part look and per-body styles as inputs. Bad input does not make the call
 * fail: it ends up in the warnings list, whose wording and order these tests pin, while the styles
 * list still has an entry for the bodies.
 */
#include "core/part/regen/body_styles.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv::part {
namespace {

using Ids = std::vector<std::uint32_t>;

// Body i has faces: 0 top (+Z, on max z), 1 bottom (-Z), 2 a cylinder wall.
BodyFaceQueries box_kernel(bool classify) {
  // The lambdas ignore the body index, so b0 and b1 have the same three faces and the same unit
  // box.
  BodyFaceQueries q;
  q.faces = [](std::size_t) -> std::expected<std::vector<SelectorFace>, std::string> {
    std::vector<SelectorFace> faces(3);
    faces[0] = {.id = 0, .planar = true, .normal = core::Vector3{0, 0, 1}, .plane_point = core::Point3{0, 0, 1},
                .loops = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}}}};
    faces[1] = {.id = 1, .planar = true, .normal = core::Vector3{0, 0, -1}, .plane_point = core::Point3{0, 0, 0},
                .loops = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}};
    // Has no plane, normal or loops, so plane filters have no boundary points to test here.
    faces[2] = {.id = 2};
    return faces;
  };
  q.box = [](std::size_t) -> std::expected<SelectorBox, std::string> { return SelectorBox{0, 0, 0, 1, 1, 1}; };
  // When classify is false, q.classes stays unset; that is how the fake stands for a kernel that
  // cannot tell surface kinds apart.
  if (classify) {
    q.classes = [](std::size_t) -> std::optional<std::vector<SelectorFaceClass>> {
      return std::vector<SelectorFaceClass>{{.id = 0, .kind = SurfaceKind::Plane},
                                            {.id = 1, .kind = SurfaceKind::Plane},
                                            {.id = 2, .kind = SurfaceKind::Cylinder, .radius = 0.5}};
    };
  }
  return q;
}

const std::vector<std::string> kBodies = {"b0", "b1"};

TEST(ApplyAppearance, FinishesColoursNumbersAndNames) {
  ResolvedAppearance w;
  EXPECT_EQ(w.color, "#c3ccd6");
  EXPECT_EQ(w.metalness, 0.15);
  EXPECT_EQ(w.roughness, 0.55);
  EXPECT_EQ(w.clearcoat, 0.0);
  EXPECT_EQ(w.clearcoat_roughness, 0.1);
  EXPECT_EQ(w.opacity, 1.0);
  EXPECT_EQ(w.anisotropy, 0.0);

  // The finish alone moves roughness from the default 0.55 to 0.32 and anisotropy from 0.0 to 0.7.
  apply_appearance(w, {.finish = Finish::Brushed});
  EXPECT_EQ(w.roughness, 0.32);
  EXPECT_EQ(w.anisotropy, 0.7);
  ResolvedAppearance explicit_roughness;
  // A roughness given next to the finish wins over the finish's 0.32, but the finish still
  // supplies the anisotropy.
  apply_appearance(explicit_roughness, {.finish = Finish::Brushed, .roughness = 0.5});
  EXPECT_EQ(explicit_roughness.roughness, 0.5);
  EXPECT_EQ(explicit_roughness.anisotropy, 0.7);
  EXPECT_EQ(explicit_roughness.finish, Finish::Brushed);

  ResolvedAppearance v;
  // Out-of-range numbers are clamped to 0..1, so -0.2 becomes 0.0 and 1.5 becomes 1.0, and the
  // name loses its outer blanks.
  apply_appearance(v, {.name = "  shiny  ", .color = "red", .metalness = -0.2, .opacity = 1.5});
  EXPECT_EQ(v.metalness, 0.0);
  EXPECT_EQ(v.opacity, 1.0);
  EXPECT_EQ(v.name, "shiny");
  const std::string red = v.color;
  // A second layer on the same object: a blank name, an unreadable colour and a NaN roughness
  // count as not given, so the earlier values stay, here the default 0.55 for roughness.
  apply_appearance(v, {.name = "   ", .color = "not a colour", .roughness = std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(v.color, red);
  EXPECT_EQ(v.name, "shiny");
  EXPECT_EQ(v.roughness, 0.55);
}

TEST(ApplyBodyStyles, NothingGivenNothingResolved) {
  const auto r = apply_body_styles(box_kernel(true), std::nullopt, std::nullopt, {}, kBodies, {});
  EXPECT_TRUE(r.warnings.empty());
  // Bodies without any style still get an entry, so styles can be indexed by body position.
  ASSERT_EQ(r.styles.size(), 2u);
  for (const ResolvedBodyStyle& s : r.styles) {
    EXPECT_FALSE(s.material || s.appearance);
    EXPECT_TRUE(s.face_appearances.empty());
  }
}

TEST(ApplyBodyStyles, MaterialsLayersAndWarnings) {
  const Material steel{.name = "Shop steel", .density = 7.85, .appearance = Appearance{.metalness = 0.9}};
  BodyStyles styles;
  // Two separate failures: b1 exists but names an unknown material, while b9 is not among the
  // bodies at all.
  styles["b1"] = BodyStyle{.material = MaterialSpec{std::string("unobtainium")}};
  styles["b9"] = BodyStyle{};
  const auto r = apply_body_styles(box_kernel(true), MaterialSpec{steel}, Appearance{.color = "#00ff00"}, styles,
                                   kBodies, {});
  // The unknown body is reported before the failure inside b1, although b9 comes after b1 by name.
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0], "bodyStyles: no body 'b9' (bodies: b0, b1)");
  // rfind with position 0 is a prefix test, which leaves the rest of the message free to change.
  EXPECT_EQ(r.warnings[1].rfind("body 'b1': unknown material 'unobtainium'", 0), 0u) << r.warnings[1];
  const ResolvedBodyStyle& b0 = r.styles[0];
  ASSERT_TRUE(b0.material.has_value());
  EXPECT_EQ(b0.material->name, "Shop steel");
  EXPECT_TRUE(b0.material->custom);
  EXPECT_EQ(b0.material->source, MaterialSource::Part);
  ASSERT_TRUE(b0.appearance.has_value());
  // The layers add up: metalness comes from the material's look, and the colour from the part's
  // look laid over it.
  EXPECT_EQ(b0.appearance->metalness, 0.9);
  EXPECT_EQ(b0.appearance->name, "Shop steel");  // the material's name stands for its look
  EXPECT_EQ(b0.appearance->color, "#00ff00");
  // The failed body material does not fall back to the part's.
  EXPECT_FALSE(r.styles[1].material.has_value());
  // 0.15 is the default, so steel's 0.9 did not reach b1; the part's green look is what gives b1
  // an appearance to read.
  EXPECT_EQ(r.styles[1].appearance->metalness, 0.15);
}

TEST(ApplyBodyStyles, FaceStylesLaterWinsAndFailuresWarn) {
  BodyStyles styles;
  styles["b0"] = BodyStyle{.faces = {
                               FaceStyle{.faces = {.ids = Ids{0}}, .appearance = {.color = "red"}},
                               FaceStyle{.faces = {.plane = BoundsSide::MaxZ}, .appearance = {.color = "blue"}},
                               FaceStyle{.faces = {.surface = SurfaceKind::Cylinder}, .appearance = {.opacity = 0.5}},
                               FaceStyle{.faces = {.ids = Ids{7}}, .appearance = {}},
                           }};
  const auto r = apply_body_styles(box_kernel(true), std::nullopt, std::nullopt, styles, kBodies, {});
  ASSERT_EQ(r.warnings.size(), 1u);
  // The index in the message counts from zero, so 3 is the fourth face style, the one asking for
  // face 7.
  EXPECT_EQ(r.warnings[0], "body 'b0' face appearance 3: face id 7 does not exist (body has 3 faces)");
  const ResolvedBodyStyle& b0 = r.styles[0];
  EXPECT_FALSE(b0.appearance.has_value());
  // The first style lost its only face to the second; plane max_z also took
  // the cylinder (a face without boundary points passes), which the third
  // style then took over.
  ASSERT_EQ(b0.face_appearances.size(), 2u);
  EXPECT_EQ(b0.face_appearances[0].faces, (Ids{0}));
  EXPECT_NE(b0.face_appearances[0].appearance.color, "#c3ccd6");
  EXPECT_EQ(b0.face_appearances[1].faces, (Ids{2}));
  // The cylinder's look starts again from the default colour: taking a face over replaces the blue
  // style's look rather than adding to it.
  EXPECT_EQ(b0.face_appearances[1].appearance.color, "#c3ccd6");
  EXPECT_EQ(b0.face_appearances[1].appearance.opacity, 0.5);

  const auto unclassified = apply_body_styles(box_kernel(false), std::nullopt, std::nullopt, styles, kBodies, {});
  ASSERT_GE(unclassified.warnings.size(), 1u);
  // The first warning is for index 2, so the id and plane filters before it worked without
  // classification.
  EXPECT_EQ(unclassified.warnings[0],
            "body 'b0' face appearance 2: this geometry kernel cannot classify faces "
            "(surface/radius/diameter/concave/axis)");

  BodyFaceQueries failing = box_kernel(true);
  failing.faces = [](std::size_t) -> std::expected<std::vector<SelectorFace>, std::string> {
    return std::unexpected(std::string("body is mesh-only"));
  };
  const auto no_faces = apply_body_styles(failing, std::nullopt, std::nullopt, styles, kBodies, {});
  // Exactly one warning is expected although b0 has four face styles: the face listing fails once
  // for the body, and b1, which has no face styles, adds none.
  EXPECT_EQ(no_faces.warnings, (std::vector<std::string>{"body 'b0': body is mesh-only"}));
  EXPECT_TRUE(no_faces.styles[0].face_appearances.empty());
}

}  // namespace
}  // namespace lv::part
