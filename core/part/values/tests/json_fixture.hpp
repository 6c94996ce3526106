#pragma once
// Parses JSON text for the tests; a syntax error in a fixture fails loudly.

#include <gtest/gtest.h>

#include <string_view>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::part::testing_json {

inline json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  if (!v) {
    ADD_FAILURE() << "bad fixture " << text << ": " << v.error().message;
    return {};
  }
  return std::move(*v);
}

}  // namespace lv::part::testing_json
