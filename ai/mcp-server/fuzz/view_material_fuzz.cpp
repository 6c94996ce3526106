// Any JSON as the arguments of a viewport, selection or material tool, as a
// core call's arguments and operation batch, and as the desktop program's
// reply: the records read or refuse it, the checks accept or refuse it, the
// core wrapper's rewrite and the normalizer reshape it, and every answer
// is built without a crash. Accepted requests keep their promises (at most 8
// views, sizes in range, an add_feature batch of exactly one operation).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/materials/material_tools.hpp"
#include "ai/mcp-server/src/profile/core_profile.hpp"
#include "ai/mcp-server/src/profile/operation_normalizer.hpp"
#include "ai/mcp-server/src/server/view_tools.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace {

using namespace lv::mcp;
using lv::json::JsonArray;
using lv::json::JsonObject;
using lv::json::JsonValue;

void check(bool promise) {
  if (!promise) std::abort();
}

void view_requests(const JsonValue& v) {
  if (auto a = args::read_record<RenderViewsArgs>(v)) {
    if (auto params = render_views_params(*a)) {
      if (const JsonValue* views = params->find("views")) check(views->as_array()->size() <= kMaxRenderViews);
      for (const char* side : {"width", "height"}) {
        if (const JsonValue* n = params->find(side)) {
          const double d = *n->as_f64();
          check(d >= kMinImageSide && d <= kMaxImageSide);
        }
      }
    }
    (void)render_views_result(v, *a);
  }
  if (auto a = args::read_record<SetViewArgs>(v)) {
    (void)set_view_params(*a);
    (void)set_view_text(*a, v);
  }
  if (auto a = args::read_record<FitViewArgs>(v)) (void)fit_params(*a);
  if (auto a = args::read_record<SetDisplayModeArgs>(v)) (void)display_mode_params(*a);
  if (auto a = args::read_record<SetSelectionArgs>(v)) {
    if (auto params = set_selection_params(*a)) check(params->find("items")->as_array()->size() <= kMaxSelectionItems);
    (void)set_selection_text(a->items.size(), v);
  }
  (void)selection_text(v);
}

void material_requests(const JsonValue& v) {
  if (auto a = args::read_record<materials::ListMaterialsArgs>(v)) (void)materials::list_materials_params(*a);
  if (auto a = args::read_record<materials::SetMaterialArgs>(v)) (void)materials::material_request(*a);
  if (auto a = args::read_record<materials::SetAppearanceArgs>(v)) (void)materials::appearance_request(*a);
  (void)materials::list_materials_text(v);
  (void)materials::part_look_reply("Set material abs", "m1", v);
  (void)materials::component_material_text("c1", "m1", "abs", v);
}

void core_calls(const JsonValue& v) {
  if (const JsonObject* o = v.as_object()) {
    const JsonObject rewritten = add_feature_arguments(*o);
    if (!o->empty()) check(rewritten.find("operations")->as_array()->size() == 1);
    if (const JsonValue* ops = o->find("operations"); ops && ops->is_array()) {
      JsonArray batch = *ops->as_array();
      normalize_add_feature_ops(batch, true);
      check(batch.size() == ops->as_array()->size());
      normalize_add_feature_ops(batch, false);
    }
    JsonObject feature = *o;
    normalize_hole_feature(feature);
  }
  if (const JsonArray* list = v.as_array()) {
    JsonArray batch = *list;
    normalize_add_feature_ops(batch, false);
    check(batch.size() == list->size());
  }
  (void)negate_value(v);
  protocol::ToolResult r{{protocol::TextContent{lv::json::to_compact_text(v)}}, false};
  (void)shorten_part_reply(std::move(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  view_requests(*value);
  material_requests(*value);
  core_calls(*value);
  return 0;
}
