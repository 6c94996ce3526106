// Any JSON as the arguments of the sketch, DXF and reference tools, and as
// the desktop's replies to them: the readers read or refuse, the checks
// pass only what the desktop may be sent, and every reply gives a text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/modeling/helper_tools.hpp"
#include "ai/mcp-server/src/modeling/solve_sketch.hpp"
#include "ai/mcp-server/src/sketch/dxf_tools.hpp"
#include "ai/mcp-server/src/sketch/edit_sketch.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::mcp;
using lv::json::JsonValue;

// Unlike assert, this also stops the run in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) std::abort();
}

// A reply text that reads back as JSON.
JsonValue reread(const std::string& text) {
  auto v = lv::json::read_raw_json_value(text);
  // Must come before the dereference below, which is undefined on an empty result.
  check(v.has_value());
  return std::move(*v);
}

// Builds each reply text and reads it back, so a text that is not JSON aborts in `reread` before
// its members are looked at.
void replies(const JsonValue& reply) {
  const JsonValue inspected = reread(sketch::inspection_text(reply));
  // Just an object reply has members to rename, so other kinds need only give readable JSON. For
  // an object, `previewPolylines` must be there and the name `preview` gone.
  if (reply.is_object()) check(inspected.find("previewPolylines") && !inspected.find("preview"));
  const JsonValue imported = reread(sketch::import_summary_text(reply));
  check(imported.find("next") && imported.find("next")->is_string());
  const JsonValue edited = reread(sketch::edit_reply_text(reply));
  // An edit reply made from an object gains `next` and must not carry `frame` or `outlines`.
  if (reply.is_object()) check(edited.find("next") && !edited.find("frame") && !edited.find("outlines"));
  // The temporary that `reread` returns lives to the end of this statement, so the pointer from
  // `find` is still valid when compared.
  check(reread(modeling::solve_answer_text(reply)).find("summary") != nullptr);
  // The empty id is tried beside two ordinary ones; finding nothing is allowed for each of them.
  for (const std::string_view id : {"s1", "", "dxf1"}) {
    if (auto s = sketch::find_stored_sketch(reply, std::string(id))) {
      check(s->find("type") && *s->find("type")->as_string() == "sketch");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  if (auto a = args::read_record<sketch::ImportDxfArgs>(*value)) {
    if (auto p = sketch::import_dxf_params(*a)) {
      check(p->find("path")->as_string()->starts_with('/'));
      // `scale` may be absent. When present it must be finite and above zero, so NaN, infinity, 0
      // and negative numbers all abort.
      if (const JsonValue* s = p->find("scale")) check(std::isfinite(*s->as_f64()) && *s->as_f64() > 0);
      // Also optional; a word outside these three must have been refused earlier, not passed on.
      if (const JsonValue* o = p->find("origin")) {
        const std::string& w = *o->as_string();
        check(w == "file" || w == "center" || w == "min");
      }
      if (const JsonValue* plane = p->find("plane")) check(plane->is_object());
    }
  }
  if (auto a = args::read_record<sketch::InspectDxfArgs>(*value)) (void)sketch::inspect_dxf_params(*a);
  if (auto a = args::read_record<sketch::EditSketchArgs>(*value)) {
    (void)sketch::settle_sketch_argument(a->sketch);
    // Settled edits are an array or an object; a string or number getting through aborts.
    if (auto e = sketch::settle_edits(a->edits)) check(e->is_array() || e->is_object());
  }
  if (auto a = args::read_record<modeling::SolveSketchArgs>(*value)) (void)modeling::solve_sketch_object(a->sketch);
  (void)args::read_record<modeling::ModelingReferenceArgs>(*value);
  replies(*value);
  // Each member's value is tried as a reply of its own, one level deep: {"a": {}, "b": []} calls
  // `replies` three times, for the whole, for {} and for []. One input thus covers several reply
  // shapes.
  if (const auto* o = value->as_object()) {
    for (const auto& m : *o) replies(m.value);
  }
  return 0;
}
