/*
 * Loads short pieces of STEP data and checks where each instance ends up in the StepModel. A
 * record that is read goes into the table for its entity, several entity names sharing one table.
 * A record of unrecognized form is kept as text in unknown_entities. A refused record is left out
 * of its table and leaves either a counted note in skipped_entity_notes or a line on stderr,
 * depending on how it fails. Units, representations and mapped items are gathered into further
 * tables, so one instance can appear both there and among the unknown entities.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "kernel/io/step_load.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using namespace step_types;
using test::load;

// A quiet load: the lines of refused instances are captured and returned.
StepModel load_quiet(std::string_view data, std::string* err = nullptr) {
  // gtest allows one stderr capture at a time, and GetCapturedStderr ends it. The load has to sit
  // between the two calls, and load_quiet cannot be used inside another capture.
  testing::internal::CaptureStderr();
  StepModel m = load(data);
  const std::string e = testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = e;
  return m;
}

TEST(StepDispatch, EntityNamesFillTheirTables) {
  // Many references, such as #6, #9 and #15, name instances that are not in the data. Loading
  // keeps a reference as an id and does not look up its target, so each record can be tested
  // alone.
  const StepModel m = load(
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#2=DIRECTION('',(0.,0.,1.));\n"
      "#3=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"
      "#4=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#1),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
      "#5=SEAM_CURVE('',#4,(#6,#7),.PCURVE_S1.);\n"
      "#8=FACE_OUTER_BOUND('',#9,.T.);\n"
      "#10=ADVANCED_FACE('',(#8),#11,.T.);\n"
      "#12=OPEN_SHELL('',(#10));\n"
      "#13=CLOSED_SHELL('',(#10));\n"
      "#14=ORIENTED_EDGE('',*,*,#15,.F.);\n"
      "#16=ORIENTED_FACE('',*,#10,.F.);\n"
      "#17=ORIENTED_CLOSED_SHELL('',*,#13,.F.);\n"
      "#18=MANIFOLD_SOLID_BREP('',#13);\n"
      "#19=FACETED_BREP('',#13);\n"
      "#20=BREP_WITH_VOIDS('',#13,(#17));\n"
      "#21=PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE('1','d',#22,.NOT_KNOWN.);\n"
      "#23=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#18),#24);\n"
      "#25=POLY_LOOP('',(#1,#1,#1));\n"
      "#26=FACE($,(#8));\n"
      "#27=INVISIBILITY((#1,#2));\n"
      "#28=STYLED_ITEM('',(#29),(#30,#31));\n"
      "#32=PRESENTATION_LAYER_ASSIGNMENT('L','',(#1,#2));\n"
      "#33=MAPPED_ITEM('',#40,#41);\n"
      "#34=DEFINITIONAL_REPRESENTATION('',(#4),#35);\n"
      "#36=DEFINITIONAL_REPRESENTATION('',(#4),(#35));\n");
  EXPECT_NE(m.axis2_placement_3d.find(3), nullptr);
  EXPECT_NE(m.b_spline_curve_with_knots.find(4), nullptr);
  ASSERT_NE(m.surface_curve.find(5), nullptr);
  // A seam curve shares the table of surface curves, and the kind field is what tells them apart
  // afterwards.
  EXPECT_EQ(m.surface_curve.find(5)->kind, SurfaceCurveEntityKind::SeamCurve);
  EXPECT_EQ(m.surface_curve.find(5)->associated_geometry.size(), 2u);
  EXPECT_NE(m.face_bound.find(8), nullptr);
  EXPECT_NE(m.advanced_face.find(10), nullptr);
  // Open and closed shells both go into closed_shell, hence its size of 2. The id set open_shells
  // records which of them were open.
  EXPECT_TRUE(m.open_shells.contains(12));
  EXPECT_FALSE(m.open_shells.contains(13));
  EXPECT_EQ(m.closed_shell.size(), 2u);
  ASSERT_NE(m.oriented_edge.find(14), nullptr);
  EXPECT_EQ(m.oriented_edge.find(14)->edge_element.reference()->id, 15u);
  EXPECT_FALSE(m.oriented_edge.find(14)->orientation);
  EXPECT_EQ(m.oriented_face.find(16)->face_element.reference()->id, 10u);
  EXPECT_EQ(m.oriented_closed_shell.find(17)->shell_element.reference()->id, 13u);
  // Breps without voids share the table of BREP_WITH_VOIDS and get an empty voids list, so a
  // reader of the table needs no separate case for them.
  for (std::uint64_t id : {18u, 19u}) {
    ASSERT_NE(m.brep_with_voids.find(id), nullptr);
    EXPECT_TRUE(m.brep_with_voids.find(id)->voids.empty());
  }
  EXPECT_EQ(m.brep_with_voids.find(20)->voids.size(), 1u);
  ASSERT_NE(m.product_definition_formation.find(21), nullptr);
  // The specified source at the end of the record is one parameter more than this table's fields
  // need, and it does not stop the record from being read.
  EXPECT_EQ(m.product_definition_formation.find(21)->of_product.reference()->id, 22u);
  EXPECT_NE(m.shape_representation.find(23), nullptr);
  EXPECT_EQ(*m.poly_loops.find(25), (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_EQ(m.face.find(26)->name, "");
  EXPECT_EQ(m.face.find(26)->bounds, (std::vector<std::uint64_t>{8}));
  ASSERT_EQ(m.invisible_item_lists.size(), 1u);
  EXPECT_EQ(m.invisible_item_lists[0], (std::vector<std::uint64_t>{1, 2}));
  // The table holds one id for each styled item. From the list (#30,#31) it keeps the first.
  EXPECT_EQ(*m.styled_items.find(28), 30u);
  EXPECT_EQ(*m.layer_assignments.find(32), (std::vector<std::uint64_t>{1, 2}));
  // Not a typed entity: the unit pass records it, the dispatch keeps its text.
  EXPECT_EQ(m.mapped_items.find(33)->mapping_source, 40u);
  ASSERT_NE(m.unknown_entities.find(33), nullptr);
  EXPECT_TRUE(m.unknown_entities.find(33)->is_simple);
  // Its text, as far as the import report shows it.
  EXPECT_EQ(m.unknown_entities.find(33)->diagnostic_text,
            std::string("Record { name: \"MAPPED_ITEM\", parameter: List([String(\"\"), Ref(Entity(40)), Ref(Entity(41))]) }")
                .substr(0, kDiagnosticTextChars));
  // A context given as a reference stays a reference. One given as a list becomes an owned value
  // whose name is the printed form of that list.
  EXPECT_EQ(m.definitional_representation.find(34)->context_of_items.reference()->id, 35u);
  EXPECT_EQ(m.definitional_representation.find(36)->context_of_items.owned()->name, "List([Ref(Entity(35))])");
  EXPECT_TRUE(m.skipped_entity_notes.empty());
}

TEST(StepDispatch, WrongShapedRecordsAreNotedAndSkipped) {
  std::string data;
  // Ten edges with the same mistake, ids 100 to 109, are meant to share one note that keeps the
  // first id and a count of 10.
  for (int i = 0; i < 10; ++i) data += fmt::format("#{}=ORIENTED_EDGE('',*,#7,.T.);\n", 100 + i);
  data +=
      "#1=ORIENTED_FACE('',#2,.T.);\n"
      "#3=MANIFOLD_SOLID_BREP('',#4,());\n"
      "#5=PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE('1','d');\n"
      "#6=FACE('',(#1),#2);\n"
      "#8=FACE('',(#1,@2));\n"
      "#9=DEFINITIONAL_REPRESENTATION('',(#4));\n";
  std::string err;
  const StepModel m = load_quiet(data, &err);
  // Records refused for their shape are reported through the notes alone, with nothing on stderr.
  EXPECT_EQ(err, "");
  EXPECT_TRUE(m.oriented_edge.empty());
  EXPECT_TRUE(m.oriented_face.empty());
  EXPECT_TRUE(m.brep_with_voids.empty());
  EXPECT_TRUE(m.product_definition_formation.empty());
  EXPECT_TRUE(m.face.empty());
  // A refused record of a known entity name is not kept as an unknown entity either, so the note
  // is its one trace in what is checked here.
  EXPECT_TRUE(m.unknown_entities.empty());
  struct Note {
    const char* name;
    std::uint64_t first_id;
    const char* text;
    std::uint64_t count;
  };
  // The notes come out in order of entity name, not in data order, where ORIENTED_EDGE is first.
  // This array is walked in step with them and must stay sorted. FACE counts two refusals, #6 and
  // #8, but keeps the id and text of #6, the first.
  const Note notes[] = {
      {"DEFINITIONAL_REPRESENTATION", 9, "expected a list of 3, got a list of 2", 1},
      {"FACE", 6, "expected a label and one reference or list of references, got a list of 3", 2},
      {"MANIFOLD_SOLID_BREP", 3, "expected a list of 2, got a list of 3", 1},
      {"ORIENTED_EDGE", 100, "expected a list of 5, got a list of 4", 10},
      {"ORIENTED_FACE", 1, "expected a list of 4, got a list of 3", 1},
      {"PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE", 5, "expected a list of 3 or more, got a list of 2", 1},
  };
  // Stops the test on a size mismatch, since the loop below advances the iterator without checking
  // for the end.
  ASSERT_EQ(m.skipped_entity_notes.size(), std::size(notes));
  auto it = m.skipped_entity_notes.begin();
  for (const Note& n : notes) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(it->first, n.name);
    EXPECT_EQ(it->second.first_id, n.first_id);
    EXPECT_EQ(it->second.text, n.text);
    EXPECT_EQ(it->second.count, n.count);
    ++it;
  }
}

TEST(StepDispatch, RefusalsOfRecordsReadFieldByField) {
  std::string err;
  // Unlike the edges of the previous test, #1 has the right number of parameters, and it is the
  // type of its first field that fails. Such failures are printed as they happen, in data order.
  // The well-formed #7 after them shows that a refusal does not end the load.
  const StepModel m = load_quiet(
      "#1=ORIENTED_EDGE(5,*,*,#2,.T.);\n"
      "#3=OPEN_SHELL('',#4);\n"
      "#5=LINE('',#6);\n"
      "#7=LINE('',#8,#9);\n",
      &err);
  // For OPEN_SHELL the reference #4 stands where a list is needed, and the message calls a
  // reference an enum. For LINE the length 2 counts the name along with the single reference.
  EXPECT_EQ(err,
            "Error while deserialize STEP struct: invalid type: integer `5`, expected a string\n"
            "Error while deserialize STEP struct: invalid type: enum, expected a sequence\n"
            "Error while deserialize STEP struct: invalid length 2, expected LINE\n");
  EXPECT_TRUE(m.oriented_edge.empty());
  // The OPEN_SHELL id is entered before its record is read.
  EXPECT_TRUE(m.open_shells.contains(3));
  EXPECT_TRUE(m.closed_shell.empty());
  EXPECT_NE(m.line.find(7), nullptr);
}

// The part names stand in alphabetical order, and the complex instance is recognized by this exact
// sequence. ComplexInstances loads it as it is, with the parts reordered and with one part added.
constexpr std::string_view kRationalCurveParts =
    "BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)"
    "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
    "RATIONAL_B_SPLINE_CURVE((1.,0.5,1.))REPRESENTATION_ITEM('arc')";

TEST(StepDispatch, ComplexInstances) {
  const std::string reordered =
      "GEOMETRIC_REPRESENTATION_ITEM()BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()"
      "RATIONAL_B_SPLINE_CURVE((1.,0.5,1.))REPRESENTATION_ITEM('arc')";
  const StepModel m = load(
      "#10=(" + std::string(kRationalCurveParts) + ");\n" +
      "#11=(" + reordered + ");\n" +
      "#12=(" + std::string(kRationalCurveParts) + "EXTRA());\n" +
      "#13=(BEZIER_SURFACE()BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.)"
      "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,2.),(3.,4.)))REPRESENTATION_ITEM('patch')"
      "SURFACE());\n"
      "#14=(REPRESENTATION_RELATIONSHIP('n',$,#20,#21)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#22)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
      "#15=();\n"
      "#16=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n");
  ASSERT_NE(m.rational_bspline_curves.find(10), nullptr);
  const RationalBsplineCurveHolder& curve = *m.rational_bspline_curves.find(10);
  EXPECT_EQ(curve.weights_data, (std::vector<double>{1.0, 0.5, 1.0}));
  const NonRationalBsplineCurveHolder& part = *curve.non_rational_part.owned();
  // The non-rational part is a variant of the B-spline forms, and index 0 is the form with knots.
  // The index is asserted first because std::get on another alternative throws.
  ASSERT_EQ(part.index(), 0u);
  // B_SPLINE_CURVE has no name of its own inside a complex instance, so the name is taken from
  // REPRESENTATION_ITEM.
  EXPECT_EQ(std::get<0>(part)->name, "arc");
  EXPECT_EQ(std::get<0>(part)->degree, 2);
  // The multiplicities 3 and 3 make six knots, which fits three control points of degree 2: 3 + 2
  // + 1 = 6.
  EXPECT_EQ(std::get<0>(part)->knot_multiplicities, (std::vector<std::int64_t>{3, 3}));
  // These match no typed form: #11 has its parts in another order, #12 has one part too many, #15
  // has none, and #16 is a unit.
  for (std::uint64_t id : {11u, 12u, 15u, 16u}) {
    SCOPED_TRACE(id);
    ASSERT_NE(m.unknown_entities.find(id), nullptr);
    EXPECT_FALSE(m.unknown_entities.find(id)->is_simple);
  }
  EXPECT_EQ(m.unknown_entities.find(15)->diagnostic_text, "[]");
  // The expected text breaks off inside the second record because diagnostic text is cut to a
  // fixed length, here 80 characters.
  EXPECT_EQ(m.unknown_entities.find(11)->diagnostic_text,
            "[Record { name: \"GEOMETRIC_REPRESENTATION_ITEM\", parameter: List([]) }, Record {");
  const RationalBsplineSurfaceHolder& surface = *m.rational_bspline_surfaces.find(13);
  // Index 3 is the Bezier form, chosen by the BEZIER_SURFACE part. It needs no knots.
  ASSERT_EQ(surface.non_rational_part.owned()->index(), 3u);
  EXPECT_EQ(std::get<3>(*surface.non_rational_part.owned())->name, "patch");
  // The weights keep the rows of the file and match the 2 by 2 grid of control points.
  EXPECT_EQ(surface.weights_data, (std::vector<std::vector<double>>{{1.0, 2.0}, {3.0, 4.0}}));
  const auto& relation = *m.representation_relationship_with_transformation.find(14);
  EXPECT_EQ(relation.name, "n");
  // A parameter written as $ becomes an absent value.
  EXPECT_FALSE(relation.description.has_value());
  EXPECT_EQ(relation.rep_2.reference()->id, 21u);
  EXPECT_EQ(relation.transformation_operator.reference()->id, 22u);
  // The unit is stored here although the same instance is also in unknown_entities, as checked
  // above. The prefix MILLI gives 0.001 metres.
  EXPECT_EQ(std::get<SiFactor>(*m.length_units.find(16)).metres_per_unit, 0.001);
}

// The B-spline forms written as complex instances without their weights
// part are the simple entities of their forms, and bounded pcurves and
// surface curves are pcurves and surface curves, filed in those tables.
TEST(StepDispatch, ComplexInstancesOfPlainKinds) {
  const StepModel m = load(
      "#10=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "REPRESENTATION_ITEM('arc'));\n"
      "#11=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.)"
      "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,2.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()"
      "REPRESENTATION_ITEM('patch')SURFACE());\n"
      "#12=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#2),.UNSPECIFIED.,.F.,.F.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "REPRESENTATION_ITEM('')UNIFORM_CURVE());\n"
      "#13=(BOUNDED_CURVE()BOUNDED_SURFACE_CURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('edge')"
      "SURFACE_CURVE(#5,(#6,#7),.PCURVE_S1.));\n"
      "#14=(BOUNDED_CURVE()BOUNDED_PCURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()PCURVE(#8,#9)"
      "REPRESENTATION_ITEM('on'));\n");
  const BsplineCurveWithKnotsHolder* curve = m.b_spline_curve_with_knots.find(10);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->name, "arc");
  EXPECT_EQ(curve->degree, 2);
  EXPECT_EQ(curve->knots, (std::vector<double>{0.0, 1.0}));
  const BsplineSurfaceWithKnotsHolder* surface = m.b_spline_surface_with_knots.find(11);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->name, "patch");
  // Both knot vectors have the same multiplicities but different values, (0,1) and (0,2), so
  // swapping u and v would be caught here.
  EXPECT_EQ(surface->v_knots, (std::vector<double>{0.0, 2.0}));
  ASSERT_NE(m.uniform_curve.find(12), nullptr);
  EXPECT_EQ(m.uniform_curve.find(12)->degree, 1);
  const SurfaceCurveHolder* edge = m.surface_curve.find(13);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->name, "edge");
  // Inside the complex instance SURFACE_CURVE starts directly with its 3D curve, #5, and the name
  // comes from the REPRESENTATION_ITEM part.
  EXPECT_EQ(edge->curve_3d.reference()->id, 5u);
  EXPECT_EQ(edge->associated_geometry.size(), 2u);
  EXPECT_EQ(edge->master_representation, PreferredSurfaceCurveRepresentation::PcurveS1);
  const PcurveHolder* on = m.pcurve.find(14);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->name, "on");
  EXPECT_EQ(on->reference_to_curve.reference()->id, 9u);
  // A record filed in a typed table must not also be kept as an unknown entity.
  EXPECT_TRUE(m.unknown_entities.empty());

  std::string err;
  load_quiet(
      "#1=(BOUNDED_CURVE()BOUNDED_PCURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()PCURVE(#8)REPRESENTATION_ITEM(''));\n",
      &err);
  // The length 1 counts the parameters of the PCURVE part itself, without the name held by
  // REPRESENTATION_ITEM.
  EXPECT_EQ(err, "Error while deserialize STEP struct: invalid length 1, expected PCURVE\n");
}

TEST(StepDispatch, RationalFormRefusals) {

  // A rational form whose B-spline part is short fails with the form's reader.
  std::string err;
  // The surface part of #1 has six parameters where a complete one has seven, as in
  // ComplexInstances. The message says 7 because the name is counted in. For #2 the shared text is
  // cut just before its rational part, and a part without weights is put in its place.
  load_quiet(
      "#1=(BEZIER_SURFACE()BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#2)),.UNSPECIFIED.,.F.,.F.)"
      "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,2.)))REPRESENTATION_ITEM('')SURFACE());\n"
      "#2=(" + std::string(kRationalCurveParts).substr(0, std::string(kRationalCurveParts).find("RATIONAL_B_SPLINE_CURVE")) +
          "RATIONAL_B_SPLINE_CURVE()REPRESENTATION_ITEM(''));\n",
      &err);
  EXPECT_EQ(err,
            "Error while deserialize STEP struct: invalid length 7, expected BEZIER_SURFACE\n"
            "Error while deserialize STEP struct: invalid length 0, expected RATIONAL_B_SPLINE_CURVE\n");
}

TEST(StepDispatch, UnitsRepresentationsAndMappedItems) {
  // Instance #1 appears twice, first as MILLI and last as CENTI, so the checks on #1 also show
  // which of the two is kept.
  const StepModel m = load(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
      "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.milli.,.metre.));\n"
      "#4=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILOMETRE.,.METRE.));\n"
      "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METER.));\n"
      "#6=SI_UNIT(*,.MILLI.,.METRE.);\n"
      "#7=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
      "#8=(CONVERSION_BASED_UNIT('INCH',#7)LENGTH_UNIT()NAMED_UNIT(#9));\n"
      "#10=(CONVERSION_BASED_UNIT('DEGREE',#11)NAMED_UNIT(#9)PLANE_ANGLE_UNIT());\n"
      "#12=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#13=MEASURE_WITH_UNIT(25,#1);\n"
      "#14=MEASURE_WITH_UNIT('25',#1);\n"
      "#15=(LENGTH_MEASURE_WITH_UNIT()MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#5));\n"
      "#16=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#17))"
      "GLOBAL_UNIT_ASSIGNED_CONTEXT(((#1,#2),#3))REPRESENTATION_CONTEXT('',''));\n"
      "#18=SHAPE_REPRESENTATION('',(#10,(#11,#12),#13),#16);\n"
      "#19=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#1),#16);\n"
      "#20=(DRAUGHTING_MODEL()REPRESENTATION('',(#1),#16)SHAPE_REPRESENTATION());\n"
      "#21=DEFINITIONAL_REPRESENTATION('',(#1),#16);\n"
      "#22=SHAPE_REPRESENTATION('',(#1),$);\n"
      "#23=MAPPED_ITEM('',#40,$);\n"
      "#24=REPRESENTATION_MAP(#50,#51);\n"
      "#25=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#1),#16);\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n");
  auto si = [&](std::uint64_t id) { return std::get<SiFactor>(*m.length_units.find(id)).metres_per_unit; };
  EXPECT_EQ(si(1), 0.01);  // the later instance with the same id replaced the first
  // An SI unit without a prefix is the metre itself, factor 1.
  EXPECT_EQ(si(2), 1.0);
  // Enumeration values are matched without regard to case.
  EXPECT_EQ(si(3), 0.001);
  // None of these is a readable length unit: KILOMETRE is not a prefix, METER is not the unit's
  // spelling, #6 is a simple record without a LENGTH_UNIT part, and #10 and #12 are plane angles.
  for (std::uint64_t id : {4u, 5u, 6u, 10u, 12u}) EXPECT_EQ(m.length_units.find(id), nullptr) << id;
  // A conversion-based unit stores the id of its measure, not a factor. Getting its size takes a
  // second step through unit_measures, here 25.4 of unit #1.
  EXPECT_EQ(std::get<ConversionBased>(*m.length_units.find(8)).measure, 7u);
  EXPECT_EQ(m.unit_measures.find(7)->value_component, 25.4);
  EXPECT_EQ(m.unit_measures.find(7)->unit_component, 1u);
  // A bare integer is accepted as a measure value and widened to a double, while the quoted '25'
  // of #14 is refused.
  EXPECT_EQ(m.unit_measures.find(13)->value_component, 25.0);
  EXPECT_EQ(m.unit_measures.find(14), nullptr);
  // The measure is kept although its unit #5 was not accepted as a length unit, so code that
  // follows unit_component has to handle an id that is absent from length_units.
  EXPECT_EQ(m.unit_measures.find(15)->unit_component, 5u);
  // Nested lists of units are flattened: ((#1,#2),#3) gives 1, 2, 3.
  EXPECT_EQ(*m.unit_contexts.find(16), (std::vector<std::uint64_t>{1, 2, 3}));
  // Nested lists of items are dropped instead: (#10,(#11,#12),#13) gives 10 and 13.
  EXPECT_EQ(m.representations.find(18)->items, (std::vector<std::uint64_t>{10, 13}));
  EXPECT_EQ(m.representations.find(18)->context_of_items, 16u);
  EXPECT_TRUE(m.shape_representations.contains(18));
  EXPECT_TRUE(m.shape_representations.contains(25));
  EXPECT_NE(m.representations.find(19), nullptr);
  // Representations of other kinds are stored for their items and context but are not marked as
  // shapes. That also holds for #20, although one of its parts is named SHAPE_REPRESENTATION.
  EXPECT_FALSE(m.shape_representations.contains(19));
  EXPECT_NE(m.representations.find(20), nullptr);
  EXPECT_FALSE(m.shape_representations.contains(20));
  // A definitional representation has its own table and stays out of this one. #22 and #23 are
  // left out because a reference they need is given as $.
  EXPECT_EQ(m.representations.find(21), nullptr);
  EXPECT_EQ(m.representations.find(22), nullptr);
  EXPECT_EQ(m.mapped_items.find(23), nullptr);
  EXPECT_EQ(m.representation_maps.find(24)->mapped_representation, 51u);
}

}  // namespace
}  // namespace lv::io

namespace lv::io {
namespace {

// A later instance with an id already read replaces the earlier one in its
// table, also when the ids came out of order before.
TEST(StepDispatch, ALaterInstanceReplacesAnEarlierOneWithItsId) {
  // The ids 5, 3, 9 are not ascending, so a lookup that assumed sorted ids could miss the earlier
  // entry and add a second one. Five records with three distinct ids must leave three entries.
  const StepModel m = test::load(
      "#5=CARTESIAN_POINT('a',(1.,0.,0.));\n"
      "#3=CARTESIAN_POINT('b',(2.,0.,0.));\n"
      "#9=CARTESIAN_POINT('c',(3.,0.,0.));\n"
      "#5=CARTESIAN_POINT('d',(4.,0.,0.));\n"
      "#9=CARTESIAN_POINT('e',(5.,0.,0.));\n");
  ASSERT_EQ(m.cartesian_point.size(), 3u);
  EXPECT_EQ(m.cartesian_point.find(5)->name, "d");
  EXPECT_EQ(m.cartesian_point.find(9)->name, "e");
  std::vector<std::uint64_t> order;
  for (const auto& e : m.cartesian_point) order.push_back(e.id);
  // Replacement happens in place: 5 and 9 keep the positions of their first appearance although
  // their contents come from the later records.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 3, 9}));
}

}  // namespace
}  // namespace lv::io
