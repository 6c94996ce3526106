#pragma once
// Open parts for the tests of editing: a program state over the real kernel
// (or one whose box building a test can hold), documents from JSON text, and
// geometry caches built from a regeneration.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/part_loading.hpp"
#include "core/part/document.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "kernel/json/json.hpp"

namespace lv::document::testing {

// The real kernel, counting the boxes it builds; while the gate is closed a
// box waits until it opens again.
class GatedKernel : public part::testing::ForwardingKernel {
 public:
  std::expected<api::BodyHandle, api::KernelError> make_box(core::Point3 min, core::Point3 max) const override {
    boxes.fetch_add(1);
    {
      std::unique_lock lock(mutex_);
      if (closed_) {
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !closed_; });
        --waiting_;
      }
    }
    return real.make_box(min, max);
  }
  void close_gate() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void open_gate() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = false;
    }
    changed_.notify_all();
  }
  // Returns once a box is held at the closed gate.
  void wait_until_held() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }

  mutable std::atomic<int> boxes{0};

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool closed_ = false;
  mutable int waiting_ = 0;
};

inline json::JsonValue parse_json(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::JsonValue();
}

// A validated document of the given features (a JSON array text).
inline part::PartDocument part_with(std::string_view features, std::string_view parameters = "[]") {
  const std::string text = "{\"schema\": \"lumovessa.part/1\", \"name\": \"P\", \"units\": \"mm\", \"parameters\": " +
                           std::string(parameters) + ", \"features\": " + std::string(features) + "}";
  auto doc = part::read_part_document(parse_json(text));
  EXPECT_TRUE(doc.has_value()) << text << (doc ? "" : doc.error().message);
  if (!doc) return {};
  EXPECT_FALSE(part::validate_part_document(*doc).has_value());
  return std::move(*doc);
}

inline constexpr std::string_view kOneBox = R"([{"id": "f1", "type": "box", "size": ["w", 20, 30]}])";
inline constexpr std::string_view kWidth = R"([{"name": "w", "value": 10}])";

inline part::PartDocument box_part() { return part_with(kOneBox, kWidth); }

// The geometry cache a saved file would carry for `document`, holding the
// results of regenerating `geometry` (the same document, or another one to
// make a cache that lies).
inline part::GeometryCacheEntry cache_for(const interface::Kernel& kernel, const part::PartDocument& document,
                                          const part::PartDocument& geometry) {
  const part::ImportContext context;
  const std::string key = part::geometry_cache_key(kernel.kernel_name(), document, context);
  const part::RegenEnv env;
  const part::RegenOutcome outcome = part::regen_part_threaded(kernel.modeler(), geometry, {}, env);
  auto built = part::build_geometry_cache(kernel.modeler(), key, outcome);
  EXPECT_TRUE(built.has_value());
  return {key, built ? *built->bytes : std::vector<std::uint8_t>{}};
}

// Opens the document as a part read from a file of that name; the model id.
inline std::string open_part(LumovessaState& state, part::PartDocument document,
                             std::optional<part::GeometryCacheEntry> cache = std::nullopt) {
  auto id = load_part_document(state, std::move(document), std::filesystem::path("/nonexistent/p.lvcad"), false, {},
                               std::move(cache));
  EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
  return id ? *id : std::string();
}

}  // namespace lv::document::testing
