/*
 * Runs operations from JSON text through read_asm_op and apply_asm_op on small documents, then
 * checks the outcome, the error text and the edited document. The helpers parse a document, stand
 * for the open-model lookup and write a document back to text, so that two states can be compared.
 * Refusals are checked from a table with a new document for each row; the other tests apply
 * several edits to one document, so their steps depend on the order.
 */
#include "core/assembly/ops/apply_asm_op.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/assembly/assembly_file.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::assembly {
namespace {

// A document that does not parse fails the test without ending it; the empty document returned
// then keeps the caller from dereferencing a failed result.
AssemblyDocument document_of(std::string_view text) {
  auto doc = read_assembly_document(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : AssemblyDocument{};
}

// c1 fixed and c2, c3 free, mates m1 (c1-c2, value "w/2"), m2 (c2-c3) and
// m5 (c1-c3, face near "depth"), parameters w and depth.
AssemblyDocument three_parts() {
  // The ids and uses are chosen for the checks below. Parameter w is used by mate m1 and by
  // parameter width, while depth is used only inside a face point of m5. The mate numbers leave a
  // gap after m2, so the next free id, m6, shows that counting goes on from the highest number.
  return document_of(R"({"schema": "lumovessa.assembly/1", "name": "Three",
    "parameters": [{"name": "w", "value": 10}, {"name": "depth", "value": 4}, {"name": "width", "value": "w*2"}],
    "components": [
      {"id": "c1", "source": {"path": "a.lvcad"}, "fixed": true},
      {"id": "c2", "source": {"path": "b.lvcad"}, "transform": {"position": [1, 2, 3], "quaternion": [0, 0, 0, 1]}},
      {"id": "c3", "source": {"step": "c.step"}}],
    "mates": [
      {"id": "m1", "type": "distance", "value": "w/2", "a": {"component": "c1", "plane": "XY"}, "b": {"component": "c2", "plane": "XY"}},
      {"id": "m2", "type": "parallel", "a": {"component": "c2", "axis": "Z"}, "b": {"component": "c3", "axis": "Z"}},
      {"id": "m5", "type": "coincident", "a": {"component": "c1", "face": {"near": [[0, 0, "depth"]]}}, "b": {"component": "c3", "plane": "XY"}}]})");
}

// An open-model lookup: m1 is a saved part, m2 an unsaved part, m3 a drawing.
std::expected<ComponentSource, std::string> lookup(std::string_view id) {
  // These are ids of open models and have nothing to do with the mates of the same names in the
  // document.
  if (id == "m1") return PathSource{"/w/saved.lvcad"};
  if (id == "m2") {
    part::PartDocument doc;
    doc.name = "fresh";
    return PartSource{doc};
  }
  if (id == "m3") return std::unexpected(std::string("a drawing cannot be an assembly component; use its part"));
  return std::unexpected(fmt::format("no open model with id '{}'", id));
}

// The operation must pass the reader: a refusal there is recorded as a test failure, and text that
// is not JSON makes value() throw. The errors that callers compare therefore come from
// apply_asm_op.
std::expected<AsmOpOutcome, std::string> apply_op(AssemblyDocument& doc, std::string_view op_json) {
  auto op = read_asm_op(json::read_raw_json_value(op_json).value());
  EXPECT_TRUE(op.has_value()) << op_json;
  if (!op) return std::unexpected(op.error().message);
  return apply_asm_op(doc, std::move(*op), lookup);
}

// The compact text serves as a snapshot, so a change counts only if the writer puts it out.
std::string text_of(const AssemblyDocument& doc) {
  std::string out;
  write_assembly_document_compact(doc, out);
  return out;
}

// Checks both halves of a refusal: the exact message, and a document that still writes the same
// text as before.
TEST(ApplyAsmOp, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string_view op;
    std::string_view message;
  };
  // Some rows also fix which check comes first. Id c9 with the patch [1] reports the unknown id,
  // not the patch form. The mate without an id is already called m6 when its missing component c7
  // is reported. Deleting w names mate m1, although parameter width uses w too.
  const Case cases[] = {
      {R"({"op":"add_component","component":{"id":"a b","source":{"path":"x.lvcad"}}})",
       "invalid component id 'a b' (use 1-64 letters, digits, '_' or '-')"},
      {R"({"op":"add_component","component":{"id":"c2","source":{"path":"x.lvcad"}}})",
       "a component with id 'c2' already exists"},
      {R"({"op":"add_component","component":null})",
       "invalid component: invalid type: null, expected struct Component"},
      {R"({"op":"add_component","component":{"source":{"model":"m3"}}})",
       "a drawing cannot be an assembly component; use its part"},
      {R"({"op":"add_component","component":{"source":{"model":"m9"}}})", "no open model with id 'm9'"},
      {R"({"op":"update_component","id":"c9","patch":[1]})", "no component with id 'c9'"},
      {R"({"op":"update_component","id":"c2","patch":[1]})", "'patch' must be an object"},
      {R"({"op":"update_component","id":"c2","patch":{"id":"c3"}})", "an id cannot be changed"},
      {R"({"op":"update_component","id":"c2","patch":{"id":null,"fixed":true}})", "an id cannot be changed"},
      {R"({"op":"update_component","id":"c2","patch":{"source":null}})",
       "invalid component: missing field `source`"},
      {R"({"op":"remove_component","id":"C2"})", "no component with id 'C2'"},
      {R"({"op":"add_mate","mate":{"id":"m2","type":"fixed","a":{"component":"c1"}}})",
       "a mate with id 'm2' already exists"},
      {R"({"op":"add_mate","mate":{"type":"parallel","a":{"component":"c1","axis":"Z"},"b":{"component":"c7","axis":"Z"}}})",
       "mate 'm6': no component with id 'c7'"},
      {R"({"op":"update_mate","id":"m1","patch":{"b":null}})", "mate 'm1': a distance mate needs 'b'"},
      {R"({"op":"remove_mate","id":"m3"})", "no mate with id 'm3'"},
      {R"({"op":"delete_parameter","name":"w"})", "parameter 'w' is still used by mate 'm1'; change those first"},
      {R"({"op":"delete_parameter","name":"depth"})",
       "parameter 'depth' is still used by mate 'm5'; change those first"},
      {R"({"op":"delete_parameter","name":"nope"})", "no parameter named 'nope'"},
      {R"({"op":"rename_assembly","name":"   "})", "assembly name cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // Each row starts from a new document, so a row that wrongly changes something cannot disturb
    // the next one.
    AssemblyDocument doc = three_parts();
    const std::string before = text_of(doc);
    const auto out = apply_op(doc, c.op);
    // Must come before error(), which may be called only on a result without a value.
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.message);
    EXPECT_EQ(text_of(doc), before);
  }
}

// Follows what adding a component fills in: the id, the fixed flag and the source that is stored
// in place of a model id.
TEST(ApplyAsmOp, ComponentsGetIdsFixingAndStoredSources) {
  AssemblyDocument doc = document_of(R"({"schema": "lumovessa.assembly/1", "name": "A"})");
  ASSERT_EQ(*apply_op(doc, R"({"op":"add_component","component":{"source":{"path":"p.lvcad"}}})"),
            (AsmOpOutcome{"c1", false}));
  ASSERT_EQ(apply_op(doc, R"({"op":"add_component","component":{"source":{"model":"m1"}}})")->touched, "c2");
  ASSERT_EQ(apply_op(doc, R"({"op":"add_component","component":{"source":{"model":"m2"}}})")->touched, "c3");
  // Nothing in the JSON asked for this: the first component of an empty document becomes fixed,
  // the second does not.
  EXPECT_TRUE(doc.components[0].fixed);
  EXPECT_FALSE(doc.components[1].fixed);
  // The model reference is gone after the edit: m1 is stored as the path that lookup gave, and m2
  // as an embedded part document.
  EXPECT_EQ(std::get<PathSource>(doc.components[1].source).path, "/w/saved.lvcad");
  EXPECT_EQ(std::get<PartSource>(doc.components[2].source).document->name, "fresh");

  AssemblyDocument unfixed = document_of(R"({"schema": "lumovessa.assembly/1", "name": "A"})");
  // An explicit false wins over the fixing of the first component.
  ASSERT_TRUE(apply_op(unfixed, R"({"op":"add_component","component":{"id":"base","fixed":false,"source":{"path":"p"}}})"));
  EXPECT_FALSE(unfixed.components[0].fixed);

  struct Case {
    std::vector<std::string_view> ids;
    std::string_view next;
  };
  // The next id is one above the highest number after "c", compared as numbers: c7 and c007 both
  // count as 7 and give c8, and c10 beats c2 and gives c11. Names such as "bracket" do not count,
  // so "a" and "b" alone give c1.
  const Case cases[] = {{{"c1", "c7", "c007"}, "c8"}, {{"c2", "c10", "bracket"}, "c11"}, {{"a", "b"}, "c1"}};
  for (const Case& c : cases) {
    AssemblyDocument ids = document_of(R"({"schema": "lumovessa.assembly/1", "name": "A", "mates": []})");
    // The components are put in directly, so the numbering is tested on ids that no operation has
    // checked or assigned.
    for (std::string_view id : c.ids) ids.components.push_back({.id = std::string(id), .source = PathSource{"p"}});
    EXPECT_EQ(apply_op(ids, R"({"op":"add_component","component":{"source":{"path":"p"}}})")->touched, c.next);
  }
  AssemblyDocument longest = document_of(R"({"schema": "lumovessa.assembly/1", "name": "A"})");
  const std::string id64(64, 'x');
  // The limit is inclusive: 64 characters pass, and the same id with one more "x" is refused. The
  // raw string is closed and reopened around id64 to put the id into the JSON.
  EXPECT_TRUE(apply_op(longest, R"({"op":"add_component","component":{"id":")" + id64 + R"(","source":{"path":"p"}}})"));
  EXPECT_EQ(apply_op(longest, R"({"op":"add_component","component":{"id":")" + id64 + R"(x","source":{"path":"p"}}})")
                .error(),
            "invalid component id '" + id64 + "x' (use 1-64 letters, digits, '_' or '-')");
}

TEST(ApplyAsmOp, PatchesMergeTransformsAndKeepPlaces) {
  AssemblyDocument doc = three_parts();
  // c2 starts with position [1, 2, 3] and a quaternion. Patching only the rotation keeps the
  // position but drops the quaternion, so that a single orientation remains. Repeating the
  // component's own id in the patch is allowed.
  ASSERT_TRUE(apply_op(doc, R"({"op":"update_component","id":"c2","patch":{"id":"c2","transform":{"rotation":[0,0,90]}}})"));
  // Used only until the next edit; the later checks go through doc again and so do not depend on
  // the component staying at the same address.
  const Transform& t = doc.components[1].transform;
  EXPECT_EQ(t.position, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(t.rotation, (std::array<double, 3>{0, 0, 90}));
  EXPECT_FALSE(t.quaternion);
  // A null inside the transform resets that one member: the position returns to zeros and the
  // rotation of 90 stays.
  ASSERT_TRUE(apply_op(doc, R"({"op":"update_component","id":"c2","patch":{"transform":{"position":null}}})"));
  EXPECT_EQ(doc.components[1].transform.position, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(doc.components[1].transform.rotation, (std::array<double, 3>{0, 0, 90}));
  // A null for the whole transform resets all of it, while the name in the same patch is still
  // applied.
  ASSERT_TRUE(apply_op(doc, R"({"op":"update_component","id":"c2","patch":{"transform":null,"name":"Arm"}})"));
  EXPECT_EQ(doc.components[1].transform, Transform{});
  EXPECT_EQ(doc.components[1].name, "Arm");
  // null removes `fixed`, which reads back as its default; the place stays.
  ASSERT_EQ(apply_op(doc, R"({"op":"update_component","id":"c1","patch":{"fixed":null}})")->touched, "c1");
  EXPECT_EQ(doc.components[0].id, "c1");
  EXPECT_FALSE(doc.components[0].fixed);
  // Replaces the text expression "w/2" by a plain number.
  ASSERT_TRUE(apply_op(doc, R"({"op":"update_mate","id":"m1","patch":{"value":7.5}})"));
  EXPECT_EQ(doc.mates[0].value, part::Expr(7.5));
}

// One document goes through all of these edits, so each expectation counts on the ones before it.
TEST(ApplyAsmOp, RemovalsParametersNameAndExplodedView) {
  AssemblyDocument doc = three_parts();
  // Removing c2 takes its mates m1 and m2 along; m5 joins c1 and c3 and stays.
  EXPECT_EQ(*apply_op(doc, R"({"op":"remove_component","id":"c2"})"), (AsmOpOutcome{"c2", false}));
  ASSERT_EQ(doc.mates.size(), 1u);
  EXPECT_EQ(doc.mates[0].id, "m5");
  EXPECT_EQ(doc.components.size(), 2u);
  EXPECT_EQ(*apply_op(doc, R"({"op":"add_mate","mate":{"type":"fixed","a":{"component":"c3"}}})"),
            (AsmOpOutcome{"m6", false}));

  // w is no longer used by a mate; width uses it as a parameter.
  EXPECT_EQ(apply_op(doc, R"({"op":"delete_parameter","name":"w"})").error(),
            "parameter 'w' is still used by parameter 'width'; change those first");
  // Setting an existing name updates it in place: w is still parameter 0. The default outcome
  // carries no touched id.
  EXPECT_EQ(*apply_op(doc, R"({"op":"set_parameter","name":"w","value":12,"unit":"mm"})"), AsmOpOutcome{});
  EXPECT_EQ(doc.parameters[0].value, part::Expr(12.0));
  // Nothing uses width, so it can go, which leaves w and depth.
  EXPECT_EQ(*apply_op(doc, R"({"op":"delete_parameter","name":"width"})"), AsmOpOutcome{});
  EXPECT_EQ(doc.parameters.size(), 2u);

  // The name is stored with its outer spaces, although a name of spaces alone is refused.
  EXPECT_EQ(*apply_op(doc, R"({"op":"rename_assembly","name":" Frame "})"), AsmOpOutcome{});
  EXPECT_EQ(doc.name, " Frame ");
  // The document has no parameter k, so the scale is stored without its names being resolved.
  ASSERT_TRUE(apply_op(doc, R"({"op":"set_exploded_view","scale":"k*2"})"));
  EXPECT_EQ(doc.exploded_view->scale, part::Expr(std::string("k*2")));
  // Without a scale the operation removes the exploded view.
  ASSERT_TRUE(apply_op(doc, R"({"op":"set_exploded_view"})"));
  EXPECT_FALSE(doc.exploded_view);
  const std::string before = text_of(doc);
  // Rebuild changes nothing in the document; its effect is the flag in the outcome. This is also
  // the one operation here given in array form.
  EXPECT_EQ(*apply_op(doc, R"(["rebuild"])"), (AsmOpOutcome{std::nullopt, true}));
  EXPECT_EQ(text_of(doc), before);
}

}  // namespace
}  // namespace lv::assembly
