/*
 * Checks which parameters of a part document reach its geometry, which sketch dimensions a change
 * took away, and how the text after a change tells the user of both. One plate document is the
 * base: the first test asks it for its parameters, and the second erases two dimensions from a
 * copy and compares before with after. The commit text needs the earlier document for what was
 * lost, but judges newly set parameters by the new document.
 */
#include "ai/mcp-server/src/modeling/document_drive.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::modeling {
namespace {

using json::JsonValue;
using test::parse;

// A plate sketched with dimensions driven by w and h, extruded by t; r
// feeds h through another parameter; unused and "holes" drive nothing
// ("holes" is only a feature id).
constexpr std::string_view kPlate = R"j({"parameters":[
    {"name":"w","value":60},{"name":"h","value":"2*r"},{"name":"r","value":15},{"name":"t","value":5},
    {"name":"unused","value":"w+1"},{"name":"holes","value":3}],
  "features":[
    {"id":"s1","type":"sketch","plane":{"base":"XY"},"entities":[{"id":"l1","type":"line","start":[0,0],"end":[60,0]}],
     "dimensions":[{"id":"d_w","type":"length","refs":["l1"],"value":"w"},
                   {"type":"length","refs":["l2"],"value":"h"},
                   {"id":"d_hole","type":"diameter","refs":["c1"],"value":10}]},
    {"id":"holes","type":"extrude","sketch":"s1","distance":"max(t, 1e3*0)","operation":"new"}]})j";

// A parameter drives when a feature or dimension uses it, directly or through another driving
// parameter: the dimension uses h, and h is 2*r, so r drives too. Using a driving parameter is not
// enough, as "unused" (w+1) shows. The parameters a and b use just each other; following them must
// end, with nothing found.
TEST(DocumentDrive, WhichParametersDrive) {
  const JsonValue plate = parse(kPlate);
  EXPECT_EQ(driving_parameters(plate), (std::set<std::string>{"h", "r", "t", "w"}));
  // Names come in document order, unlike the sorted set above.
  EXPECT_EQ(parameter_names(plate), (std::vector<std::string>{"w", "h", "r", "t", "unused", "holes"}));
  EXPECT_TRUE(driving_parameters(parse(R"({"parameters":[{"name":"a","value":"b"},{"name":"b","value":"a"}]})")).empty());
  EXPECT_TRUE(driving_parameters(parse("[]")).empty());
}

TEST(DocumentDrive, RemovedDimensionsAndTheCommitText) {
  const JsonValue before = parse(kPlate);
  // The fillet took both lengths away; the sketch and its diameter stay.
  std::string filleted(kPlate);
  // A piece that no longer matches the plate's text makes erase throw, so an edit to kPlate cannot
  // pass unnoticed.
  const auto cut = [&](std::string_view piece) { filleted.erase(filleted.find(piece), piece.size()); };
  cut(R"({"id":"d_w","type":"length","refs":["l1"],"value":"w"},)");
  cut(R"({"type":"length","refs":["l2"],"value":"h"},)");
  const JsonValue after = parse(filleted);
  // A dimension without an id is named by its place in the old list, hence dimensions[1].
  EXPECT_EQ(removed_sketch_dimensions(before, after),
            (std::vector<std::string>{"s1 d_w (length of l1 = w)", "s1 dimensions[1] (length of l2 = h)"}));
  EXPECT_TRUE(removed_sketch_dimensions(before, before).empty());
  // A deleted sketch is not listed dimension by dimension.
  EXPECT_TRUE(removed_sketch_dimensions(before, parse(R"({"features":[]})")).empty());

  // The change holds a pointer to `before`, which must outlive it.
  PartChange change{.model_id = "m1", .heading = "Applied 1 operation(s)", .earlier_document = &before};
  const std::string text = part_change_text(change, parse(R"({"document":)" + filleted + R"(,"report":{"revision":3}})"));
  EXPECT_NE(text.find("\nNOTE: this change removed sketch dimension(s) s1 d_w (length of l1 = w); s1 dimensions[1] "
                      "(length of l2 = h); what they sized"),
            std::string::npos)
      << text;
  // w and h lost their dimensions, and r drove through h alone. t still sizes the extrusion and is
  // not named.
  EXPECT_NE(text.find("\nWARNING: parameter(s) h, r, w drove geometry before this change and drive nothing now"),
            std::string::npos)
      << text;
  // Setting a parameter that drives nothing says so; one that drives, not.
  PartChange set{.model_id = "m1", .heading = "Set unused = 2", .parameters_set = {"unused", "t", "nosuch"}};
  const std::string idle = part_change_text(set, parse(R"({"document":)" + std::string(kPlate) + R"(,"report":{}})"));
  EXPECT_NE(idle.find("\nWARNING: unused drives nothing: no feature, sketch dimension or driving parameter uses it, so "
                      "the new value changes no geometry."),
            std::string::npos)
      << idle;
  EXPECT_EQ(idle.find(" t drives"), std::string::npos);
  // With just a driving parameter set, the text must hold no warning at all.
  set.parameters_set = {"t"};
  EXPECT_EQ(part_change_text(set, parse(R"({"document":)" + std::string(kPlate) + R"(,"report":{}})")).find("WARNING"),
            std::string::npos);
}

}  // namespace
}  // namespace lv::mcp::modeling
