/*
 * Checks reading, writing and validating of dimension records and the tolerances inside them. JSON
 * samples run through a text reader and a value reader whose messages are compared side by side,
 * and accepted samples are written out and read back to an equal Dimension. Reading checks only
 * the shape of a tolerance; whether its numbers and fit classes make sense is left to
 * check_tolerance, which the last test calls on structs built in code.
 */
#include "core/drawing/dimension_records.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// `view`, `kind` and `refs` are required, and `{"refs":[]}` names `view` first although `kind` is
// missing too. In the array form the reported length is the index of the first required member not
// found: 1 for `[]`, because `id` may be absent, and 3 for `["d1","v1","linear"]`, which stops
// before `refs`. Adding an empty list there is enough.
TEST(DimensionRecords, TextAndValueSideBySide) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  // These ten names match the "10 elements" of the array form, so a new member has to be added in
  // both places and at the right position.
  const std::string label =
      "unknown field `label`, expected one of `id`, `view`, `kind`, `refs`, `value`, `text`, `position`, `decimals`, "
      "`axis`, `tolerance`";
  const std::string linear =
      "unknown variant `Linear`, expected one of `linear`, `horizontal`, `vertical`, `radius`, `diameter`, `angle`, "
      "`ordinate`";
  // `decimals` must be an integer that fits in 8 bits: 3 passes, 256 and -1 are out of range, and
  // 2.0 is refused for its type even though it is whole. An explicit null counts as absent for
  // `value` and `tolerance` but is an error for `refs`. Only the three-number `position` and the
  // repeated `view` give different results in the two readers.
  const Case cases[] = {
      {R"({"view":"v1","kind":"horizontal","refs":["b0:e7.start","b0:e9.end"]})", "ok", "ok"},
      {R"({"view":"v1","kind":"linear"})", "missing field `refs`", "missing field `refs`"},
      {R"({"refs":[]})", "missing field `view`", "missing field `view`"},
      {R"({"view":"v1","kind":"angle","refs":[]})", "ok", "ok"},
      {R"({"view":"v1","kind":"angle","refs":[],"label":"x"})", label, label},
      {R"({"view":"v1","kind":"Linear","refs":[]})", linear, linear},
      {R"({"view":"v1","kind":{"radius":null},"refs":["b0:e1"]})", "ok", "ok"},
      {R"({"view":"v1","kind":"ordinate","refs":[],"axis":"z"})", "unknown variant `z`, expected `x` or `y`",
       "unknown variant `z`, expected `x` or `y`"},
      {R"({"view":"v1","kind":"linear","refs":[],"decimals":3})", "ok", "ok"},
      {R"({"view":"v1","kind":"linear","refs":[],"decimals":256})", "invalid value: integer `256`, expected u8",
       "invalid value: integer `256`, expected u8"},
      {R"({"view":"v1","kind":"linear","refs":[],"decimals":-1})", "invalid value: integer `-1`, expected u8",
       "invalid value: integer `-1`, expected u8"},
      {R"({"view":"v1","kind":"linear","refs":[],"decimals":2.0})", "invalid type: floating point `2.0`, expected u8",
       "invalid type: floating point `2.0`, expected u8"},
      {R"({"view":"v1","kind":"linear","refs":[],"value":null})", "ok", "ok"},
      {R"({"view":"v1","kind":"linear","refs":[],"value":"0.1"})", "invalid type: string \"0.1\", expected f64",
       "invalid type: string \"0.1\", expected f64"},
      {R"({"view":"v1","kind":"linear","refs":[],"position":[10]})", "invalid length 1, expected an array of length 2",
       "invalid length 1, expected an array of length 2"},
      {R"({"view":"v1","kind":"linear","refs":[],"position":[10,20,30]})", "trailing characters",
       "invalid length 3, expected fewer elements in array"},
      {R"({"view":"v1","kind":"linear","refs":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {R"({"view":"v1","kind":"linear","refs":[1]})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string"},
      {R"({"view":"v1","kind":"linear","refs":[],"tolerance":{"value":0.1}})", "missing field `type`",
       "missing field `type`"},
      {R"({"view":"v1","kind":"linear","refs":[],"tolerance":[]})",
       "invalid length 0, expected struct Tolerance with 7 elements",
       "invalid length 0, expected struct Tolerance with 7 elements"},
      {R"({"view":"v1","kind":"linear","refs":[],"tolerance":{"type":"fit","show":"both"}})",
       "unknown variant `both`, expected one of `class`, `deviations`, `limits`",
       "unknown variant `both`, expected one of `class`, `deviations`, `limits`"},
      {R"({"view":"v1","kind":"linear","refs":[],"tolerance":null})", "ok", "ok"},
      {R"({"view":"v1","view":"v2","kind":"linear","refs":[]})", "duplicate field `view`", "ok"},
      {R"([])", "invalid length 1, expected struct Dimension with 10 elements",
       "invalid length 1, expected struct Dimension with 10 elements"},
      {R"(["d1","v1","linear"])", "invalid length 3, expected struct Dimension with 10 elements",
       "invalid length 3, expected struct Dimension with 10 elements"},
      {R"(["d1","v1","linear",[]])", "ok", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_dimension)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, dimension_from_value)), c.value);
  }
  // The value is parsed first without complaint, so the missing member is found by the decoding
  // step, which adds the "invalid dimension: " prefix.
  EXPECT_EQ(decode_dimension_value(*json::read_raw_json_value(R"({"view":"v1","kind":"linear"})")).error(),
            "invalid dimension: missing field `refs`");
}

TEST(DimensionRecords, WrittenForms) {
  struct Case {
    const char* json;
    const char* written;
  };
  // `refs` is written even when empty, unlike in annotations, because the reader requires it. The
  // nested tolerance has its own fixed order, so `decimals` moves behind `upper` and `lower`. The
  // third sample has `lower` 9 above `upper` 5 and still reads and writes unchanged, since no
  // range check runs here. A null tolerance `value` is dropped.
  const Case cases[] = {
      {R"({"view":"v1","kind":"horizontal","refs":["b0:e7.start","b0:e9.end"]})",
       R"({"id":"","view":"v1","kind":"horizontal","refs":["b0:e7.start","b0:e9.end"]})"},
      {R"({"view":"v1","kind":"angle","refs":[],"value":25,"position":[10,20]})",
       R"({"id":"","view":"v1","kind":"angle","refs":[],"value":25.0,"position":[10.0,20.0]})"},
      {R"({"tolerance":{"decimals":2,"type":"basic","lower":9,"upper":5},"decimals":1,"kind":"linear","view":"v","refs":["r"],"id":"d1","axis":"x","text":"<> TYP"})",
       R"({"id":"d1","view":"v","kind":"linear","refs":["r"],"text":"<> TYP","decimals":1,"axis":"x","tolerance":{"type":"basic","upper":5.0,"lower":9.0,"decimals":2}})"},
      {R"({"view":"v1","kind":"linear","refs":[],"tolerance":{"type":"fit","fit":"H7/g6","show":"limits","value":null}})",
       R"({"id":"","view":"v1","kind":"linear","refs":[],"tolerance":{"type":"fit","fit":"H7/g6","show":"limits"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto d = from_text(c.json, read_dimension);
    ASSERT_TRUE(d) << json::to_string(d.error());
    EXPECT_EQ(compact(*d, write_dimension), c.written);
    // This second trip skips text altogether, so a member handled by the text writer but forgotten
    // in the value form would show up as a difference.
    EXPECT_EQ(*dimension_from_value(encode_dimension_value(*d)), *d);
  }
  // A measured value that is not finite is written null and reads back absent.
  Dimension d{.view = "v1", .refs = {"r"}, .value = std::numeric_limits<double>::infinity()};
  const std::string text = compact(d, write_dimension);
  // `kind` was not set on the struct, so this also fixes `linear` as its default.
  EXPECT_EQ(text, R"({"id":"","view":"v1","kind":"linear","refs":["r"],"value":null})");
  EXPECT_FALSE(from_text(text, read_dimension)->value);
}

TEST(DimensionRecords, CheckTolerance) {
  using lv::core::kInf;
  // Used for a `fit` that is absent and for one made only of spaces, which count as the same
  // mistake.
  const std::string fit_message = "a fit tolerance needs 'fit', e.g. \"H7\", \"g6\" or \"H7/g6\"";
  struct Case {
    Tolerance tolerance;
    std::string message;  // "" when accepted
  };
  // A symmetric `value` must be above zero, so 0.0 fails like -0.1. Deviation and limits need both
  // bounds, and equal bounds such as 0.05 and 0.05 pass. A fit is split at the slash and trimmed,
  // so " H7 / g6 " passes while "H7/" leaves an empty second part that the message quotes as ''.
  // "G" fails for lack of a grade number, "x9" for its letter. Basic ignores the order of its
  // bounds, but the finite-number rule still applies to it and to reference.
  const Case cases[] = {
      {Tolerance{.type = ToleranceType::Symmetric}, "a symmetric tolerance needs 'value' > 0 (e.g. 0.1 for \u00b10.1)"},
      {Tolerance{.type = ToleranceType::Symmetric, .value = 0.1}, ""},
      {Tolerance{.type = ToleranceType::Symmetric, .value = 0.0},
       "a symmetric tolerance needs 'value' > 0 (e.g. 0.1 for \u00b10.1)"},
      {Tolerance{.type = ToleranceType::Symmetric, .value = -0.1},
       "a symmetric tolerance needs 'value' > 0 (e.g. 0.1 for \u00b10.1)"},
      {Tolerance{.type = ToleranceType::Deviation, .upper = 0.1},
       "deviation / limits tolerances need 'upper' and 'lower' (signed, mm), e.g. upper 0.1, lower -0.05"},
      {Tolerance{.type = ToleranceType::Limits, .upper = -0.1, .lower = 0.1}, "tolerance 'upper' must be \u2265 'lower'"},
      {Tolerance{.type = ToleranceType::Deviation, .upper = 0.05, .lower = 0.05}, ""},
      {Tolerance{.type = ToleranceType::Fit}, fit_message},
      {Tolerance{.type = ToleranceType::Fit, .fit = "   "}, fit_message},
      {Tolerance{.type = ToleranceType::Fit, .fit = "H7/g6"}, ""},
      {Tolerance{.type = ToleranceType::Fit, .fit = " H7 / g6 "}, ""},
      {Tolerance{.type = ToleranceType::Fit, .fit = "H7/g6/h6"}, ""},
      {Tolerance{.type = ToleranceType::Fit, .fit = "H7/"}, "'' is not a tolerance class like H7 or g6"},
      {Tolerance{.type = ToleranceType::Fit, .fit = "H7/x9"},
       "tolerance class 'x9' is not supported (holes D E F G H JS K M N P, shafts d e f g h js k m n p)"},
      {Tolerance{.type = ToleranceType::Fit, .fit = "G"}, "'G' is not a tolerance class like H7 or g6"},
      {Tolerance{.type = ToleranceType::Basic, .upper = 5, .lower = 9}, ""},
      {Tolerance{.type = ToleranceType::Basic, .value = kInf}, "tolerance values must be finite numbers"},
      {Tolerance{.type = ToleranceType::Reference, .lower = -kInf}, "tolerance values must be finite numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = check_tolerance(c.tolerance);
    // check_tolerance returns nothing on success; value_or turns that into the empty text the
    // table uses for accepted rows.
    EXPECT_EQ(r.value_or(""), c.message);
  }
}

}  // namespace
}  // namespace lv::drawing
