// Shell placements from the product structure of loaded STEP files: parts,
// assemblies, nesting, units, mapped items, cycles and the limit; the frames
// of axis placements; and the importer's queries over model and layout.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/io/step_layout.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

using core::Matrix4;

// A DATA section written record by record, numbered from 1.
class StepText {
 public:
  // Ids start at 1 because the counter is raised before use, which leaves 0 free to mean "no
  // record". A record can name only ids that were already returned, so referenced records are
  // added first.
  std::uint64_t add(const std::string& record) {
    const std::uint64_t id = ++last_;
    text_ += "#" + std::to_string(id) + "=" + record + ";\n";
    return id;
  }
  static std::string ref(std::uint64_t id) { return "#" + std::to_string(id); }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::uint64_t last_ = 0;
};

// std::to_string writes six decimals, so 10 becomes 10.000000: the decimal point marks a STEP
// real, and anything finer than a millionth would be rounded away.
std::string fmt_triple(double x, double y, double z) {
  return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")";
}

// Gives only the record's body; it has no number until it is passed to StepText::add.
std::string point(double x, double y, double z) { return "CARTESIAN_POINT(''," + fmt_triple(x, y, z) + ")"; }

// A small product structure builder: contexts in millimetres or inches,
// parts whose representation holds one solid of one (empty) shell,
// assemblies and their occurrences with placement transforms.
class Structure {
 public:
  // Writes the records that the products share. Each step stores ids that later steps refer to, so
  // the order matters.
  explicit Structure(bool inches = false) {
    const auto app = t.add("APPLICATION_CONTEXT('')");
    product_context_ = t.add("PRODUCT_CONTEXT(''," + StepText::ref(app) + ",'mechanical')");
    definition_context_ = t.add("PRODUCT_DEFINITION_CONTEXT(''," + StepText::ref(app) + ",'design')");
    auto unit = t.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    // The inch is defined through the millimetre unit already written, 25.4 of them. Then `unit`
    // is pointed at the inch, so the context below is assigned the inch alone.
    if (inches) {
      const auto measure = t.add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4)," + StepText::ref(unit) + ")");
      unit = t.add("(CONVERSION_BASED_UNIT('INCH'," + StepText::ref(measure) + ")LENGTH_UNIT()NAMED_UNIT(*))");
    }
    context_ = t.add("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" + StepText::ref(unit) +
                     "))REPRESENTATION_CONTEXT('',''))");
    origin_ = t.add(point(0, 0, 0));
    z_ = t.add("DIRECTION('',(0.,0.,1.))");
    x_ = t.add("DIRECTION('',(1.,0.,0.))");
    // Must come after z_ and x_ are set: placement() writes both into its record, and an id of 0
    // would refer to nothing.
    identity_ = placement(0, 0, 0);
  }

  // Adds a new point and frame on each call but reuses the shared z and x directions, so these
  // frames differ only in their origin.
  std::uint64_t placement(double x, double y, double z) {
    const auto p = t.add(point(x, y, z));
    return t.add("AXIS2_PLACEMENT_3D(''," + StepText::ref(p) + "," + StepText::ref(z_) + "," + StepText::ref(x_) + ")");
  }

  // Occurrences name the definition, relationships and maps name the representation, and the
  // layout's maps are keyed by the shell.
  struct Product {
    std::uint64_t definition;
    std::uint64_t representation;
    std::uint64_t shell;  // 0 for an assembly
  };

  // A product whose representation lists `items` (and, for a part, a solid
  // of a new shell) and the identity placement.
  Product product(bool part, const std::string& extra_items = "") {
    // The chain runs product, formation, definition, definition shape. The shape definition
    // representation at the end ties that shape to the representation holding the solid.
    const auto prod = t.add("PRODUCT('p','p',''," + std::string("(") + StepText::ref(product_context_) + "))");
    const auto formation = t.add("PRODUCT_DEFINITION_FORMATION('',''," + StepText::ref(prod) + ")");
    const auto definition =
        t.add("PRODUCT_DEFINITION('design',''," + StepText::ref(formation) + "," + StepText::ref(definition_context_) + ")");
    const auto shape = t.add("PRODUCT_DEFINITION_SHAPE('',''," + StepText::ref(definition) + ")");
    // The list opens with the identity placement, so whatever is appended must bring its own
    // leading comma, as in ",#12". That holds for `extra_items` too.
    std::string items = StepText::ref(identity_);
    std::uint64_t shell = 0;
    if (part) {
      // An empty face list is enough, since these tests look at where a shell is placed and not at
      // its geometry.
      shell = t.add("CLOSED_SHELL('',())");
      items += "," + StepText::ref(t.add("MANIFOLD_SOLID_BREP(''," + StepText::ref(shell) + ")"));
    }
    items += extra_items;
    const auto rep = t.add("SHAPE_REPRESENTATION('',(" + items + ")," + StepText::ref(context_) + ")");
    t.add("SHAPE_DEFINITION_REPRESENTATION(" + StepText::ref(shape) + "," + StepText::ref(rep) + ")");
    return {definition, rep, shell};
  }

  // An occurrence of child in parent placed at `at` (a placement id); with
  // `swapped` the relationship names the parent's representation first.
  std::uint64_t occurrence(const Product& parent, const Product& child, std::uint64_t at, bool swapped = false,
                           const std::string& op = "") {
    // The usage occurrence links the two definitions and carries no position. The position comes
    // from the relationship below, tied to this occurrence through its own definition shape.
    const auto nauo = t.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + StepText::ref(parent.definition) + "," +
                            StepText::ref(child.definition) + ",$)");
    const auto shape = t.add("PRODUCT_DEFINITION_SHAPE('',''," + StepText::ref(nauo) + ")");
    // The transformation's two items follow the order of the two representations. Unswapped, that
    // is identity for the child and `at` for the parent; swapped, both pairs are exchanged
    // together, so the placement described stays the same. A given `op` is written as it stands,
    // `at` is then ignored and no ITEM_DEFINED_TRANSFORMATION is added.
    const std::string oper = op.empty() ? StepText::ref(t.add("ITEM_DEFINED_TRANSFORMATION('',''," +
                                                              StepText::ref(swapped ? at : identity_) + "," +
                                                              StepText::ref(swapped ? identity_ : at) + ")"))
                                        : op;
    // With a given `op`, this exchange is the only effect of `swapped`, so the same operator is
    // then read in the opposite direction.
    const auto r1 = swapped ? parent.representation : child.representation;
    const auto r2 = swapped ? child.representation : parent.representation;
    const auto relation = t.add("(REPRESENTATION_RELATIONSHIP('',''," + StepText::ref(r1) + "," + StepText::ref(r2) +
                                ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + oper +
                                ")SHAPE_REPRESENTATION_RELATIONSHIP())");
    t.add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + StepText::ref(relation) + "," + StepText::ref(shape) + ")");
    // The occurrence's id is returned because placement paths are made of these ids.
    return nauo;
  }

  // Parses all the text written so far, so records added after this call are not in the returned
  // model.
  StepModel load() const { return test::load(t.text()); }

  // Open to the tests, which add records of their own where product() and occurrence() don't
  // produce the structure they need.
  StepText t;
  std::uint64_t identity_ = 0;

 private:
  std::uint64_t product_context_ = 0;
  std::uint64_t definition_context_ = 0;
  std::uint64_t context_ = 0;
  std::uint64_t origin_ = 0;
  std::uint64_t z_ = 0;
  std::uint64_t x_ = 0;
};

// The matrix is held by columns: x, y and z are the axes and w is the origin, so a translation
// touches only w.
Matrix4 translation(double x, double y, double z) {
  Matrix4 m = Matrix4::identity();
  m.w = {x, y, z, 1.0};
  return m;
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. On an error the test
// is marked failed and goes on with an empty layout, where a later at() on a missing shell throws.
StepLayout layout_of(const StepModel& model) {
  auto layout = step_layout(model);
  EXPECT_TRUE(layout.has_value()) << layout.error();
  return layout ? std::move(*layout) : StepLayout{};
}

// A part that no assembly uses gets no placement entry at all. Its unit shows up only as a scale,
// and a millimetre file has no scale entry either.
TEST(StepLayout, PartFiles) {
  for (const bool inches : {false, true}) {
    Structure s(inches);
    const auto part = s.product(true);
    const StepLayout layout = layout_of(s.load());
    EXPECT_TRUE(layout.shell_placements.empty()) << inches;
    if (inches) {
      ASSERT_EQ(layout.shell_scales.size(), 1u);
      EXPECT_EQ(layout.shell_scales.at(part.shell), 25.4);
    } else {
      EXPECT_TRUE(layout.shell_scales.empty());
    }
  }
}

TEST(StepLayout, AssembliesAndNesting) {
  // A holds B twice, whichever side the relationship names first.
  for (const bool swapped : {false, true}) {
    Structure s;
    const auto a = s.product(false);
    const auto b = s.product(true);
    const auto n30 = s.occurrence(a, b, s.placement(10, 0, 0), swapped);
    const auto n31 = s.occurrence(a, b, s.placement(0, 20, 0), swapped);
    const StepLayout layout = layout_of(s.load());
    const auto& placements = layout.shell_placements.at(b.shell);
    ASSERT_EQ(placements.size(), 2u);
    // The list follows the order in which the occurrences were written, and the transforms are
    // compared exactly, without a tolerance.
    EXPECT_EQ(placements[0], (ShellPlacement{{n30}, translation(10, 0, 0)})) << swapped;
    EXPECT_EQ(placements[1], (ShellPlacement{{n31}, translation(0, 20, 0)})) << swapped;
  }
  // A holds B twice, B holds P once: paths run outermost first.
  Structure s;
  const auto a = s.product(false);
  const auto b = s.product(false);
  const auto p = s.product(true);
  // B is placed twice but P is written into B once, so the number of P's placements is the product
  // along the way: 2 x 1.
  const auto n30 = s.occurrence(a, b, s.placement(10, 0, 0));
  const auto n31 = s.occurrence(a, b, s.placement(20, 0, 0));
  const auto n40 = s.occurrence(b, p, s.placement(0, 0, 5));
  const StepLayout layout = layout_of(s.load());
  const auto& placements = layout.shell_placements.at(p.shell);
  ASSERT_EQ(placements.size(), 2u);
  // The outer and inner offsets combine: (10, 0, 0) from n30 and (0, 0, 5) from n40 give (10, 0,
  // 5).
  EXPECT_EQ(placements[0], (ShellPlacement{{n30, n40}, translation(10, 0, 5)}));
  EXPECT_EQ(placements[1], (ShellPlacement{{n31, n40}, translation(20, 0, 5)}));
  EXPECT_TRUE(needs_placement(layout, p.shell));
  EXPECT_EQ(shape_occurrences(layout, p.shell), placements);
}

TEST(StepLayout, InchesScaleTranslations) {
  Structure s(true);
  const auto a = s.product(false);
  const auto b = s.product(true);
  const auto n = s.occurrence(a, b, s.placement(2, 0, 0));
  const StepLayout layout = layout_of(s.load());
  // The inch factor for the shell's own geometry is kept here, apart from the placement, whose
  // offset is already in millimetres.
  EXPECT_EQ(layout.shell_scales.at(b.shell), 25.4);
  const auto& placements = layout.shell_placements.at(b.shell);
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].path, (std::vector<std::uint64_t>{n}));
  // 2 inches x 25.4 = 50.8 mm.
  EXPECT_NEAR(placements[0].transform.w.x, 50.8, 1e-12);
  // Undoing the offset must leave the identity. This also shows that the 25.4 has not leaked into
  // the axes, where it would scale the shell a second time.
  EXPECT_TRUE(near_identity(translation(0, 0, 0) * placements[0].transform * translation(-50.8, 0, 0), 1e-12));
}

TEST(StepLayout, CyclesAndLimits) {
  // A holds B and B holds A: the walk ends at the repeated product.
  {
    Structure s;
    // Both products are parts so that each has a shell to look up. Each is also the other's child,
    // so no product stands at the top, and still both shells must be placed.
    const auto a = s.product(true);
    const auto b = s.product(true);
    s.occurrence(a, b, s.placement(1, 0, 0));
    s.occurrence(b, a, s.placement(0, 1, 0));
    const StepLayout layout = layout_of(s.load());
    EXPECT_FALSE(layout.shell_placements.at(a.shell).empty());
    EXPECT_FALSE(layout.shell_placements.at(b.shell).empty());
  }
  // 150,000 occurrences of one part (without transforms): the first 100,000.
  Structure s;
  const auto a = s.product(false);
  const auto b = s.product(true);
  // Bare occurrences, written without occurrence(), keep the file to one record each and leave the
  // transformation out.
  for (int i = 0; i < 150000; ++i) {
    s.t.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + StepText::ref(a.definition) + "," +
            StepText::ref(b.definition) + ",$)");
  }
  const StepLayout layout = layout_of(s.load());
  const auto& placements = layout.shell_placements.at(b.shell);
  EXPECT_EQ(placements.size(), kMaxShellPlacements);
  // The last entry kept is a whole one, with its single occurrence in the path: the limit cuts
  // between placements.
  EXPECT_EQ(placements.back().path.size(), 1u);
}

TEST(StepLayout, DeepNestingDoesNotRecurse) {
  // A chain of 20,000 nested assemblies: the part's single placement runs
  // through every level.
  Structure s;
  std::vector<Structure::Product> chain;
  // Deep enough that a walk using one call frame per level could exhaust the stack.
  for (int i = 0; i < 20000; ++i) chain.push_back(s.product(false));
  const auto part = s.product(true);
  // Links each assembly to the next, 19,999 bare occurrences. With the placed one below, the path
  // has 20,000 steps.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    s.t.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + StepText::ref(chain[i].definition) + "," +
            StepText::ref(chain[i + 1].definition) + ",$)");
  }
  s.occurrence(chain.back(), part, s.placement(1, 2, 3));
  const StepLayout layout = layout_of(s.load());
  const auto& placements = layout.shell_placements.at(part.shell);
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].path.size(), 20000u);
  // Levels without a transformation count as the identity, so the innermost offset comes through
  // unchanged.
  EXPECT_EQ(placements[0].transform, translation(1, 2, 3));
}

TEST(StepLayout, MappedItems) {
  // A representation placed three times by mapped items inside a top-level
  // part's representation, with no assembly occurrence.
  Structure s;
  // Shell and solid are written by hand and passed in as an extra item, so the product's own
  // `shell` stays 0 and this id is the one to look up.
  const auto shell = s.t.add("CLOSED_SHELL('',())");
  const auto solid = s.t.add("MANIFOLD_SOLID_BREP(''," + StepText::ref(shell) + ")");
  const auto origin = s.placement(0, 0, 0);
  // The mapped representation: the solid in the part's unit context.
  const auto inner = s.product(false, "," + StepText::ref(solid));
  const auto map = s.t.add("REPRESENTATION_MAP(" + StepText::ref(origin) + "," + StepText::ref(inner.representation) + ")");
  std::string items;
  for (int i = 1; i <= 3; ++i) {
    items += "," + StepText::ref(s.t.add("MAPPED_ITEM(''," + StepText::ref(map) + "," + StepText::ref(s.placement(i, 0, 0)) + ")"));
  }
  s.product(false, items);
  const StepLayout layout = layout_of(s.load());
  const auto& placements = layout.shell_placements.at(shell);
  // The mapped representation belongs to a product that no occurrence names, yet it adds no fourth
  // placement of its own.
  ASSERT_EQ(placements.size(), 3u);
  // Paths are empty because they list assembly occurrences, and a mapped item is not one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(placements[i], (ShellPlacement{{}, translation(i + 1, 0, 0)})) << i;
}

TEST(StepLayout, TransformationOperatorThatIsNoEntity) {
  Structure s;
  const auto a = s.product(false);
  const auto b = s.product(true);
  s.occurrence(a, b, 0, false, "@5");
  // "@5" is not an entity reference, so the whole layout is refused with an error. step_layout is
  // called directly since layout_of would count that error as a test failure.
  EXPECT_EQ(step_layout(s.load()).error(), kUnsupportedReferenceMessage);
}

// CARTESIAN_TRANSFORMATION_OPERATOR_3D as the target of mapped items and as
// the transformation of an occurrence (either way round): the operator's
// map, as an axis placement's frame would be.
TEST(StepLayout, TransformationOperatorsPlaceItemsAndOccurrences) {
  Structure s;
  const auto shell = s.t.add("CLOSED_SHELL('',())");
  const auto solid = s.t.add("MANIFOLD_SOLID_BREP(''," + StepText::ref(shell) + ")");
  const auto origin = s.placement(0, 0, 0);
  const auto inner = s.product(false, "," + StepText::ref(solid));
  const auto map = s.t.add("REPRESENTATION_MAP(" + StepText::ref(origin) + "," + StepText::ref(inner.representation) + ")");
  // Axes and scale are left out as $, so the operator is a pure shift by x. The result is already
  // a reference with its "#", ready for an item list or for `op`.
  const auto op = [&](double x) {
    const auto p = s.t.add(point(x, 0, 0));
    return StepText::ref(s.t.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$," + StepText::ref(p) + ",$,$)"));
  };
  std::string items;
  for (int i = 1; i <= 2; ++i) items += "," + StepText::ref(s.t.add("MAPPED_ITEM(''," + StepText::ref(map) + "," + op(i) + ")"));
  s.product(false, items);
  // A second, separate file: its numbering starts again at 1, so ids from `s` must not be used in
  // it.
  Structure a;
  const auto top = a.product(false);
  const auto part = a.product(true);
  const auto at = [&](double x) {
    const auto p = a.t.add(point(x, 0, 0));
    return StepText::ref(a.t.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$," + StepText::ref(p) + ",$,$)"));
  };
  a.occurrence(top, part, 0, false, at(5));
  // The operator is the same kind as above, but the relationship names the parent first, so the
  // expected placement is the inverse: a shift of 7 becomes -7.
  a.occurrence(top, part, 0, true, at(7));
  const StepLayout mapped = layout_of(s.load());
  const auto& items_placed = mapped.shell_placements.at(shell);
  ASSERT_EQ(items_placed.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(items_placed[i].transform, translation(i + 1, 0, 0)) << i;
  const StepLayout assembled = layout_of(a.load());
  const auto& occurrences = assembled.shell_placements.at(part.shell);
  ASSERT_EQ(occurrences.size(), 2u);
  EXPECT_EQ(occurrences[0].transform, translation(5, 0, 0));
  // Named parent first: the operator runs from the parent, turned round.
  EXPECT_EQ(occurrences[1].transform, translation(-7, 0, 0));
}

TEST(StepLayout, TransformationOperatorFrames) {
  struct Case {
    std::string axis1, axis2, axis3, scale;
    core::Vector3 x, y, z;
  };
  // The component of a unit vector along a diagonal. Direction #8, (1, 1, 1), loses its z part
  // against the third axis and becomes (1, 1, 0), which has the unit form (h, h, 0).
  const double h = std::sqrt(0.5);
  const std::vector<Case> cases = {
      // Everything left out: the identity frame.
      {"$", "$", "$", "$", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // A quarter turn about z, its axes given.
      {"#5", "#6", "#7", "1.", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      // Only the first axis, off the plane of the third: projected.
      {"#8", "$", "$", "$", {h, h, 0}, {-h, h, 0}, {0, 0, 1}},
      // The third axis along x: the first defaults to y.
      {"$", "$", "#9", "$", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      // A mirrored second axis is kept, and the scale multiplies all three.
      {"$", "#10", "$", "2.", {2, 0, 0}, {0, -2, 0}, {0, 0, 2}},
  };
  const std::string directions =
      "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#5=DIRECTION('',(0.,1.,0.));\n#6=DIRECTION('',(-1.,0.,0.));\n"
      "#7=DIRECTION('',(0.,0.,1.));\n#8=DIRECTION('',(1.,1.,1.));\n#9=DIRECTION('',(1.,0.,0.));\n"
      "#10=DIRECTION('',(0.,-1.,0.));\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis1 + " " + c.axis2 + " " + c.axis3 + " " + c.scale);
    // The record's order is first axis, second axis, origin, scale, third axis, so the scale is
    // written before `axis3`.
    const StepModel model = test::load(directions + "#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',''," + c.axis1 + "," +
                                       c.axis2 + ",#1," + c.scale + "," + c.axis3 + ");\n");
    const auto m = target_matrix(model, 20);
    ASSERT_TRUE(m.has_value());
    const auto near = [&](core::Vector4 col, core::Vector3 v) {
      EXPECT_NEAR(col.x, v.x, 1e-15);
      EXPECT_NEAR(col.y, v.y, 1e-15);
      EXPECT_NEAR(col.z, v.z, 1e-15);
      // The axis columns are directions and must have w = 0, or the matrix would no longer be
      // affine.
      EXPECT_EQ(col.w, 0.0);
    };
    near(m->x, c.x);
    near(m->y, c.y);
    near(m->z, c.z);
    // The origin is not scaled: it stays (1, 2, 3) even in the case with scale 2.
    EXPECT_EQ(m->w, (core::Vector4{1, 2, 3, 1}));
  }
  // No origin, a scale of nothing, the first axis along the third, no such
  // operator.
  for (const std::string bad : {"#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,#3,$,$);",
                                "#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,#1,0.,$);",
                                "#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#7,$,#1,$,#7);",
                                "#20=CARTESIAN_POINT('',(0.,0.,0.));"}) {
    // The shared directions have no #3, so the first operator's origin leads nowhere. In the
    // third, both axes are #7, and projecting one off the other leaves no direction.
    EXPECT_FALSE(target_matrix(test::load(directions + bad + "\n"), 20).has_value()) << bad;
  }
}

TEST(StepLayout, PlacementFrames) {
  struct Case {
    std::string axis, ref;
    core::Vector3 x, y, z;
  };
  const double h = std::sqrt(0.5);
  // The second axis is the third crossed with the first: for an axis along x with first axis y,
  // (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  const std::vector<Case> cases = {
      {"(1.,0.,0.)", "", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      // Along -x without a reference: the same default, no NaN.
      {"(-1.,0.,0.)", "", {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
      {"(0.,0.,1.)", "(1.,1.,0.)", {h, h, 0}, {-h, h, 0}, {0, 0, 1}},
      // A reference along the axis falls back to the default.
      {"(0.,0.,1.)", "(0.,0.,3.)", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // The axis is normalised.
      {"(0.,0.,2.)", "", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    std::string data = "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION(''," + c.axis + ");\n";
    // "$" leaves the reference direction unset, which selects the default. This differs from a
    // reference that is given but lies along the axis.
    std::string ref = "$";
    if (!c.ref.empty()) {
      data += "#3=DIRECTION(''," + c.ref + ");\n";
      ref = "#3";
    }
    data += "#4=AXIS2_PLACEMENT_3D('',#1,#2," + ref + ");\n";
    const StepModel model = test::load(data);
    const auto m = placement_matrix(model, 4);
    ASSERT_TRUE(m.has_value()) << c.axis;
    const auto near = [&](core::Vector4 col, core::Vector3 v) {
      EXPECT_NEAR(col.x, v.x, 1e-15) << c.axis << c.ref;
      EXPECT_NEAR(col.y, v.y, 1e-15) << c.axis << c.ref;
      EXPECT_NEAR(col.z, v.z, 1e-15) << c.axis << c.ref;
    };
    near(m->x, c.x);
    near(m->y, c.y);
    near(m->z, c.z);
    EXPECT_EQ(m->w, (core::Vector4{1, 2, 3, 1}));
  }
  // An entity of another type gives no matrix, even though this point could serve as an origin.
  EXPECT_FALSE(placement_matrix(test::load("#1=CARTESIAN_POINT('',(1.,2.,3.));\n"), 1).has_value());
}

TEST(StepLayout, ImporterQueries) {
  // Shell 1 is open and stays a surface although solid #30 names it. Shells 4 and 5 are both
  // listed through oriented shells, but solid #32 names 5 directly.
  const StepModel model = test::load(
      "#1=OPEN_SHELL('',());\n#2=CLOSED_SHELL('',());\n#3=CLOSED_SHELL('',());\n#4=CLOSED_SHELL('',());\n"
      "#5=CLOSED_SHELL('',());\n#6=CLOSED_SHELL('',());\n"
      "#10=ORIENTED_CLOSED_SHELL('',*,#4,.T.);\n#11=ORIENTED_CLOSED_SHELL('',*,#5,.T.);\n"
      "#20=SHELL_BASED_SURFACE_MODEL('',(#2,#3,#10,#11));\n"
      "#30=MANIFOLD_SOLID_BREP('',#1);\n#31=MANIFOLD_SOLID_BREP('',#3);\n#32=MANIFOLD_SOLID_BREP('',#5);\n");
  // Open shells always; listed closed shells (also through an oriented
  // shell) unless a solid names them directly; unlisted ones never.
  for (const auto& [shell, surface] : std::vector<std::pair<std::uint64_t, bool>>{
           {1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {6, false}}) {
    EXPECT_EQ(is_surface_shell(model, shell), surface) << shell;
  }

  // Filled by hand, so each state of the maps can be tried without a file that leads to it.
  StepLayout layout;
  Matrix4 close = Matrix4::identity();
  // 1e-13 must still pass as the identity and 1e-11 must not, so the tolerance has to lie between
  // them.
  close.x.y = 1e-13;
  Matrix4 off = Matrix4::identity();
  off.x.y = 1e-11;
  layout.shell_placements[1] = {{{}, close}};
  layout.shell_placements[2] = {{{}, off}};
  // An empty list is not the same as a missing id: shell 3 has no occurrences, while shell 99,
  // which is unknown, has one at the default placement.
  layout.shell_placements[3] = {};
  layout.shell_scales[4] = 2.0;
  // Each placement is close to the identity, but there are two, so the shell can't simply be left
  // as it is.
  layout.shell_placements[5] = {{{}, close}, {{}, close}};
  for (const auto& [id, needs] : std::vector<std::pair<std::uint64_t, bool>>{
           {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, false}}) {
    EXPECT_EQ(needs_placement(layout, id), needs) << id;
  }
  EXPECT_TRUE(shape_occurrences(layout, 3).empty());
  EXPECT_EQ(shape_occurrences(layout, 99), (std::vector<ShapeOccurrence>{ShellPlacement{}}));

  std::map<std::uint64_t, std::vector<std::uint64_t>> owners;
  // Without a shell there is nothing to file the owner under, and no empty entry may be created.
  add_shell_owner(owners, std::nullopt, 7);
  EXPECT_TRUE(owners.empty());
  add_shell_owner(owners, 3, 7);
  add_shell_owner(owners, 3, 7);
  // Repeated owners are kept, one for each call.
  EXPECT_EQ(owners.at(3), (std::vector<std::uint64_t>{7, 7}));

  // Only a first number above the second counts: 10 - 7 = 3 for faces. Edges, 2 against 5, must
  // not lower the sum, and the kind cast from 7 must not add its 9.
  const std::map<ReportKind, Tally> tallies{{ReportKind::Faces, {10, 7}},
                                            {ReportKind::Edges, {2, 5}},
                                            {static_cast<ReportKind>(7), {9, 0}}};
  EXPECT_EQ(unconverted_entity_count(tallies), 3u);
  EXPECT_EQ(unconverted_entity_count({}), 0u);
}

}  // namespace
}  // namespace lv::io
