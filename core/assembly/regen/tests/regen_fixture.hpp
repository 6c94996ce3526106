#pragma once
// Test support of assembly regeneration: an in-memory binding of the
// component loader over a (forwarding) kernel, documents read from text and
// checked as opening checks them, and small part documents.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/assembly/component_loading.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/guarded_regen.hpp"
#include "core/assembly/validation.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"

namespace lv::assembly::testing {

struct Loader {
  part::testing::ForwardingKernel own_kernel;
  const interface::Kernel* kernel = &own_kernel;
  ComponentCache cache;
  BackgroundCheckQueue checks;
  part::RecentRegenCaches recent;
  part::ComponentLoadCounters counters;
  int started_checks = 0;

  ComponentLoadingContext context() {
    ComponentLoadingContext c;
    c.kernel = kernel;
    c.cache = &cache;
    c.checks = &checks;
    c.recent_caches = &recent;
    c.counters = &counters;
    c.geometry_cache_enabled = [] { return true; };
    c.alive = [] { return true; };
    c.start_checks = [this] { ++started_checks; };
    return c;
  }

  std::expected<AssemblyRegenState, RegenError> run(const AssemblyDocument& doc,
                                                    const std::optional<std::filesystem::path>& base = std::nullopt,
                                                    const std::optional<DragSpec>& drag = std::nullopt) {
    return run_assembly_regeneration(*kernel, context(), doc, base, drag);
  }
};

// A document from its text, checked; a failing text fails the test.
inline AssemblyDocument assembly_of(std::string_view text) {
  auto doc = read_assembly_document(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message) << "\n" << text;
  if (!doc) return {};
  auto valid = validate_assembly_document(*doc);
  EXPECT_TRUE(valid.has_value()) << (valid ? std::string() : valid.error());
  return std::move(*doc);
}

// An embedded part source with one feature.
inline std::string embedded(std::string_view name, std::string_view feature) {
  return fmt::format(
      R"({{"part": {{"schema": "lumovessa.part/1", "name": "{}", "units": "mm", "parameters": [], "features": [{}]}}}})",
      name, feature);
}

inline std::string disc_feature(double radius, double height) {
  return fmt::format(R"({{"id": "f1", "type": "cylinder", "radius": {}, "height": {}}})", radius, height);
}

inline std::string box_feature(double x, double y, double z) {
  return fmt::format(R"({{"id": "f1", "type": "box", "size": [{}, {}, {}], "corner": [0, 0, 0]}})", x, y, z);
}

}  // namespace lv::assembly::testing
