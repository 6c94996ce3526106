#pragma once
// Helpers of the record reader and writer tests: read a record from text
// (the whole text must be the record) or from the value the text parses to,
// show the outcome as "ok" or the error message, and the compact text a
// record writer makes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::json::testing_support {

template <class F>
auto from_text(std::string_view text, F&& read) {
  TextReader r(text);
  auto result = read(r);
  if (result) {
    if (auto end = r.finish(); !end) return decltype(result)(std::unexpected(end.error()));
  }
  return result;
}

template <class F>
auto from_value(std::string_view text, F&& read) {
  auto value = read_raw_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return read(value ? *value : JsonValue());
}

template <class R>
std::string outcome(const R& result) {
  return result ? std::string("ok") : result.error().message;
}

template <class T, class W>
std::string compact(const T& record, W&& write) {
  std::string out;
  JsonWriter w(out);
  write(w, record);
  return out;
}

}  // namespace lv::json::testing_support
