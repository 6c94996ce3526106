/*
 * Writes points, vectors and matrices through a JsonWriter and reads them back through a
 * TextReader. The tests fix the number format, the object and array forms that reading accepts,
 * and the exact error texts with their positions. A matrix is a record of column records, so the
 * rules for a single vector hold again one level down.
 */
#include "kernel/json/numeric_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv::json {
namespace {

template <class F>
std::string written(F&& write) {
  std::string out;
  JsonWriter w(out);
  write(w);
  return out;
}

TEST(NumericRecords, WrittenForms) {
  // Numbers keep a fraction or an exponent, so 100 becomes 100.0, and negative zero keeps its
  // sign. 1e15 below is still written out in digits, while 1e16 switches to an exponent.
  EXPECT_EQ(written([](JsonWriter& w) { write_point3(w, {100.0, 1e16, -0.0}); }),
            R"({"x":100.0,"y":1e+16,"z":-0.0})");
  EXPECT_EQ(written([](JsonWriter& w) { write_point2(w, {0.00001, 0.000001}); }), R"({"x":0.00001,"y":1e-6})");
  // NaN has no JSON number and becomes null, which read_point3 refuses below, so such a record
  // cannot be read back.
  EXPECT_EQ(written([](JsonWriter& w) {
              write_vector4(w, {1.0, std::numeric_limits<double>::quiet_NaN(), 2.5e-7, 1e15});
            }),
            R"({"x":1.0,"y":null,"z":2.5e-7,"w":1000000000000000.0})");
  // Matrices by columns, "x" the first.
  const core::Matrix3 m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(written([&](JsonWriter& w) { write_matrix3(w, m); }),
            R"({"x":{"x":1.0,"y":2.0,"z":3.0},"y":{"x":4.0,"y":5.0,"z":6.0},"z":{"x":7.0,"y":8.0,"z":9.0}})");
}

TEST(NumericRecords, ReadBackAndForms) {
  const core::Matrix4 m{{1, 2, 3, 0}, {-0.5, 1e-9, 7, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
  const std::string text = written([&](JsonWriter& w) { write_matrix4(w, m); });
  TextReader r(text);
  const auto back = read_matrix4(r);
  ASSERT_TRUE(back) << to_string(back.error());
  // The comparison is exact, so the written digits must restore each double, 1e-9 included.
  EXPECT_EQ(*back, m);

  // Key order is free, the extra member `w` is skipped, and integers or exponents serve as
  // doubles.
  for (const std::string form : {"[1,2,3]", R"({"z":3,"x":1,"y":2,"w":9})", "[1.0, 2, 3e0]"}) {
    SCOPED_TRACE(form);
    TextReader p(form);
    const auto point = read_point3(p);
    ASSERT_TRUE(point) << to_string(point.error());
    EXPECT_EQ(*point, (core::Point3{1, 2, 3}));
  }
  // Each column may choose its own form.
  const std::string mixed = R"([{"x":1,"y":0,"z":0},[0,1,0],{"z":1,"y":0,"x":0}])";
  TextReader mr(mixed);
  EXPECT_EQ(*read_matrix3(mr), core::Matrix3::identity());
}

TEST(NumericRecords, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Does not call finish, so the trailing characters error for `[1,2,3,4]` comes from read_point3
  // itself.
  const auto point3 = [](std::string_view text) {
    TextReader r(text);
    auto p = read_point3(r);
    return p ? std::string() : to_string(p.error());
  };
  // A column counts from 1 and names the last character consumed: 17 is the final letter of null,
  // 16 the closing quote of the second `x`.
  const Case points[] = {
      {R"({"x":1.0,"y":null,"z":2.0})", "invalid type: null, expected f64 at line 1 column 17"},
      {R"({"x":1,"y":2,"x":3})", "duplicate field `x` at line 1 column 16"},
      {R"({"x":1,"z":2})", "missing field `y` at line 1 column 13"},
      {"[1,2]", "invalid length 2, expected struct Point3 with 3 elements at line 1 column 5"},
      {"[1,2,3,4]", "trailing characters at line 1 column 8"},
      {"\"p\"", "invalid type: string \"p\", expected struct Point3 at line 1 column 3"},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(point3(c.text), c.error);
  }
  TextReader m("[[1,2,3],[4,5,6]]");
  EXPECT_EQ(to_string(read_matrix3(m).error()),
            "invalid length 2, expected struct Matrix3 with 3 elements at line 1 column 17");
  TextReader v("[1,2,3]");
  EXPECT_EQ(to_string(read_vector4(v).error()),
            "invalid length 3, expected struct Vector4 with 4 elements at line 1 column 7");
}

}  // namespace
}  // namespace lv::json
