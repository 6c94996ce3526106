/*
 * Checks how the feature, sketch, plane and reference reports are written as JSON and read back,
 * and which texts the readers refuse. Two small helpers run a read or write function on one text
 * or record, so a test can compare exact output, or send a record through both and expect an equal
 * one. Null may stand for an absent optional value, but a report that lacks a required field is
 * refused.
 */
#include "core/part/regen/report_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv::part {
namespace {

template <class F>
auto read_record_text(std::string_view text, F read) {
  json::TextReader r(text);
  return read(r);
}

template <class T, class W>
std::string written(const T& record, W write) {
  std::string out;
  json::JsonWriter w(out);
  write(w, record);
  return out;
}

// Whole numbers are written here without a decimal point, while the writer prints 0.0 and 1.0;
// both forms read back as the frame of xy_frame.
constexpr std::string_view kFrame = R"({"origin":[0,0,0],"uAxis":[1,0,0],"vAxis":[0,1,0],"normal":[0,0,1]})";

FrameReport xy_frame() { return FrameReport{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

TEST(FeatureReport, StatusFormsMessagesAndRefusals) {
  const FeatureReport plain{.id = "f1", .status = FeatureStatus::Ok, .ms = 1.5};
  EXPECT_EQ(written(plain, write_feature_report), R"({"id":"f1","status":"ok","ms":1.5})");
  struct Case {
    const char* text;
    std::optional<FeatureReport> expected;  // nothing: refused
    const char* error_part;
  };
  // Accepted are the status as a bare word or as an object with that key and null, an unknown key
  // such as "later", and a plain array of values in field order. The three-value array fails by
  // its length, since ms is the fourth place, while a null ms under its key fails by type.
  const Case cases[] = {
      {R"({"id":"f1","status":"ok","ms":1.5})", plain, ""},
      {R"({"id":"f1","status":{"ok":null},"message":null,"ms":1.5,"later":[1]})", plain, ""},
      {R"(["f1","error","bad sketch",2])", FeatureReport{"f1", FeatureStatus::Error, "bad sketch", 2}, ""},
      {R"({"id":"f1","status":"ok"})", std::nullopt, "missing field `ms`"},
      {R"({"id":"f1","status":"fine","ms":1})", std::nullopt, "`ok`, `error`, `suppressed`, `skipped`"},
      {R"({"id":"f1","id":"f2","status":"ok","ms":1})", std::nullopt, "duplicate field `id`"},
      {R"({"id":"f1","status":"ok","ms":null})", std::nullopt, "invalid type: null"},
      {R"(["f1","ok",null])", std::nullopt, "invalid length 3"},
  };
  for (const Case& c : cases) {
    const auto r = read_record_text(c.text, read_feature_report);
    if (c.expected) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << c.text << ": " << r.error().message;
    }
  }
}

TEST(SketchReport, SolvePartStandsInTheReportAllOrNothing) {
  SketchReport bare{.id = "s1", .frame = xy_frame(), .regions = 2};
  const std::string bare_text = written(bare, write_sketch_report);
  EXPECT_EQ(bare_text, std::string(R"({"id":"s1","frame":)") +
                           R"({"origin":[0.0,0.0,0.0],"uAxis":[1.0,0.0,0.0],"vAxis":[0.0,1.0,0.0],"normal":[0.0,0.0,1.0]})" +
                           R"(,"regions":2})");
  EXPECT_EQ(*read_record_text(bare_text, read_sketch_report), bare);

  SketchReport solved = bare;
  solved.solve = SketchSolve{.status = SolveStatus::UnderConstrained, .solved = true, .dof = 3, .iterations = 4,
                             .max_residual = 1e-9};
  const std::string solved_text = written(solved, write_sketch_report);
  // Nothing redundant was set, so its key is left out of the text; the reader must still give back
  // an equal record.
  EXPECT_EQ(solved_text.find("redundant"), std::string::npos);
  EXPECT_EQ(*read_record_text(solved_text, read_sketch_report), solved);
  solved.solve->conflicting = {"c1", "c2"};
  solved.solve->message = "over";
  EXPECT_EQ(*read_record_text(written(solved, write_sketch_report), read_sketch_report), solved);

  const std::string frame(kFrame);
  // A solve part without iterations, or with an unknown word, is dropped.
  for (const std::string& solve : {std::string(R"("status":"failed","solved":false,"dof":0,"maxResidual":1)"),
                                   std::string(R"("status":"odd","solved":false,"dof":0,"iterations":1,"maxResidual":1)"),
                                   std::string(R"("status":"failed","solved":false,"dof":0,"iterations":1,"maxResidual":null)")}) {
    const auto r = read_record_text(R"({"id":"s1","frame":)" + frame + R"(,"regions":1,)" + solve + "}", read_sketch_report);
    // The solve keys stand beside regions, not in an object of their own, and a partial or
    // unreadable set costs the report just its solve part. A null maxResidual, the third text, has
    // the same effect. A missing regions key, tested next, refuses the whole report.
    ASSERT_TRUE(r.has_value()) << solve;
    EXPECT_FALSE(r->solve.has_value()) << solve;
  }
  const auto no_regions = read_record_text(R"({"id":"s1","frame":)" + frame + "}", read_sketch_report);
  ASSERT_FALSE(no_regions.has_value());
  EXPECT_NE(no_regions.error().message.find("missing field `regions`"), std::string::npos);
  EXPECT_FALSE(read_record_text(R"(["s1",null,1])", read_sketch_report).has_value());
  // Frame and regions are good here; the repeated key "x" alone is enough for a refusal.
  EXPECT_FALSE(read_record_text(R"({"id":"s","x":1,"x":2,"frame":)" + frame + R"(,"regions":1})", read_sketch_report)
                   .has_value());
}

TEST(PlaneAndReferenceReports, FramesRequiredOrOptional) {
  const std::string frame(kFrame);
  EXPECT_EQ(*read_record_text(R"({"id":"p1","frame":)" + frame + "}", read_plane_report), (PlaneReport{"p1", xy_frame()}));
  const auto no_frame = read_record_text(R"({"id":"p1"})", read_plane_report);
  ASSERT_FALSE(no_frame.has_value());
  EXPECT_NE(no_frame.error().message.find("missing field `frame`"), std::string::npos);
  // A vector must have exactly three numbers: two are refused here and four in the next check.
  EXPECT_FALSE(read_record_text(R"({"id":"p1","frame":{"origin":[0,0],"uAxis":[1,0,0],"vAxis":[0,1,0],"normal":[0,0,1]}})",
                         read_plane_report)
                   .has_value());
  EXPECT_FALSE(read_record_text(R"({"id":"p1","frame":{"origin":[0,0,0,0],"uAxis":[1,0,0],"vAxis":[0,1,0],"normal":[0,0,1]}})",
                         read_plane_report)
                   .has_value());

  const ReferenceReport bare{.id = "r1"};
  EXPECT_EQ(written(bare, write_reference_report), R"({"id":"r1"})");
  // Null and a missing key read as the same empty value, for the frame and for the error.
  EXPECT_EQ(*read_record_text(R"({"id":"r1","frame":null,"error":null})", read_reference_report), bare);
  const ReferenceReport full{.id = "r1", .frame = xy_frame(), .error = "image missing"};
  EXPECT_EQ(*read_record_text(written(full, write_reference_report), read_reference_report), full);
  // In the array form the places are id, frame, error; null holds the place of the absent frame so
  // that the error stays third.
  EXPECT_EQ(*read_record_text(R"(["r1",null,"image missing"])", read_reference_report),
            (ReferenceReport{.id = "r1", .error = "image missing"}));
}

}  // namespace
}  // namespace lv::part
