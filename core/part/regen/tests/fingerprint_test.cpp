/*
 * Checks which parts of a feature and of the parameter scope enter its fingerprint, and which
 * texts in a feature's JSON count as expressions. Features are read from JSON, scopes are built by
 * hand, and fingerprints are compared while one input changes at a time. Each fingerprint takes
 * the previous feature's as its first argument, so a change early in the list carries on to the
 * features after it.
 */
#include "core/part/regen/fingerprint.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "core/part/document_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {
namespace {

Feature feature(std::string_view text) {
  const auto value = json::read_raw_json_value(text);
  EXPECT_TRUE(value.has_value());
  auto read = read_feature_header(*value);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
  return read ? *read : Feature{};
}

// The pair's key is const because the list is assigned straight to the scope's values. The scope's
// errors stay empty.
ParameterScope values(std::initializer_list<std::pair<const std::string, double>> v) {
  ParameterScope scope;
  scope.values = v;
  return scope;
}

TEST(FeatureFingerprint, KnownDigestsOfABoxAndAnExtrude) {
  const Feature box = feature(R"({"id":"f1","type":"box","size":[10,"w",30]})");
  const std::uint64_t f1 = feature_fingerprint(0, box, values({{"w", 20.0}}));
  // Fixed digests catch any change in the hashing or in the text that is hashed, which the
  // comparisons in the other tests would let through.
  EXPECT_EQ(f1, 0x469a836ed6040e9dULL);
  EXPECT_EQ(feature_fingerprint(0, box, values({{"w", 21.0}})), 0xe77c598e8714efd0ULL);
  const Feature extrude = feature(R"({"id":"f2","type":"extrude","sketch":"s1","distance":"d*2"})");
  // Chained on f1, as for the second feature of a document.
  EXPECT_EQ(feature_fingerprint(f1, extrude, values({{"w", 20.0}, {"d", 5.0}})), 0x5d7c5bc2447142baULL);
}

TEST(FeatureFingerprint, OnlyNamedParametersAndExpressionTextsCount) {
  const ParameterScope scope = values({{"w", 20.0}, {"h", 3.0}, {"unused", 1.0}});
  const Feature box = feature(R"({"id":"f1","type":"box","size":[10,"w",30]})");
  const std::uint64_t base = feature_fingerprint(0, box, scope);
  // A parameter no expression names changes nothing.
  EXPECT_EQ(feature_fingerprint(0, box, values({{"w", 20.0}, {"h", 3.0}, {"unused", 2.0}})), base);
  // The previous fingerprint and the feature's name enter.
  EXPECT_NE(feature_fingerprint(1, box, scope), base);
  Feature named = box;
  named.name = "Box 1";
  EXPECT_NE(feature_fingerprint(0, named, scope), base);
  Feature suppressed = box;
  suppressed.suppressed = true;
  EXPECT_NE(feature_fingerprint(0, suppressed, scope), base);

  // A name or target that spells a parameter is no expression; pi is no name;
  // a text that does not parse names nothing.
  const Feature cylinder =
      feature(R"({"id":"h","name":"w","type":"cylinder","radius":"pi*h","height":"h+","target":"w"})");
  // Only the radius "pi*h" yields a name. The id "h" and the height "h+" add nothing, nor does "w"
  // as a name or target.
  EXPECT_EQ(feature_parameter_names(serialize_feature_value(cylinder)), (std::vector<std::string>{"h"}));
  const std::uint64_t c = feature_fingerprint(0, cylinder, scope);
  EXPECT_EQ(feature_fingerprint(0, cylinder, values({{"w", 99.0}, {"h", 3.0}})), c);
  EXPECT_NE(feature_fingerprint(0, cylinder, values({{"w", 20.0}, {"h", 4.0}})), c);
}

TEST(FeatureFingerprint, ParameterErrorsEnterWithNoValue) {
  const Feature box = feature(R"({"id":"f1","type":"box","size":["a","b",1]})");
  ParameterScope broken = values({{"a", 1.0}});
  broken.errors["b"] = "unknown name 'x'";
  ParameterScope other = broken;
  other.errors["b"] = "cycle";
  ParameterScope fixed = values({{"a", 1.0}, {"b", 2.0}});
  const std::uint64_t with_error = feature_fingerprint(0, box, broken);
  EXPECT_NE(with_error, feature_fingerprint(0, box, other));
  EXPECT_NE(with_error, feature_fingerprint(0, box, fixed));
  // A parameter that is missing altogether must differ from one that has an error.
  EXPECT_NE(with_error, feature_fingerprint(0, box, values({{"a", 1.0}})));
}

TEST(FeatureExpressions, ArraysUnderSizeNormalAndDirectionHandOnTheirTexts) {
  // The plain text under "direction" is left out while the array under "normal" gives its "c": for
  // these keys it matters whether the value is an array.
  const auto value = json::read_raw_json_value(
      R"({"id":"x","type":"t","sketch":"s","size":["a",{"n":"b"}],"normal":["c"],"direction":"d",)"
      R"("axis":["e"],"list":["f",["g"]],"plane":{"offset":"h"}})");
  ASSERT_TRUE(value.has_value());
  // Members in key order; "axis" hands its name to its elements, "plane"
  // does not reach the members of its object.
  EXPECT_EQ(collect_feature_expressions(*value), (std::vector<std::string>{"f", "g", "c", "h", "a", "b"}));
}

}  // namespace
}  // namespace lv::part
