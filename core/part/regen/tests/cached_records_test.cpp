/*
 * Checks that cached hole, thread and body records survive being written as JSON and read back,
 * and that malformed text is refused with a helpful message. Records can be read as objects with
 * named members or as arrays by position, and absent optional values can be written as null or
 * left out. Most tests start from a small valid text, change one thing in it and look at the value
 * or message that results. The exact spelling and member order matter here, because stored text
 * must stay readable.
 */
#include "core/part/regen/cached_records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lv::part {
namespace {

// Runs one of the read functions on a reader over the text. The reader ends with this call, and
// the result is returned by value.
template <class F>
auto read_text(std::string_view text, F read) {
  json::TextReader r(text);
  return read(r);
}

std::string message(const json::JsonError& e) { return e.message; }

// Holds the nine members a hole cannot do without; the other nine of its 18 may be missing. Other
// tests edit this text, so its spelling has to match the pieces they search for.
constexpr std::string_view kRequiredHole =
    R"({"feature":"h1","body":"b0","kind":"simple","origin":[0,0,5],"axis":[0,0,-1],"diameter":6.6,)"
    R"("through":true,"callout":[],"wizard":false})";

// Fills all the optional members, so one that gets lost on the way shows up as an inequality. The
// callouts hold non-ASCII signs to check that such text comes through unchanged.
CachedHole full_hole() {
  return CachedHole{.feature = "h1",
                    .body = "b0",
                    .kind = "counterdrill",
                    .standard = "iso",
                    .size = "M6",
                    .fit = "normal",
                    .origin = {1, 2, 3},
                    .axis = {0, 0, -1},
                    .diameter = 6.6,
                    .depth = 10,
                    .through = false,
                    .drill_point = 118,
                    .counterbore = std::array{11.0, 6.5},
                    .countersink = std::array{12.0, 90.0},
                    .counterdrill = std::array{11.0, 3.0, 90.0},
                    .thread = "M6x1.0 - 6H",
                    .callout = {"Ø6.6 ↧10", "⌴Ø11 ↧6.5"},
                    .wizard = true};
}

TEST(CachedHole, RequiredMembersOnlyAndNullOptionalsReadAlike) {
  const auto bare = read_text(kRequiredHole, read_cached_hole);
  ASSERT_TRUE(bare.has_value()) << message(bare.error());
  EXPECT_EQ(bare->diameter, 6.6);
  EXPECT_FALSE(bare->standard || bare->size || bare->fit || bare->depth || bare->drill_point ||
               bare->counterbore || bare->countersink || bare->counterdrill || bare->thread);
  std::string with_nulls(kRequiredHole);
  // Removes the closing brace so that more members can follow; the appended text brings its own.
  // Its last member, "later", is unknown to the reader and must be skipped together with its
  // nested value.
  with_nulls.pop_back();
  with_nulls += R"(,"standard":null,"size":null,"fit":null,"depth":null,"drillPoint":null,"counterbore":null,)"
                R"("countersink":null,"counterdrill":null,"thread":null,"later":{"x":[1]}})";
  const auto nulls = read_text(with_nulls, read_cached_hole);
  ASSERT_TRUE(nulls.has_value()) << message(nulls.error());
  // Null and missing must give equal records, otherwise the two written forms would not be
  // interchangeable.
  EXPECT_EQ(*nulls, *bare);
}

TEST(CachedHole, RoundTripsInBothFormsAndByPosition) {
  const CachedHole hole = full_hole();
  for (const AbsentMember absent : {AbsentMember::WriteNull, AbsentMember::LeaveOut}) {
    // The second record leaves its optionals empty, which is where the two forms differ. Its kind,
    // "odd word", shows that the reader keeps that text without checking it against known kinds.
    for (const CachedHole& h : {hole, CachedHole{.feature = "h", .body = "b", .kind = "odd word"}}) {
      std::string text;
      json::JsonWriter w(text);
      write_cached_hole(w, h, absent);
      const auto back = read_text(text, read_cached_hole);
      ASSERT_TRUE(back.has_value()) << text << ": " << message(back.error());
      EXPECT_EQ(*back, h);
      // Writing the record that was read must give the same text again, which also catches changes
      // in number format that comparing values would miss.
      std::string again;
      json::JsonWriter w2(again);
      write_cached_hole(w2, *back, absent);
      EXPECT_EQ(again, text);
    }
  }
  std::string text;
  json::JsonWriter w(text);
  write_cached_hole(w, CachedHole{.feature = "h", .body = "b", .kind = "simple"}, AbsentMember::WriteNull);
  // Pins member order, the null placeholders and the number format: a zero double is written as
  // 0.0, not 0.
  EXPECT_EQ(text,
            R"({"feature":"h","body":"b","kind":"simple","standard":null,"size":null,"fit":null,)"
            R"("origin":[0.0,0.0,0.0],"axis":[0.0,0.0,0.0],"diameter":0.0,"depth":null,"through":false,)"
            R"("drillPoint":null,"counterbore":null,"countersink":null,"counterdrill":null,"thread":null,)"
            R"("callout":[],"wizard":false})");
  // The array form follows the written member order and needs null as a placeholder for an absent
  // value, since position is all that tells members apart. Whole numbers are accepted for doubles.
  const std::string positional =
      R"(["h","b","simple",null,null,null,[0,0,0],[0,0,0],0,null,false,null,null,null,null,null,[],false])";
  const auto by_position = read_text(positional, read_cached_hole);
  ASSERT_TRUE(by_position.has_value()) << message(by_position.error());
  EXPECT_EQ(*by_position, (CachedHole{.feature = "h", .body = "b", .kind = "simple"}));
}

TEST(CachedRecords, RefusalsNameTheMemberOrTheRecord) {
  struct Case {
    const char* what;
    std::string text;
    const char* message_part;
  };
  std::string no_callout(kRequiredHole);
  // 13 is the length of the removed text, from the opening quote through the trailing comma, so
  // the rest stays valid JSON.
  no_callout.replace(no_callout.find(R"("callout":[],)"), 13, "");
  // The searched piece must occur in the text: if find returned npos, std::string::replace would
  // throw.
  auto replace = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string hole(kRequiredHole);
  // Arrays of the wrong size fail in two ways. One that ends early reports the length it reached,
  // as with 1 of 2 or 17 of 18 values, while one that is too long is reported as trailing content
  // after the last expected value.
  const Case cases[] = {
      {"no callout", no_callout, "missing field `callout`"},
      {"repeated member", replace(hole, R"("wizard":false)", R"("wizard":false,"body":"b1")"), "duplicate field `body`"},
      {"short counterbore", replace(hole, R"("wizard":false)", R"("wizard":false,"counterbore":[1])"), "invalid length 1"},
      {"long counterbore", replace(hole, R"("wizard":false)", R"("wizard":false,"counterbore":[1,2,3])"), "trailing"},
      {"origin as object", replace(hole, "[0,0,5]", R"({"x":0,"y":0,"z":5})"), "invalid type: map"},
      {"null text", replace(hole, R"("simple")", "null"), "invalid type: null, expected a string"},
      {"17 elements", R"(["h","b","simple",null,null,null,[0,0,0],[0,0,0],0,null,false,null,null,null,null,null,[]])",
       "invalid length 17, expected struct CachedHole with 18 elements"},
      {"19 elements",
       R"(["h","b","simple",null,null,null,[0,0,0],[0,0,0],0,null,false,null,null,null,null,null,[],false,1])",
       "trailing"},
      {"a number", "5", "expected struct CachedHole"},
  };
  for (const Case& c : cases) {
    const auto r = read_text(c.text, read_cached_hole);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << c.what << ": " << r.error().message;
  }
  // A counterpart to the refusals: the same kind of edit with an array of the right size, three
  // values, is read without trouble.
  const auto counterdrill =
      read_text(replace(hole, R"("wizard":false)", R"("wizard":false,"counterdrill":[11,3,90])"), read_cached_hole);
  ASSERT_TRUE(counterdrill.has_value());
  EXPECT_EQ(counterdrill->counterdrill, (std::array{11.0, 3.0, 90.0}));
}

TEST(CachedThread, SnapshotFormIsNoCacheRecord) {
  const CachedThread thread{.feature = "t1", .body = "b0", .internal = true, .standard = "iso",
                            .designation = "M6x1.0", .thread_class = "6H", .major = 6, .minor = 4.917,
                            .pitch = 1, .origin = {0, 0, 5}, .axis = {0, 0, -1}, .length = 10,
                            .modeled = false, .left_hand = false, .through = true, .wall = 2.5};
  std::string cache;
  json::JsonWriter w(cache);
  write_cached_thread(w, thread);
  const auto back = read_text(cache, read_cached_thread);
  ASSERT_TRUE(back.has_value()) << message(back.error());
  EXPECT_EQ(*back, thread);
  // The JSON key is "class", while the C++ field is thread_class, since class is a keyword.
  EXPECT_NE(cache.find(R"("class":"6H")"), std::string::npos);

  std::string snapshot;
  json::JsonWriter ws(snapshot);
  // Passing false selects the snapshot form, which leaves out members such as through. The cache
  // reader requires that member, so a snapshot cannot be mistaken for a cache record.
  write_cached_thread(ws, thread, false);
  EXPECT_EQ(snapshot.find("through"), std::string::npos);
  const auto refused = read_text(snapshot, read_cached_thread);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message.rfind("missing field `through`", 0), 0u) << refused.error().message;
}

TEST(CachedBody, CountsBoxesAndVolumes) {
  // FC and BOX are placeholders for the face count and for an optional bbox member, which brings
  // its own leading comma.
  const std::string base = R"({"id":"b0","name":"Body 1","faceCount":FC,"edgeCount":12,"triangleCount":12BOX})";
  auto body = [&](std::string_view count, std::string_view box) {
    std::string t = base;
    t.replace(t.find("FC"), 2, count);
    t.replace(t.find("BOX"), 3, box);
    return read_text(t, read_cached_body);
  };
  EXPECT_EQ(body("12", "")->face_count, 12u);
  // Counts must be written as non-negative integers: 12.0 is refused although its value is whole,
  // and so is -1.
  EXPECT_FALSE(body("12.0", "").has_value());
  EXPECT_FALSE(body("-1", "").has_value());
  // A box needs both corners, so one corner is an error, while null simply means there is no box.
  EXPECT_FALSE(body("12", R"(,"bbox":[[0,0,0]])").has_value());
  EXPECT_FALSE(body("12", R"(,"bbox":null)")->bbox.has_value());
  const auto boxed = body("12", R"(,"bbox":[[0,0,0],[10,20,30]])");
  ASSERT_TRUE(boxed.has_value());
  EXPECT_EQ(boxed->bbox->at(1), (core::Point3{10, 20, 30}));

  // A volume that is not finite is written as absent; a required number
  // written as null makes the list unreadable.
  const CachedBody nan_volume{.id = "b0", .name = "B", .volume = std::numeric_limits<double>::quiet_NaN()};
  std::string text;
  json::JsonWriter w(text);
  // JSON has no way to write NaN, so null takes its place and the volume reads back as absent
  // rather than as NaN.
  write_cached_body(w, nan_volume, AbsentMember::WriteNull);
  EXPECT_NE(text.find(R"("volume":null)"), std::string::npos);
  EXPECT_FALSE(read_text(text, read_cached_body)->volume.has_value());

  // One list may mix the two forms: the first body is an object without its optional members, the
  // second an array with nulls in their places and a warning at the end.
  const auto list = read_text(R"([{"id":"a","name":"A","faceCount":1,"edgeCount":1,"triangleCount":1},
                                  ["b","B",null,2,2,2,null,"w"]])",
                              read_cached_bodies);
  ASSERT_TRUE(list.has_value()) << message(list.error());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].warning, "w");
  // One bad element spoils the whole list: edgeCount is required, so its null is an error and the
  // valid first body is not returned either.
  const auto bad = read_text(R"([{"id":"a","name":"A","faceCount":1,"edgeCount":1,"triangleCount":1},
                                 {"id":"b","name":"B","faceCount":1,"edgeCount":null,"triangleCount":1}])",
                             read_cached_bodies);
  EXPECT_FALSE(bad.has_value());
  EXPECT_FALSE(read_text("{}", read_cached_bodies).has_value());
}

}  // namespace
}  // namespace lv::part
