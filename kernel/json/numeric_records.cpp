/*
 * Maps small vectors and matrices to JSON objects whose members are named x, y, z and w. A vector
 * member holds one number; a matrix member holds a whole column, itself written as a vector
 * object. Reading goes through read_text_record, whose callback receives the member's index in the
 * spec, and that index picks the component or column to fill. One name table serves both
 * directions, so written names and read names cannot drift apart.
 */
#include "kernel/json/numeric_records.hpp"

#include <array>
#include <string_view>

#include "kernel/json/record.hpp"

namespace lv::json {

namespace {

constexpr std::array<std::string_view, 4> kComponentNames = {"x", "y", "z", "w"};

// Members are added in component order, which makes a member's index equal to its component's
// index; the readers depend on this. `count` must not exceed 4, the size of the name table, as the
// access is unchecked.
RecordSpec numeric_spec(std::string_view name, std::size_t count) {
  RecordSpec spec{.name = name, .unknown = UnknownMembers::Skip};
  for (std::size_t i = 0; i < count; ++i) spec.members.push_back({kComponentNames[i]});
  return spec;
}

// Writes `count` components of a record, each by `write_one(i)`.
template <class F>
void write_components(JsonWriter& w, std::size_t count, F&& write_one) {
  w.begin_object();
  for (std::size_t i = 0; i < count; ++i) {
    w.key(kComponentNames[i]);
    // The callback must write exactly one value for the key just written. That value may itself be
    // an object, which is how matrices nest.
    write_one(i);
  }
  w.end_object();
}

template <class T, std::size_t N>
void write_vector_like(JsonWriter& w, const T& v) {
  write_components(w, N, [&](std::size_t i) { w.float_number(v[i]); });
}

template <class T, std::size_t N>
std::expected<T, JsonError> read_vector_like(TextReader& r, const RecordSpec& spec) {
  // Filled in place as members arrive; on an error the partly filled value is dropped and the
  // error alone is returned.
  T out{};
  auto done = read_text_record(r, spec, [&](std::size_t i) -> std::expected<void, JsonError> {
    auto x = r.read_f64();
    if (!x) return std::unexpected(std::move(x.error()));
    out[i] = *x;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

template <class M, class Column, class ReadColumn>
std::expected<M, JsonError> read_matrix_like(TextReader& r, const RecordSpec& spec, ReadColumn&& read_column) {
  M out{};
  auto done = read_text_record(r, spec, [&](std::size_t j) -> std::expected<void, JsonError> {
    std::expected<Column, JsonError> c = read_column(r);
    if (!c) return std::unexpected(std::move(c.error()));
    // `j` is the column, not the row: {"x":{"x":1,"y":2,"z":3}, ...} puts 1, 2, 3 into column 0.
    out.col(j) = *c;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace

void write_point2(JsonWriter& w, const core::Point2& p) { write_vector_like<core::Point2, 2>(w, p); }
void write_point3(JsonWriter& w, const core::Point3& p) { write_vector_like<core::Point3, 3>(w, p); }
void write_vector3(JsonWriter& w, const core::Vector3& v) { write_vector_like<core::Vector3, 3>(w, v); }
void write_vector4(JsonWriter& w, const core::Vector4& v) { write_vector_like<core::Vector4, 4>(w, v); }

void write_matrix3(JsonWriter& w, const core::Matrix3& m) {
  // Goes by columns to match read_matrix_like; writing rows here would make a matrix come back
  // transposed.
  write_components(w, 3, [&](std::size_t j) { write_vector3(w, m.col(j)); });
}

void write_matrix4(JsonWriter& w, const core::Matrix4& m) {
  write_components(w, 4, [&](std::size_t j) { write_vector4(w, m.col(j)); });
}

std::expected<core::Point2, JsonError> read_point2(TextReader& r) {
  // Built on the first call and then reused, so reading many points does not rebuild the member
  // list. The count given here must match the size in the template argument below, since it bounds
  // the index used on the result.
  static const RecordSpec spec = numeric_spec("Point2", 2);
  return read_vector_like<core::Point2, 2>(r, spec);
}

std::expected<core::Point3, JsonError> read_point3(TextReader& r) {
  static const RecordSpec spec = numeric_spec("Point3", 3);
  return read_vector_like<core::Point3, 3>(r, spec);
}

std::expected<core::Vector3, JsonError> read_vector3(TextReader& r) {
  static const RecordSpec spec = numeric_spec("Vector3", 3);
  return read_vector_like<core::Vector3, 3>(r, spec);
}

std::expected<core::Vector4, JsonError> read_vector4(TextReader& r) {
  static const RecordSpec spec = numeric_spec("Vector4", 4);
  return read_vector_like<core::Vector4, 4>(r, spec);
}

std::expected<core::Matrix3, JsonError> read_matrix3(TextReader& r) {
  static const RecordSpec spec = numeric_spec("Matrix3", 3);
  // The matrix and column types are named because they cannot be deduced from the arguments. The
  // column reader brings its own spec, so the nested object is checked as a "Vector3".
  return read_matrix_like<core::Matrix3, core::Vector3>(r, spec, read_vector3);
}

std::expected<core::Matrix4, JsonError> read_matrix4(TextReader& r) {
  static const RecordSpec spec = numeric_spec("Matrix4", 4);
  return read_matrix_like<core::Matrix4, core::Vector4>(r, spec, read_vector4);
}

}  // namespace lv::json
