/*
 * Tests the rules a part document's features and references must meet: id syntax, numbering of new
 * ids, default names, the rollback position and reference validation. Small helpers build a valid
 * reference and payloads of exact length, so that a case differs from a good one in a single
 * respect. Filling works in place on the list, with ids, names and duplicates judged across its
 * entries. Default feature names are also compared with a slow, plain computation over random
 * lists. A result of nullopt from a check means that nothing was refused.
 */
#include "core/part/values/document_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace lv::part {
namespace {

// Minimal stand-alone feature for the calls under test. They use the id and name members directly,
// while the filling call gets the type through a callable.
struct TestFeature {
  std::string id;
  std::optional<std::string> name;
  std::string type;
};

// Valid as returned, with exactly one image source and one plane definition; cases that add a
// second of either rely on this.
Reference png_reference(std::string id = "ref1") {
  Reference r;
  r.id = std::move(id);
  r.image.path = "/photos/front.png";
  r.plane.base = BasePlane::XY;
  r.placement.width = 100;
  return r;
}

// Returns exactly n characters that begin with the head as far as it fits. The first resize pads
// with 'A' and the second cuts a head longer than n: n = 3 gives "iVB".
std::string base64_payload(std::size_t n, std::string head = "iVBORw0K") {
  head.resize(std::max(n, head.size()), 'A');
  head.resize(n);
  return head;
}

TEST(DocumentRules, UserIds) {
  EXPECT_EQ(check_user_id(std::string(64, 'a')), std::nullopt);
  EXPECT_EQ(check_user_id("f_1-b"), std::nullopt);
  // The bounds are 1 and 64 characters, and letters outside ASCII are refused.
  for (const std::string& bad : {std::string(65, 'a'), std::string(), std::string("a b"), std::string("a.b"),
                                std::string("\xC3\xA9t\xC3\xA9")}) {
    EXPECT_EQ(check_user_id(bad), "invalid feature id '" + bad + "' (use 1-64 letters, digits, '_' or '-')");
  }
}

TEST(DocumentRules, NextIds) {
  const auto next = [](std::string_view prefix, std::vector<std::string_view> ids) {
    return next_numbered_id(prefix, ids);
  };
  // The new number is one above the highest found, and gaps are not filled: f2 is free here but f8
  // is given. A plus sign counts as part of a number, so f+7 is 7.
  EXPECT_EQ(next("f", {"f1", "f3", "fx", "f+7"}), "f8");
  EXPECT_EQ(next("f", {}), "f1");
  // None of these yields a number: the prefix is case-sensitive, a minus sign or trailing letter
  // spoils the id, and a bare prefix or sign has no digits.
  EXPECT_EQ(next("f", {"F9", "f-2", "f", "f+", "f2x", "g5"}), "f1");
  EXPECT_EQ(next("f", {"f007"}), "f8");
  EXPECT_EQ(next("f", {"f99999999999999999999", "f4"}), "f5");  // does not fit in 64 bits
  EXPECT_EQ(next("ref", {"ref2", "photo"}), "ref3");
  const std::vector<TestFeature> features{{"f2", {}, "box"}, {"f10", {}, "box"}};
  // Ids compare by number, not as text, where "f2" would sort after "f10".
  EXPECT_EQ(next_feature_id(features), "f11");
}

TEST(DocumentRules, DefaultNames) {
  const auto name = [](std::vector<FeatureNaming> features, std::string_view type) {
    return default_feature_name(features, type);
  };
  // The search starts at one plus the count of features of this type, here 3, then steps past
  // names in use: "Extrude 3" is taken, so 4 results.
  EXPECT_EQ(name({{"extrude", "Extrude 2"}, {"extrude", "Extrude 3"}}, "extrude"), "Extrude 4");
  EXPECT_EQ(name({}, "extrude"), "Extrude 1");
  // Names are compared across types. No extrude exists, so the search starts at 1, but a box
  // already holds that name.
  EXPECT_EQ(name({{"box", "Extrude 1"}}, "extrude"), "Extrude 2");
  EXPECT_EQ(name({}, "import"), "Imported 1");
  // A feature without a name still counts towards the starting number.
  EXPECT_EQ(name({{"linear_pattern", std::nullopt}}, "linear_pattern"), "Linear pattern 2");

  Reference r = png_reference();
  r.image.path = "/a/b/front.view.JPG";
  // Only the last extension is dropped, and a leading dot does not start one, as .hidden shows.
  EXPECT_EQ(default_reference_name(r, 1), "front.view");
  r.image.path = "/a/.hidden";
  EXPECT_EQ(default_reference_name(r, 1), ".hidden");
  r.image.path = "/a/b/./";
  // Trailing slashes and a final "." are skipped, leaving the folder b as the last name.
  EXPECT_EQ(default_reference_name(r, 1), "b");
  r.image.path = "/a/..";
  // A path ending in ".." offers no name, so the number passed in is used.
  EXPECT_EQ(default_reference_name(r, 4), "Reference 4");
  r.image.path = std::nullopt;
  r.image.data_url = "data:image/png;base64,AAAA";
  EXPECT_EQ(default_reference_name(r, 2), "Reference 2");
}

TEST(DocumentRules, FillsFeatureIdsAndNames) {
  std::vector<TestFeature> features{{"", std::nullopt, "extrude"},
                                    {"f4", std::string(""), "extrude"},
                                    {"", std::nullopt, "extrude"},
                                    {"", std::nullopt, "import"}};
  const auto type_of = [](const TestFeature& f) { return f.type; };
  EXPECT_EQ(fill_feature_ids_and_names(features, type_of), std::nullopt);
  // Ids already present are surveyed before any blank is filled: the first feature gets f5 because
  // of the f4 that comes after it.
  EXPECT_EQ(features[0].id, "f5");
  EXPECT_EQ(features[2].id, "f6");
  EXPECT_EQ(features[0].name, "Extrude 1");
  EXPECT_EQ(features[1].name, "");  // a present but blank name is kept
  // Two extrudes come earlier, one with a blank name, so the count starts at 3.
  EXPECT_EQ(features[2].name, "Extrude 3");
  EXPECT_EQ(features[3].name, "Imported 1");

  // Repeated ids are reported, not renumbered, since only blank ids are filled.
  std::vector<TestFeature> twice{{"a", {}, "box"}, {"a", {}, "box"}};
  EXPECT_EQ(fill_feature_ids_and_names(twice, type_of), "duplicate feature id 'a'");
  std::vector<TestFeature> bad{{"a b", {}, "box"}};
  EXPECT_EQ(fill_feature_ids_and_names(bad, type_of),
            "invalid feature id 'a b' (use 1-64 letters, digits, '_' or '-')");
}

// The names that loading gives, computed the plain way: each feature
// without a name is named over all features before it.
std::vector<std::string> names_by_rescan(const std::vector<TestFeature>& features) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (features[i].name) {
      names.push_back(*features[i].name);
      continue;
    }
    // value() throws for a type without a label, so callers must pass known feature types.
    const std::string label = std::string(feature_kind_label(features[i].type).value());
    std::size_t k = 1;
    // Counts earlier features of the same type, named or not. An extrude given as "Extrude 2"
    // makes k = 2 for the next extrude; that name is taken, so the loop below moves on to "Extrude
    // 3".
    for (std::size_t j = 0; j < i; ++j) k += features[j].type == features[i].type ? 1 : 0;
    // Looks at names of all types, given and generated, but only those before feature i. A later
    // feature may therefore hold a name that was generated earlier.
    const auto taken = [&](const std::string& name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::string name = label + " " + std::to_string(k);
    while (taken(name)) name = label + " " + std::to_string(++k);
    names.push_back(name);
  }
  return names;
}

TEST(DocumentRules, FilledNamesMatchARescanOfEarlierFeatures) {
  constexpr unsigned kSeed = 20261216;
  // The standard fixes the output of mt19937 for a given seed, so a failing round can be repeated
  // anywhere from the printed seed and round.
  std::mt19937 random(kSeed);
  const std::string types[] = {"extrude", "box", "sketch"};
  // These names collide with generated ones, sometimes on a feature of another type, and the blank
  // entry checks that an empty name is kept.
  const std::string given[] = {"Extrude 1", "Extrude 2", "Extrude 4", "Box 2", "Box 3", "Sketch 1", "", "Extrude 3"};
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << " round " << round);
    std::vector<TestFeature> features;
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      TestFeature f{"f" + std::to_string(i + 1), std::nullopt, types[random() % 3]};
      if (random() % 3 == 0) f.name = given[random() % std::size(given)];
      features.push_back(std::move(f));
    }
    // Must run before the filling call, which writes names into the same list and would leave
    // nothing to compute.
    const std::vector<std::string> expected = names_by_rescan(features);
    ASSERT_EQ(fill_feature_ids_and_names(features, [](const TestFeature& f) { return f.type; }), std::nullopt);
    for (std::size_t i = 0; i < features.size(); ++i) EXPECT_EQ(features[i].name, expected[i]) << "feature " << i;
  }
}

// Many unnamed features after features that already hold the names the
// search tries first: each default name steps past the whole taken run.
TEST(DocumentRules, ManyUnnamedFeaturesGetTheirNames) {
  // Sketches hold "Extrude 1" to "Extrude 10000". The first unnamed extrude starts at 1 and the
  // second at 2, yet the next free names are 10001 and 10002, so a fresh search makes 10,001 tries
  // each time. Over 20,000 features that is about 200 million, which is why remembering progress
  // matters.
  constexpr std::size_t kTaken = 10000;
  constexpr std::size_t kUnnamed = 20000;
  std::vector<TestFeature> features;
  for (std::size_t i = 0; i < kTaken; ++i) {
    features.push_back({"s" + std::to_string(i), "Extrude " + std::to_string(i + 1), "sketch"});
  }
  for (std::size_t i = 0; i < kUnnamed; ++i) features.push_back({"e" + std::to_string(i), std::nullopt, "extrude"});
  ASSERT_EQ(fill_feature_ids_and_names(features, [](const TestFeature& f) { return f.type; }), std::nullopt);
  EXPECT_EQ(features[kTaken].name, "Extrude 10001");
  EXPECT_EQ(features[kTaken + 1].name, "Extrude 10002");
  // 10,000 taken names plus 20,000 new ones, without a gap.
  EXPECT_EQ(features.back().name, "Extrude 30000");
}

TEST(DocumentRules, RollbackIndex) {
  const std::vector<TestFeature> five{{"a", {}, ""}, {"b", {}, ""}, {"c", {}, ""}, {"d", {}, ""}, {"e", {}, ""}};
  // The result counts the features up to and including the marked one: "c" at index 2 gives 3, and
  // @start gives 0. An unknown id or no marker gives the full count.
  EXPECT_EQ(rollback_index(std::optional<std::string>("@start"), five), 0u);
  EXPECT_EQ(rollback_index(std::optional<std::string>("c"), five), 3u);
  EXPECT_EQ(rollback_index(std::optional<std::string>("zz"), five), 5u);
  EXPECT_EQ(rollback_index(std::optional<std::string>(), five), 5u);
}

TEST(DocumentRules, ValidatesReferences) {
  const std::string png = "data:image/png;base64,";
  const std::string jpeg_head = "/9j/";  // FF D8 FF
  struct Case {
    const char* label;
    Reference reference;
    std::optional<std::string> message;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh valid reference, so changes do not leak from one case into the
  // next.
  const auto with = [&](const char* label, auto change, std::optional<std::string> message) {
    Reference r = png_reference();
    change(r);
    cases.push_back({label, std::move(r), std::move(message)});
  };
  const auto data_url = [](std::string url) {
    // The url is captured by copy because the outer parameter is gone once this lambda is
    // returned. The path is cleared first, or the case would fail for having two sources.
    return [url](Reference& r) {
      r.image.path.reset();
      r.image.data_url = url;
    };
  };
  with("ok path", [](Reference&) {}, std::nullopt);
  with("bad id", [](Reference& r) { r.id = "a b"; },
       "invalid reference id 'a b' (use 1-64 letters, digits, '_' or '-')");
  // The number of sources is judged before their content; "data:" alone would be refused too, but
  // with another message.
  with("two sources", [](Reference& r) { r.image.data_url = "data:"; },
       "reference 'ref1': image needs exactly one of path (absolute PNG/JPEG file) or dataUrl");
  with("no source", [](Reference& r) { r.image.path.reset(); },
       "reference 'ref1': image needs exactly one of path (absolute PNG/JPEG file) or dataUrl");
  with("relative", [](Reference& r) { r.image.path = "photos/a.png"; },
       "reference 'ref1': image.path must be an absolute file path");
  with("blank", [](Reference& r) { r.image.path = "  "; }, "reference 'ref1': image.path must be an absolute file path");
  // Outer blanks are ignored and the extension may be in capitals.
  with("trimmed", [](Reference& r) { r.image.path = "  /a/b.JPEG "; }, std::nullopt);
  with("gif", [](Reference& r) { r.image.path = "/a/b.gif"; },
       "reference 'ref1': image.path must be a .png, .jpg or .jpeg file");
  // A name that is only an extension with its dot counts as having no extension.
  with("dot only", [](Reference& r) { r.image.path = "/a/.png"; },
       "reference 'ref1': image.path must be a .png, .jpg or .jpeg file");
  with("png data", data_url(png + "iVBORw0KGgo="), std::nullopt);
  // Case is ignored in the media type alone: the next cases refuse a capital "DATA:" and a capital
  // "BASE64".
  with("jpeg data, capital media type", data_url("data:IMAGE/JPG;base64," + jpeg_head + "4AAQ"), std::nullopt);
  with("url-safe alphabet", data_url("data:image/jpeg;base64,_9j_4AAQ"), std::nullopt);
  with("capital prefix", data_url("DATA:image/png;base64,iVBORw0K"),
       "reference 'ref1': image.dataUrl must start with \"data:image/png;base64,\" or \"data:image/jpeg;base64,\"");
  with("no comma", data_url("data:image/png;base64"), "reference 'ref1': image.dataUrl has no ',' before the data");
  with("capital base64", data_url("data:image/png;BASE64,iVBORw0K"),
       "reference 'ref1': image.dataUrl must be base64 encoded (\";base64,\")");
  // The media type is quoted in lower case, not as it was written.
  with("gif media", data_url("data:image/GIF;base64,R0lG"),
       "reference 'ref1': image.dataUrl must be a PNG or JPEG image (got 'image/gif')");
  with("line break", data_url(png + "iVBO\nRw0K"),
       "reference 'ref1': image.dataUrl contains characters that are not base64");
  // 2796203 characters are 699050 groups of four plus three more, which decode to 2097150 + 2 =
  // 2097152 bytes, exactly 2 MiB. One character more completes a group and gives 2097153 bytes,
  // one over the limit, though the message still rounds to 2.0 MB.
  with("largest", data_url(png + base64_payload(2796203)), std::nullopt);
  with("too large", data_url(png + base64_payload(2796204)),
       "reference 'ref1': image.dataUrl is 2.0 MB; embedded images are limited to 2 MB (scale or compress it, or "
       "use image.path)");
  with("png with jpeg bytes", data_url(png + jpeg_head + "4AAQ"), "reference 'ref1': image.dataUrl data is not a PNG image");
  // Three characters carry only two whole bytes, too few for the signature; six carry four, which
  // is enough.
  with("short payload", data_url(png + "iVB"), "reference 'ref1': image.dataUrl data is not a PNG image");
  with("empty payload", data_url(png), "reference 'ref1': image.dataUrl data is not a PNG image");
  // The signature may end in a last, partial group.
  with("six characters", data_url(png + "iVBORw"), std::nullopt);
  // Padding may be present or left out when the last group is partial.
  with("padded partial group", data_url(png + "iVBORw=="), std::nullopt);
  with("mixed alphabets", data_url("data:image/jpeg;base64,/9j_4A-Q"), std::nullopt);
  // Whether the payload decodes is judged over all of it, not its head.
  with("lone last character", data_url(png + "iVBORw0KG"), "reference 'ref1': image.dataUrl is not valid base64");
  // 2796201 is 4 × 699050 + 1, and a single leftover character holds six bits, less than a byte.
  // The length is under the limit, so this error is reached.
  with("lone last character far in", data_url(png + base64_payload(2796201)),
       "reference 'ref1': image.dataUrl is not valid base64");
  with("padding after a whole group", data_url(png + "iVBORw0K="), "reference 'ref1': image.dataUrl is not valid base64");
  with("too much padding", data_url(png + "iVBORw0KGg==="), "reference 'ref1': image.dataUrl is not valid base64");
  // Padding without data fails as base64, while the empty payload above decodes to nothing and
  // fails the signature test instead.
  with("padding only", data_url(png + "===="), "reference 'ref1': image.dataUrl is not valid base64");
  // The size is refused before the decoding.
  with("too large and not base64", data_url(png + base64_payload(2796205)),
       "reference 'ref1': image.dataUrl is 2.0 MB; embedded images are limited to 2 MB (scale or compress it, or "
       "use image.path)");
  // Foreign characters are reported ahead of wrong padding, though this payload has both.
  with("bad character before padding", data_url(png + "iVBORw0K*="),
       "reference 'ref1': image.dataUrl contains characters that are not base64");
  // The starting reference already has a base plane, so adding a face makes two definitions.
  with("plane", [](Reference& r) { r.plane.face = FaceSelector{}; },
       "reference 'ref1': plane: a plane needs exactly one of: base (\"XY\"/\"XZ\"/\"YZ\"), face (a face selector), "
       "origin + normal, or ref (a plane feature id)");
  with("rotation", [](Reference& r) { r.placement.rotation = INFINITY; },
       "reference 'ref1': placement values must be finite numbers");
  with("width", [](Reference& r) { r.placement.width = 0; },
       "reference 'ref1': placement.width must be a positive number (mm)");
  with("opacity 0", [](Reference& r) { r.opacity = 0; }, std::nullopt);
  with("opacity 1", [](Reference& r) { r.opacity = 1; }, std::nullopt);
  with("opacity high", [](Reference& r) { r.opacity = 1.01; }, "reference 'ref1': opacity must be between 0 and 1");
  with("opacity low", [](Reference& r) { r.opacity = -0.01; }, "reference 'ref1': opacity must be between 0 and 1");
  with("opacity NaN", [](Reference& r) { r.opacity = NAN; }, "reference 'ref1': opacity must be between 0 and 1");
  with("calibration ok", [](Reference& r) { r.calibration = Calibration{{0, 0}, {10, 0}, 25}; }, std::nullopt);
  with("calibration point", [](Reference& r) { r.calibration = Calibration{{0, NAN}, {10, 0}, 25}; },
       "reference 'ref1': calibration points must be finite numbers");
  // Both faults are present, and the distance is reported first.
  with("same points, no distance", [](Reference& r) { r.calibration = Calibration{{1, 1}, {1, 1}, 0}; },
       "reference 'ref1': calibration.distance must be a positive number (mm)");
  with("same points", [](Reference& r) { r.calibration = Calibration{{1, 1}, {1, 1}, 5}; },
       "reference 'ref1': calibration points p1 and p2 must differ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(validate_reference(c.reference), c.message);
  }
}

TEST(DocumentRules, FillsAndValidatesReferences) {
  std::vector<Reference> refs{png_reference("ref2"), png_reference(""), png_reference("photo")};
  refs[1].image.path = "/x/side.jpg";
  // A blank reference name is replaced, whereas a blank feature name is kept. Without a path the
  // name falls back to the place in the list, counted from 1.
  refs[2].name = "  ";
  refs[2].image.path.reset();
  refs[2].image.data_url = "data:image/png;base64,iVBORw0K";
  EXPECT_EQ(fill_and_validate_references(refs), std::nullopt);
  EXPECT_EQ(refs[1].id, "ref3");
  EXPECT_EQ(refs[0].name, "front");
  EXPECT_EQ(refs[1].name, "side");
  EXPECT_EQ(refs[2].name, "Reference 3");

  std::vector<Reference> twice{png_reference("a"), png_reference("a")};
  EXPECT_EQ(fill_and_validate_references(twice), "duplicate reference id 'a'");
}

}  // namespace
}  // namespace lv::part
