#include "core/dxf/units.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kernel/json/text_reader.hpp"

namespace lv::dxf {
namespace {

TEST(DxfUnits, FileCodesAndGivenNames) {
  struct Case {
    std::optional<std::int64_t> insunits;
    std::optional<std::string> given;
    std::string name;
    double mm;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "mm", 1, std::nullopt},
      {1, std::nullopt, "in", 25.4, "in"},
      {2, std::nullopt, "ft", 304.8, "ft"},
      {4, std::nullopt, "mm", 1, "mm"},
      {5, std::nullopt, "cm", 10, "cm"},
      {6, std::nullopt, "m", 1000, "m"},
      {7, std::nullopt, "km", 1000000, "km"},
      {9, std::nullopt, "mil", 0.0254, "mil"},
      {10, std::nullopt, "yd", 914.4, "yd"},
      {12, std::nullopt, "nm", 0.000001, "nm"},
      {13, std::nullopt, "um", 0.001, "um"},
      {14, std::nullopt, "dm", 100, "dm"},
      // Codes without a name count as not declared.
      {0, std::nullopt, "mm", 1, std::nullopt},
      {3, std::nullopt, "mm", 1, std::nullopt},
      {8, std::nullopt, "mm", 1, std::nullopt},
      {11, std::nullopt, "mm", 1, std::nullopt},
      {15, std::nullopt, "mm", 1, std::nullopt},
      {-4, std::nullopt, "mm", 1, std::nullopt},
      // A given name wins over the file's.
      {1, " MM ", "mm", 1, "in"},
      {3, "ft", "ft", 304.8, std::nullopt},
      {4, "\xC2\xB5m", "\xC2\xB5m", 0.001, "mm"},  // micro sign
      {std::nullopt, "\xC2\xB5M", "\xC2\xB5m", 0.001, std::nullopt},
      {std::nullopt, "\xE2\x84\xAAm", "km", 1000000, std::nullopt},  // Kelvin sign lower-cases to k
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.insunits.value_or(-99)));
    const auto u = dxf_units(c.insunits, c.given ? std::optional<std::string_view>(*c.given) : std::nullopt);
    ASSERT_TRUE(u.has_value()) << u.error();
    EXPECT_EQ(*u, (DxfUnits{c.name, c.mm, c.file}));
  }
}

TEST(DxfUnits, UnknownNames) {
  struct Case {
    std::string given;
    std::string message;
  };
  const Case cases[] = {
      {"inch", "unknown units 'inch' (use mm, cm, m, in, ft or um)"},
      {" Inch ", "unknown units 'inch' (use mm, cm, m, in, ft or um)"},
      {"", "unknown units '' (use mm, cm, m, in, ft or um)"},
      {"\xCE\xBCm", "unknown units '\xCE\xBCm' (use mm, cm, m, in, ft or um)"},  // Greek mu
      {"\xCE\x9CM", "unknown units '\xCE\xBCm' (use mm, cm, m, in, ft or um)"},  // capital mu lower-cased
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // An empty or unknown name does not fall back to the file's unit.
    const auto u = dxf_units(4, c.given);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error(), c.message);
  }
}

// The page converts a drawing's stated unit with its own copy of this table;
// both sides are checked against one case file, so neither can drift.
TEST(DxfUnits, SharedCaseTable) {
  std::ifstream in(LV_TEST_DATA_DIR + "/dxf_units.json", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto table = lv::json::read_raw_json_value(text);
  ASSERT_TRUE(table.has_value());
  ASSERT_NE(table->as_array(), nullptr);
  std::size_t rows = 0;
  for (const auto& row : *table->as_array()) {
    const std::string name = *row.find("name")->as_string();
    SCOPED_TRACE(name);
    const double mm = *row.find("mm")->as_f64();
    const auto given = dxf_units(std::nullopt, name);
    ASSERT_TRUE(given.has_value()) << given.error();
    EXPECT_EQ(given->scale_to_mm, mm);
    if (const auto* code = row.find("code")) {
      const auto stated = dxf_units(static_cast<std::int64_t>(*code->as_f64()), std::nullopt);
      ASSERT_TRUE(stated.has_value());
      EXPECT_EQ(stated->file_units, name);
      EXPECT_EQ(stated->scale_to_mm, mm);
    }
    ++rows;
  }
  // Every unit the reader knows is in the table.
  EXPECT_EQ(rows, 12u);
}

}  // namespace
}  // namespace lv::dxf
