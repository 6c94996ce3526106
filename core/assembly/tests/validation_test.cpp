/*
 * Checks how missing ids are filled, which ids are accepted, and which rule rejects a document or
 * a single mate. The tables start from a small valid assembly of three parts, break one thing and
 * compare the full message, so the wording is part of what is tested. Whole documents go through
 * validate_assembly_document, which also fills ids in place. Mates are handed to validate_mate
 * directly, without the checks on ids and parameters around it.
 */
#include "core/assembly/validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/part/document.hpp"

namespace lv::assembly {
namespace {

// The file a.lvcad need not exist: validation looks at the document alone and does not open
// component files.
Component part_at(std::string id) { return Component{.id = std::move(id), .source = PathSource{"a.lvcad"}}; }
// Carries one geometry member, the Z axis, which is what mate kinds other than fixed and lock
// demand of a reference.
MateRef on(std::string component) { return MateRef{.component = std::move(component), .axis = part::AxisName::Z}; }

AssemblyDocument three_parts() {
  return AssemblyDocument{.name = "A", .components = {part_at("c1"), part_at("c2"), part_at("c3")}};
}

TEST(AssemblyIds, NextIdsAndFilling) {
  AssemblyDocument doc{.name = "A", .components = {part_at(""), part_at(""), part_at("")}};
  ASSERT_TRUE(validate_assembly_document(doc));
  EXPECT_EQ(doc.components[0].id, "c1");
  EXPECT_EQ(doc.components[1].id, "c2");
  EXPECT_EQ(doc.components[2].id, "c3");

  // The highest number in use counts, not the first gap: c7 leads to c8 although c1 to c6 are
  // free. "wheel" has no number and is ignored.
  AssemblyDocument named{.name = "A", .components = {part_at("c7"), part_at("wheel"), part_at("")}};
  ASSERT_TRUE(validate_assembly_document(named));
  EXPECT_EQ(named.components[2].id, "c8");

  const auto mates_with = [](std::initializer_list<const char*> ids) {
    std::vector<Mate> mates;
    for (const char* id : ids) mates.push_back(Mate{.id = id});
    return mates;
  };
  // What follows the prefix is read as a number, so a plus sign and leading zeros are accepted:
  // "m+4" and "m004" both count as 4.
  EXPECT_EQ(next_mate_id(mates_with({"m+4"})), "m5");
  EXPECT_EQ(next_mate_id(mates_with({"m004"})), "m5");
  // The prefix is case-sensitive and needs digits after it, so neither id counts and numbering
  // starts at 1.
  EXPECT_EQ(next_mate_id(mates_with({"M5", "m"})), "m1");
  // Just m2 counts here. The others have a minus sign, a trailing letter or a number too large for
  // 64 bits, and such ids are skipped without an error.
  EXPECT_EQ(next_mate_id(mates_with({"m2", "m-3", "m3x", "m99999999999999999999"})), "m3");
  EXPECT_EQ(next_mate_id({}), "m1");
  // Numbers are compared by value, so c10 beats c1, and m20 is left out because it has another
  // prefix.
  EXPECT_EQ(next_component_id({part_at("c1"), part_at("c10"), part_at("m20")}), "c11");

  // Mate ids are filled in list order, each counting for the next.
  AssemblyDocument mated = three_parts();
  mated.mates = {Mate{.type = MateKind::Lock, .a = on("c1"), .b = on("c2")},
                 Mate{.id = "m7", .type = MateKind::Lock, .a = on("c1"), .b = on("c3")},
                 Mate{.type = MateKind::Lock, .a = on("c2"), .b = on("c3")}};
  ASSERT_TRUE(validate_assembly_document(mated));
  // The first mate gets m8, not m1, because the m7 further down the list is already counted before
  // filling starts.
  EXPECT_EQ(mated.mates[0].id, "m8");
  EXPECT_EQ(mated.mates[2].id, "m9");

  // Past the largest 64-bit number the next number wraps; a taken id is
  // passed over.
  AssemblyDocument crafted{.name = "A", .components = {part_at("c18446744073709551615"), part_at("c0"), part_at("")}};
  ASSERT_TRUE(validate_assembly_document(crafted));
  EXPECT_EQ(crafted.components[2].id, "c1");
}

TEST(AssemblyIds, CheckItemId) {
  EXPECT_TRUE(check_item_id("wheel_front-2", "component"));
  EXPECT_TRUE(check_item_id(std::string(64, 'a'), "mate"));
  // The length limit is tested from both sides, 64 above and 65 here. The last literal is split in
  // two because the hex escape would otherwise take the letter d as a further digit.
  for (const std::string& id : {std::string(65, 'a'), std::string(), std::string("a b"), std::string("r\xC3\xA4" "d")}) {
    const auto r = check_item_id(id, "mate");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid mate id '" + id + "' (use 1-64 letters, digits, '_' or '-')");
  }
}

TEST(AssemblyValidation, DocumentRulesInOrder) {
  struct Case {
    std::function<void(AssemblyDocument&)> change;
    std::string error;
  };
  // An entry changes one thing in the three-part assembly, so the expected message comes from the
  // rule under test and not from an earlier one.
  const Case cases[] = {
      {[](AssemblyDocument& d) { d.schema = "lumovessa.assembly/2"; },
       "unsupported schema 'lumovessa.assembly/2' (expected 'lumovessa.assembly/1')"},
      {[](AssemblyDocument& d) { d.units = "inch"; }, "unsupported units 'inch' (only \"mm\")"},
      {[](AssemblyDocument& d) {
         // The part is valid but for its units, so the error comes from the check of the embedded
         // part and gets the component id put in front.
         part::PartDocument p = part::empty_part_document("P");
         p.units = "cm";
         d.components[1].source = PartSource{p};
       },
       "component c2: embedded part: unsupported units 'cm' (only \"mm\")"},
      {[](AssemblyDocument& d) { d.parameters = {part::Parameter{.name = "2x", .value = 1}}; },
       "invalid parameter name '2x'"},
      {[](AssemblyDocument& d) {
         d.parameters = {part::Parameter{.name = "h", .value = 1}, part::Parameter{.name = "h", .value = 2}};
       },
       "duplicate parameter 'h'"},
      {[](AssemblyDocument& d) { d.components[0].id = "a b"; },
       "invalid component id 'a b' (use 1-64 letters, digits, '_' or '-')"},
      {[](AssemblyDocument& d) { d.components[0].id = std::string(65, 'c'); },
       "invalid component id '" + std::string(65, 'c') + "' (use 1-64 letters, digits, '_' or '-')"},
      {[](AssemblyDocument& d) { d.components[2].id = "c1"; }, "duplicate component id 'c1'"},
      {[](AssemblyDocument& d) { d.components[1].material = part::MaterialSpec{std::string("unobtainium")}; },
       "component 'c2': unknown material 'unobtainium': e.g. aluminium_6061, steel_1018, stainless_304, abs, pla "
       "(list_materials lists all); or give a custom material {name, density}"},
      {[](AssemblyDocument& d) { d.components[0].source = ModelSource{"m3"}; },
       "component 'c1': source {\"model\": \"m3\"} is only valid in ops"},
      {[](AssemblyDocument& d) {
         d.mates = {Mate{.id = "bad id", .type = MateKind::Lock, .a = on("c1"), .b = on("c2")}};
       },
       "invalid mate id 'bad id' (use 1-64 letters, digits, '_' or '-')"},
      {[](AssemblyDocument& d) {
         // Both mates are valid apart from the repeated id: they join different pairs of
         // components.
         d.mates = {Mate{.id = "m1", .type = MateKind::Lock, .a = on("c1"), .b = on("c2")},
                    Mate{.id = "m1", .type = MateKind::Lock, .a = on("c1"), .b = on("c3")}};
       },
       "duplicate mate id 'm1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Built anew for each case, since both the change and the validation modify the document.
    AssemblyDocument doc = three_parts();
    c.change(doc);
    const auto r = validate_assembly_document(doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // A library material by alias passes; the item check names the item.
  AssemblyDocument doc = three_parts();
  doc.components[0].material = part::MaterialSpec{std::string("steel_1018")};
  EXPECT_TRUE(validate_assembly_document(doc));
  doc.components[2].id = "c1";
  // The item check returns the id next to the message, so a caller can point at the component
  // without parsing text.
  EXPECT_EQ(validate_assembly_items(doc).error(), (ItemError{"c1", "duplicate component id 'c1'"}));
}

TEST(AssemblyValidation, MateRules) {
  // A bare reference names a component and no geometry. That is enough for a fixed or lock mate,
  // while a coincident mate reports "got 0" for it and "got 2" for two_keys.
  const MateRef bare1{.component = "c1"};
  const MateRef bare2{.component = "c2"};
  const MateRef two_keys{.component = "c2", .axis = part::AxisName::Z, .plane = part::BasePlane::XY};
  struct Case {
    Mate mate;
    const char* error;  // "" when the mate passes
  };
  // The entries follow the order of the checks: references by kind, two distinct components, one
  // geometry member per reference, then the values. A width mate may have a and b on the same
  // component, as both are faces of one slot, provided that c or d lies on another. A surplus
  // 'value' is accepted, as for gear and tangent, whereas a surplus 'ratio' or range is refused.
  const Case cases[] = {
      {Mate{.id = "m", .type = MateKind::Fixed, .a = bare1}, ""},
      {Mate{.id = "m", .type = MateKind::Fixed, .a = on("c9")}, "mate 'm': no component with id 'c9'"},
      {Mate{.id = "m", .type = MateKind::Fixed, .a = bare1, .b = bare2}, "mate 'm': 'b' does not apply to a fixed mate"},
      {Mate{.id = "m", .type = MateKind::Fixed, .a = bare1, .d = bare2}, "mate 'm': 'd' does not apply to a fixed mate"},
      {Mate{.id = "m", .type = MateKind::Lock, .a = bare1, .b = bare2}, ""},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1")}, "mate 'm': a coincident mate needs 'b'"},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = on("c9")},
       "mate 'm': no component with id 'c9'"},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = on("c1")},
       "mate 'm': 'a' and 'b' are on the same component 'c1'"},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = on("c2"), .c = on("c3")},
       "mate 'm': 'c' does not apply to a coincident mate"},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = bare2},
       "mate 'm': 'b' needs exactly one of face, edge, vertex, point, axis, plane (got 0)"},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = two_keys},
       "mate 'm': 'b' needs exactly one of face, edge, vertex, point, axis, plane (got 2)"},
      {Mate{.id = "m", .type = MateKind::Symmetric, .a = on("c1"), .b = on("c2")},
       "mate 'm': a symmetric mate needs 'c' (the symmetry plane)"},
      {Mate{.id = "m", .type = MateKind::Symmetric, .a = on("c1"), .b = on("c1"), .c = on("c1")},
       "mate 'm': all references are on component 'c1'; a mate relates two components"},
      {Mate{.id = "m", .type = MateKind::Symmetric, .a = on("c1"), .b = on("c2"), .c = on("c3"), .d = on("c3")},
       "mate 'm': 'd' does not apply to a symmetric mate"},
      {Mate{.id = "m", .type = MateKind::Width, .a = on("c1"), .b = on("c1"), .c = on("c2")},
       "mate 'm': a width mate needs 'd' (the tab faces; a and b are the slot faces)"},
      {Mate{.id = "m", .type = MateKind::Width, .a = on("c1"), .b = on("c1")},
       "mate 'm': a width mate needs 'c' (the tab faces; a and b are the slot faces)"},
      {Mate{.id = "m", .type = MateKind::Width, .a = on("c1"), .b = on("c1"), .c = on("c2"), .d = on("c2")}, ""},
      {Mate{.id = "m", .type = MateKind::Distance, .a = on("c1"), .b = on("c2"), .value = part::Expr(1),
            .max = part::Expr(2)},
       "mate 'm': give either 'value' or a range ('min' / 'max'), not both"},
      {Mate{.id = "m", .type = MateKind::Distance, .a = on("c1"), .b = on("c2"), .max = part::Expr(2)}, ""},
      {Mate{.id = "m", .type = MateKind::Distance, .a = on("c1"), .b = on("c2")},
       "mate 'm': a distance mate needs 'value' (mm, or min/max for a limit)"},
      {Mate{.id = "m", .type = MateKind::Angle, .a = on("c1"), .b = on("c2")},
       "mate 'm': a angle mate needs 'value' (degrees, or min/max for a limit)"},
      {Mate{.id = "m", .type = MateKind::RackPinion, .a = on("c1"), .b = on("c2")},
       "mate 'm': a rack_pinion mate needs 'value' (mm of rack travel per pinion revolution)"},
      {Mate{.id = "m", .type = MateKind::Distance, .a = on("c1"), .b = on("c2"), .value = part::Expr("d"),
            .ratio = part::Expr(2)},
       "mate 'm': 'ratio' does not apply to a distance mate"},
      {Mate{.id = "m", .type = MateKind::Parallel, .a = on("c1"), .b = on("c2"), .min = part::Expr(0)},
       "mate 'm': 'min' / 'max' (limit mates) apply to distance and angle mates only"},
      {Mate{.id = "m", .type = MateKind::Gear, .a = on("c1"), .b = on("c2")},
       "mate 'm': a gear mate needs 'ratio' (B turns ratio \u00d7 A, e.g. teeth of A / teeth of B)"},
      {Mate{.id = "m", .type = MateKind::Gear, .a = on("c1"), .b = on("c2"), .value = part::Expr(4),
            .ratio = part::Expr(2)},
       ""},
      {Mate{.id = "m", .type = MateKind::Coincident, .a = on("c1"), .b = on("c2"), .ratio = part::Expr(2)},
       "mate 'm': 'ratio' does not apply to a coincident mate"},
      {Mate{.id = "m", .type = MateKind::Tangent, .a = on("c1"), .b = on("c2"), .value = part::Expr(1)}, ""},
  };
  // One document serves all cases, because validate_mate takes it by const reference and changes
  // nothing.
  const AssemblyDocument doc = three_parts();
  for (const Case& c : cases) {
    // The mate kind is part of the trace, since passing entries have an empty error text and would
    // otherwise look alike in a failure.
    SCOPED_TRACE(std::string(mate_kind_text(c.mate.type)) + ": " + c.error);
    const auto r = validate_mate(doc, c.mate);
    // The string_view compares the characters. Comparing the const char pointer itself with ""
    // would compare addresses.
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace lv::assembly
