/*
 * Shortens model descriptions for replies and words numbers and sizes for text lines. A model's
 * summary starts as a copy of the input, gets a checked box, capped lists and totals over all its
 * bodies, and is rounded as the last step. The model list reuses that summary with a body limit of
 * zero and strips what is left of the bodies. Text lines use the same four-decimal rounding, so
 * their figures agree with the rounded JSON.
 */
#include "ai/mcp-server/src/format/summary.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "kernel/core/number_format.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::format {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Four decimals: 1.23456 becomes 12345.6, rounds to 12346 and comes back as 1.2346.
constexpr double kRoundingFactor = 10000.0;
// Whole numbers at or above this are no longer written digit by digit.
constexpr double kWholeNumberTextLimit = 1e15;

// Gives nothing when the scaled value overflows, so the caller can keep the number it had. The
// zero test turns a negative zero, as from -0.00001, into a plain 0.
std::optional<double> rounded(double x) {
  const double r = std::round(x * kRoundingFactor) / kRoundingFactor;
  if (!std::isfinite(r)) return std::nullopt;
  return r == 0.0 ? 0.0 : r;
}

// Three numbers of any form as doubles.
std::optional<std::array<double, 3>> three_numbers(const JsonValue* v) {
  const JsonArray* a = v ? v->as_array() : nullptr;
  if (a == nullptr || a->size() != 3) return std::nullopt;
  std::array<double, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto x = (*a)[i].as_f64();
    if (!x) return std::nullopt;
    out[i] = *x;
  }
  return out;
}

// A non-negative integer held as one (7, not 7.0).
std::optional<std::uint64_t> whole_count(const JsonValue* v) {
  const json::JsonNumber* n = v ? v->as_number() : nullptr;
  const std::uint64_t* u = n ? std::get_if<std::uint64_t>(n) : nullptr;
  if (u == nullptr) return std::nullopt;
  return *u;
}

}  // namespace

// Works in place through nested arrays and objects. Integers are left alone, so large counts lose
// no digits, and a double stays a double even when it rounds to a whole number.
void round_reply_numbers(JsonValue& value) {
  if (auto* n = std::get_if<json::JsonNumber>(&value.data())) {
    if (auto* d = std::get_if<double>(n)) {
      if (auto r = rounded(*d)) *d = *r;
    }
  } else if (JsonArray* a = value.as_array()) {
    for (JsonValue& e : *a) round_reply_numbers(e);
  } else if (JsonObject* o = value.as_object()) {
    for (json::JsonMember& m : *o) round_reply_numbers(m.value);
  }
}

// Adds `size` to a box: min [0, 0, 5] and max [10, 20, 8] give [10, 20, 3]. A value with neither
// corner passes through unchanged, but a box with one corner, or with a corner that is not three
// numbers, becomes null.
JsonValue normalize_bbox(const JsonValue& value) {
  const JsonObject* o = value.as_object();
  if (o == nullptr) return value;
  const JsonValue* min = o->find("min");
  const JsonValue* max = o->find("max");
  if (min == nullptr && max == nullptr) return value;
  const auto lo = three_numbers(min);
  const auto hi = three_numbers(max);
  if (!lo || !hi) return JsonValue();
  JsonArray size;
  for (std::size_t i = 0; i < 3; ++i) {
    // A minimum above its maximum on any axis makes the whole box null, so no negative size is
    // shown.
    if ((*lo)[i] > (*hi)[i]) return JsonValue();
    size.push_back(json::plain_number((*hi)[i] - (*lo)[i]));
  }
  JsonObject out = *o;
  out.insert("size", std::move(size));
  return out;
}

JsonValue summarize_model(const JsonValue& value, std::size_t body_limit) {
  const JsonObject* in = value.as_object();
  if (in == nullptr) return value;
  JsonObject out = *in;
  if (const JsonValue* bbox = in->find("bbox")) out.insert("bbox", normalize_bbox(*bbox));
  // A list exactly at the limit stays whole and gets no `warningsOmitted`.
  if (const JsonValue* w = in->find("warnings"); w && w->is_array() && w->as_array()->size() > kWarningLimit) {
    const JsonArray& all = *w->as_array();
    out.insert("warnings", JsonArray(all.begin(), all.begin() + kWarningLimit));
    out.insert("warningsOmitted", all.size() - kWarningLimit);
  }
  if (const JsonValue* b = in->find("bodies"); b && b->is_array()) {
    const JsonArray& bodies = *b->as_array();
    JsonObject totals;
    for (std::string_view name : {"faceCount", "edgeCount", "triangleCount"}) {
      std::uint64_t sum = 0;
      // Tells a sum of zero from no data: the total is written when at least one body has the
      // count, even if that count is 0.
      bool any = false;
      for (const JsonValue& body : bodies) {
        if (auto n = whole_count(body.find(name))) {
          sum += *n;
          any = true;
        }
      }
      if (any) totals.insert(std::string(name), sum);
    }
    double volume = 0.0;
    std::size_t with_volume = 0;
    std::vector<std::string> approximate;
    for (const JsonValue& body : bodies) {
      const JsonValue* v = body.find("volume");
      if (v != nullptr && v->is_number()) {
        volume += *v->as_f64();
        ++with_volume;
        // Looked at only for bodies whose volume was added, because the note qualifies that sum.
        const JsonValue* exact = body.find("exact");
        if (exact != nullptr && exact->as_bool() != nullptr && !*exact->as_bool()) {
          const JsonValue* id = body.find("bodyId");
          approximate.push_back(id != nullptr && id->is_string() ? *id->as_string() : std::string("?"));
        }
      }
    }
    if (with_volume > 0) {
      totals.insert("volume", json::plain_number(volume));
      if (!approximate.empty()) totals.insert("volumeApproximate", display_mesh_note(approximate));
    }
    // Said with no volume at all too: an open shell alone has none.
    if (with_volume < bodies.size()) {
      // With five bodies and three volumes this reads "2 of 5 bodies are not closed solids; ...".
      totals.insert("volumeNote", fmt::format("{} of {} bodies are not closed solids; their volume is not included",
                                              bodies.size() - with_volume, bodies.size()));
    }
    out.insert("bodyCount", bodies.size());
    out.insert("totals", std::move(totals));
    JsonArray listed;
    // The limit cuts only the list. The count and totals above already cover all bodies.
    const std::size_t count = std::min(body_limit, bodies.size());
    listed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Works on a copy, as the input is constant; the path is erased and the box replaced in that
      // copy alone.
      JsonValue body = bodies[i];
      if (JsonObject* o = body.as_object()) {
        o->erase("meshPath");
        if (JsonValue* box = o->find("bbox")) *box = normalize_bbox(*box);
      }
      listed.push_back(std::move(body));
    }
    out.insert("bodies", std::move(listed));
    if (bodies.size() > body_limit) out.insert("bodiesOmitted", bodies.size() - body_limit);
  }
  JsonValue result(std::move(out));
  round_reply_numbers(result);
  return result;
}

// One id gives "b1 has no exact solid and is measured on its display mesh" after the prefix;
// several ids switch the verbs and nouns to the plural.
std::string display_mesh_note(const std::vector<std::string>& body_ids) {
  if (body_ids.empty()) return {};
  const bool one = body_ids.size() == 1;
  return fmt::format("approximate (display mesh): {} {} no exact solid and {} measured on {} display {}",
                     fmt::join(body_ids, ", "), one ? "has" : "have", one ? "is" : "are", one ? "its" : "their",
                     one ? "mesh" : "meshes");
}

JsonArray summarize_model_list(const JsonArray& values) {
  JsonArray out;
  out.reserve(values.size());
  for (const JsonValue& v : values) {
    // The limit of zero avoids copying bodies that are erased right after, while `bodyCount` and
    // `totals` remain. An entry that is no object is passed on unchanged.
    JsonValue s = summarize_model(v, 0);
    if (JsonObject* o = s.as_object()) {
      o->erase("bodies");
      o->erase("bodiesOmitted");
      o->erase("loadMs");
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Takes the size from the two corners, not from a `size` member, so it also works on a raw report
// body. Without a box object holding two corners of three numbers there is no size.
std::optional<std::array<double, 3>> body_box_size(const JsonValue& body) {
  const JsonValue* box = body.find("bbox");
  if (box == nullptr || !box->is_object()) return std::nullopt;
  const auto lo = three_numbers(box->find("min"));
  const auto hi = three_numbers(box->find("max"));
  if (!lo || !hi) return std::nullopt;
  return std::array<double, 3>{(*hi)[0] - (*lo)[0], (*hi)[1] - (*lo)[1], (*hi)[2] - (*lo)[2]};
}

// 12.00003 gives "12" and -0.00001 gives "0", without a sign. A value that is no number is shown
// as compact JSON.
std::string number_text(const JsonValue& value) {
  const auto x = value.as_f64();
  if (!x) return json::to_compact_text(value);
  const double r = std::round(*x * kRoundingFactor) / kRoundingFactor;
  if (std::isinf(r)) return r > 0 ? "inf" : "-inf";
  if (r == 0.0) return "0";
  // The bound also keeps the cast within the range of a 64-bit integer, outside which its result
  // would be undefined.
  if (std::trunc(r) == r && std::fabs(r) < kWholeNumberTextLimit) {
    return fmt::format("{}", static_cast<std::int64_t>(r));
  }
  return core::format_display(r);
}

// Sizes 10, 20 and 3 give "10 x 20 x 3".
std::string size_text(const std::array<double, 3>& size) {
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += " x ";
    out += number_text(json::plain_number(size[i]));
  }
  return out;
}

// No sorting happens here: objects already keep their members in byte order of their names.
std::string sorted_json_text(const JsonValue& value) { return json::to_pretty_text(value); }

}  // namespace lv::mcp::format
