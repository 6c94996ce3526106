/*
 * Carries the view and selection tools from typed arguments to a control call and back to text or
 * images for the client. Where arguments need checking, a params function validates them and
 * builds the request, control_call sends it, and a text or result function words the reply. A
 * refusal in the first step returns before the call, so nothing is sent for a bad request. The
 * builders and wording functions keep no state between calls and work from their parameters alone.
 * The two registries at the end pair each handler with its description and input schema.
 */
#include "ai/mcp-server/src/server/view_tools.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::string_view kNothingSelectedNote =
    "Nothing is selected. Ask the user to click the face, edge or body in the Lumovessa CAD window (Ctrl/Cmd-click "
    "for several), then call get_selection again.";
constexpr std::string_view kDefaultMimeType = "image/png";
// Both pairs of bounds are inclusive. display_mode_params writes the numbers out again in its
// refusals, so a change here needs those texts changed too.
constexpr std::uint32_t kMinStripes = 4;
constexpr std::uint32_t kMaxStripes = 96;
constexpr double kMinStripeWidth = 0.1;
constexpr double kMaxStripeWidth = 0.9;

bool is_blank(std::string_view text) { return core::trim_unicode_white_space(text).empty(); }

JsonArray direction_json(const std::array<double, 3>& d) { return JsonArray{d[0], d[1], d[2]}; }

// Decides whether a view repeats one already kept. Directions are compared as given, without
// normalizing: [0, 0, 1] and [0, 0, 2] count as two views, and so does one direction under two
// names.
bool same_view(const ViewSpec& a, const ViewSpec& b) {
  // std::get throws on the wrong alternative, so both variants must be known to hold the same one
  // before the lines below.
  if (a.index() != b.index()) return false;
  if (const auto* named = std::get_if<ViewName>(&a)) return *named == std::get<ViewName>(b);
  const CustomView& x = std::get<CustomView>(a);
  const CustomView& y = std::get<CustomView>(b);
  // Exact equality on purpose: only a repeated view is dropped.
  return x.from[0] == y.from[0] && x.from[1] == y.from[1] && x.from[2] == y.from[2] && x.name == y.name;
}

// Gives a plain word for a standard view, or {from, name?} for a custom one; without a name the
// key is absent, not null.
JsonValue view_json(const ViewSpec& view) {
  if (const auto* named = std::get_if<ViewName>(&view)) return JsonValue(view_name_word(*named));
  const CustomView& custom = std::get<CustomView>(view);
  JsonObject o;
  o.insert("from", direction_json(custom.from));
  if (custom.name) o.insert("name", *custom.name);
  return JsonValue(std::move(o));
}

// Returns the refusal text, or nothing when the side is within the limits or not given. Both
// limits are themselves allowed. The side's name is passed in so that width and height share one
// wording.
std::optional<std::string> image_size_problem(std::string_view name, std::optional<std::uint32_t> value) {
  if (!value || (*value >= kMinImageSide && *value <= kMaxImageSide)) return std::nullopt;
  return fmt::format("{} must be between {} and {} pixels (got {})", name, kMinImageSide, kMaxImageSide, *value);
}

std::string body_list_problem(std::string_view name) {
  return fmt::format("{} must list body ids (get_model_info bodies[].id)", name);
}

// Blank means empty or made only of white space. An empty list contains no blank id, so a caller
// that needs at least one id has to test for that separately.
bool any_blank(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (is_blank(id)) return true;
  }
  return false;
}

// The parameters are taken by value so that the coroutine frame owns them: context keeps the
// client reachable while the call is pending, and args is read again afterwards for the image
// size. References could dangle across the co_await.
asio::awaitable<ToolOutcome> render_views(std::shared_ptr<const ServerContext> context, RenderViewsArgs args) {
  auto params = render_views_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "render_views", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error());
  auto result = render_views_result(*reply, args);
  // A reply that arrived but holds no usable images is reported as a protocol error, apart from
  // failures of the call itself.
  if (!result) {
    co_return tool_error(control::ControlCallError::with(control::ControlErrorKind::ProtocolError,
                                                         std::move(result.error())));
  }
  co_return std::move(*result);
}

asio::awaitable<ToolOutcome> set_view(std::shared_ptr<const ServerContext> context, SetViewArgs args) {
  auto params = set_view_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "set_view", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error());
  // Both are passed because the text mixes what was asked for (view, direction, model) with what
  // the reply reports (projection, section).
  co_return ToolResult::text(set_view_text(args, *reply));
}

asio::awaitable<ToolOutcome> set_display_mode(std::shared_ptr<const ServerContext> context, SetDisplayModeArgs args) {
  auto params = display_mode_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "set_display_mode", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(display_mode_text(args.mode, *reply));
}

// The control call is named "fit", unlike the tool. fit_params cannot fail, so there is no refusal
// step, and the reply matters only as success or error because fit_text words the answer from the
// arguments.
asio::awaitable<ToolOutcome> fit_view(std::shared_ptr<const ServerContext> context, FitViewArgs args) {
  auto reply = co_await control::control_call(*context->client, "fit", JsonValue(fit_params(args)));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(fit_text(args));
}

asio::awaitable<ToolOutcome> get_selection(std::shared_ptr<const ServerContext> context) {
  auto reply = co_await control::control_call(*context->client, "get_selection", JsonValue(JsonObject{}));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(selection_text(*reply));
}

asio::awaitable<ToolOutcome> set_selection(std::shared_ptr<const ServerContext> context, SetSelectionArgs args) {
  auto params = set_selection_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "set_selection", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error());
  // The requested count comes from args, which the builder left intact, so that set_selection_text
  // can work out how many items were not selected.
  co_return ToolResult::text(set_selection_text(args.items.size(), *reply));
}

}  // namespace

// ---- render_views -------------------------------------------------------------

std::expected<JsonObject, std::string> render_views_params(const RenderViewsArgs& args) {
  // Keys are inserted only for what was given, which leaves the other choices to the receiver. A
  // refusal returns at once and discards what was gathered so far.
  JsonObject params;
  // An empty list is treated like a missing one: no views key is sent.
  if (args.views && !args.views->empty()) {
    // Pointers into args.views, which does not change during this function, so no view is copied.
    // The first occurrence keeps its place: top, front, top becomes top, front.
    std::vector<const ViewSpec*> kept;
    for (const ViewSpec& view : *args.views) {
      // Tested before the comparison with kept views, so same_view meets only finite numbers; a
      // NaN never equals itself, and a repeat containing one would not be recognized.
      if (const auto* custom = std::get_if<CustomView>(&view); custom && !usable_direction(custom->from)) {
        return std::unexpected("a custom view needs a non-zero direction \"from\": [x, y, z]");
      }
      bool repeated = false;
      for (const ViewSpec* k : kept) repeated = repeated || same_view(*k, view);
      if (!repeated) kept.push_back(&view);
    }
    // Counts what is left after repeats are dropped: nine entries with one repeat count as eight.
    if (kept.size() > kMaxRenderViews) {
      return std::unexpected(fmt::format("at most {} views per call (got {})", kMaxRenderViews, kept.size()));
    }
    JsonArray views;
    for (const ViewSpec* k : kept) views.push_back(view_json(*k));
    params.insert("views", std::move(views));
  }
  if (args.projection) params.insert("projection", projection_word(*args.projection));
  if (auto problem = image_size_problem("width", args.width)) return std::unexpected(std::move(*problem));
  if (args.width) params.insert("width", *args.width);
  if (auto problem = image_size_problem("height", args.height)) return std::unexpected(std::move(*problem));
  if (args.height) params.insert("height", *args.height);
  if (args.background) params.insert("background", background_word(*args.background));
  if (args.section) {
    auto section = section_param(*args.section);
    if (!section) return std::unexpected(std::move(section.error()));
    params.insert("section", std::move(*section));
  }
  // The request spells its keys in camelCase while the tool's own argument names use snake_case;
  // the mapping is typed by hand, key by key.
  if (args.include_references) params.insert("includeReferences", *args.include_references);
  if (args.include_selection) params.insert("includeSelection", *args.include_selection);
  // scene: false and a missing scene take the same path, so a model_id given alongside false still
  // applies. For the conflict, presence alone counts: even an empty hide list is refused together
  // with scene: true.
  if (args.scene.value_or(false)) {
    if (args.model_id || args.isolate || args.hide) {
      return std::unexpected(
          "scene: true renders every open model; do not combine it with model_id, isolate or hide");
    }
    params.insert("scene", true);
  } else if (args.model_id) {
    // A view into args.model_id with the white space at both ends cut off, so " m1 " is sent as
    // "m1" and an id of spaces only is refused as empty.
    const std::string_view id = core::trim_unicode_white_space(*args.model_id);
    if (id.empty()) return std::unexpected("model_id must not be empty");
    params.insert("modelId", id);
  }
  if (args.isolate) {
    // Unlike hide below, which goes out as [] when empty, isolate needs at least one body.
    if (args.isolate->bodies.empty()) return std::unexpected("isolate.bodies must name at least one body");
    if (any_blank(args.isolate->bodies)) return std::unexpected(body_list_problem("isolate.bodies"));
    JsonArray bodies(args.isolate->bodies.begin(), args.isolate->bodies.end());
    JsonObject isolate;
    isolate.insert("bodies", std::move(bodies));
    params.insert("isolate", std::move(isolate));
  }
  if (args.hide) {
    if (any_blank(*args.hide)) return std::unexpected(body_list_problem("hide"));
    params.insert("hide", JsonArray(args.hide->begin(), args.hide->end()));
  }
  if (args.quality) params.insert("quality", quality_word(*args.quality));
  if (args.environment) {
    // An empty optional compares unequal to any value, so a missing quality is refused here just
    // like standard.
    if (args.quality != RenderQuality::Render) {
      return std::unexpected("environment only applies to quality \"render\"; add quality: \"render\"");
    }
    params.insert("environment", environment_word(*args.environment));
  }
  return params;
}

// Builds one text block followed by one image block per entry of images, in the reply's order. A
// single entry without data fails the whole result, so the labels in the text line up with the
// images that follow it.
std::expected<ToolResult, std::string> render_views_result(const JsonValue& reply, const RenderViewsArgs& args) {
  const JsonObject* o = reply.as_object();
  // A reply that is no object, an empty object and an object without images all end up as null
  // here and share one refusal.
  const JsonValue* images = o && !o->empty() ? o->find("images") : nullptr;
  if (images == nullptr || !images->is_array()) return std::unexpected("render_views result has no `images` array");
  const JsonArray& list = *images->as_array();
  if (list.empty()) return std::unexpected("render_views returned no images");
  ToolResult result;
  result.content.reserve(list.size() + 1);
  // Holds the first place for the text, whose labels are known only after the loop. The std::get
  // on content[0] below relies on this block being there, so nothing may be added before it.
  result.content.emplace_back(protocol::TextContent{});
  std::string labels;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string* data = format::text_member(list[i], "data");
    if (data == nullptr || data->empty()) return std::unexpected(fmt::format("image {} has no base64 `data`", i));
    const std::string* mime = format::text_member(list[i], "mimeType");
    const std::string* view = format::text_member(list[i], "view");
    if (i > 0) labels += ", ";
    // A missing view name does not fail the image: it is labelled "unknown", which keeps the later
    // labels at the right positions.
    labels += view ? std::string_view(*view) : std::string_view("unknown");
    result.content.emplace_back(
        protocol::ImageContent{*data, mime ? *mime : std::string(kDefaultMimeType)});
  }
  // The count comes from the reply, but the size comes from the arguments or the defaults, not
  // from the image data.
  std::get<protocol::TextContent>(result.content[0]).text = fmt::format(
      "Rendered {} view(s) of the current Lumovessa scene at {}x{} px, in this order: {}. (Units mm, Z up; front "
      "looks along +Y.)",
      list.size(), args.width.value_or(kDefaultImageWidth), args.height.value_or(kDefaultImageHeight), labels);
  return result;
}

// ---- set_view, fit_view, get_selection -----------------------------------------

std::expected<JsonObject, std::string> set_view_params(const SetViewArgs& args) {
  JsonObject params;
  // Giving both is refused instead of letting view win silently. The direction is tested only in
  // the branch where view is absent.
  if (args.view) {
    if (args.from) return std::unexpected("give either view or from, not both");
    params.insert("view", view_name_word(*args.view));
  } else if (args.from) {
    if (!usable_direction(*args.from)) return std::unexpected("from must be a non-zero direction [x, y, z]");
    params.insert("from", direction_json(*args.from));
  }
  if (args.fit) params.insert("fit", *args.fit);
  if (args.projection) params.insert("projection", projection_word(*args.projection));
  if (args.section) {
    auto section = section_param(*args.section);
    if (!section) return std::unexpected(std::move(section.error()));
    params.insert("section", std::move(*section));
  }
  if (args.model_id) {
    const std::string_view id = core::trim_unicode_white_space(*args.model_id);
    if (id.empty()) return std::unexpected("model_id must not be empty");
    // A missing fit does not compare equal to false, so only an explicit fit: false is refused.
    if (args.fit == false) {
      return std::unexpected("model_id zooms to that model, which needs fit (leave fit out or true)");
    }
    params.insert("modelId", id);
  }
  // fit does not count as a change, so fit: true alone is refused. The test reads params and
  // therefore has to come after the inserts above.
  if (!params.contains("view") && !params.contains("from") && !params.contains("projection") &&
      !params.contains("section") && !params.contains("modelId")) {
    return std::unexpected("nothing to change: give view, from, projection, section or model_id");
  }
  return params;
}

// Joins the pieces in a fixed order. View Top with model_id "m1" gives "the camera shows the top
// view; zoomed to fit model m1".
std::string set_view_text(const SetViewArgs& args, const JsonValue& reply) {
  std::vector<std::string> pieces;
  if (args.view) {
    pieces.push_back(fmt::format("the camera shows the {} view", view_name_word(*args.view)));
  } else if (args.from) {
    pieces.push_back(fmt::format("the camera looks from direction {}", core::format_debug_list(*args.from)));
  }
  if (args.model_id) pieces.push_back(fmt::format("zoomed to fit model {}", *args.model_id));
  // The projection is named as the reply gives it, not repeated from the arguments, and it is left
  // out when the reply has no such text.
  if (args.projection) {
    if (const std::string* p = format::text_member(reply, "projection")) pieces.push_back("projection " + *p);
  }
  if (args.section) {
    // A section was asked for, but whether one is on is read from the reply: a missing or null
    // section is worded as off.
    const JsonValue* section = reply.is_object() ? reply.find("section") : nullptr;
    if (section != nullptr && !section->is_null()) {
      pieces.push_back(fmt::format("section view on ({})", format::reply_json_text(*section)));
    } else {
      pieces.push_back("section view off");
    }
  }
  return fmt::format("In the user's Lumovessa window: {}.", fmt::join(pieces, "; "));
}

// Without an id the object stays empty, and fit_text describes that request as fitting all models.
JsonObject fit_params(const FitViewArgs& args) {
  JsonObject params;
  if (args.model_id) params.insert("modelId", *args.model_id);
  return params;
}

std::string fit_text(const FitViewArgs& args) {
  if (!args.model_id) return "Zoomed the user's view to fit all models.";
  return fmt::format("Zoomed the user's view to fit model {}.", *args.model_id);
}

// Answers with {count, items, note?}. The reply may carry the items under an items key or be a
// bare array; any other shape is answered as an empty selection.
std::string selection_text(const JsonValue& reply) {
  JsonValue items;
  if (const JsonValue* member = reply.is_object() ? reply.find("items") : nullptr) {
    // Copied because the reply is read-only here and the rounding below edits the value in place.
    items = *member;
  } else if (reply.is_array()) {
    items = reply;
  } else {
    items = JsonValue(JsonArray{});
  }
  format::round_reply_numbers(items);
  // Read before items is moved into the answer, since a moved-from value can no longer be relied
  // on for its size. An items member that is no array counts as 0 and so gets the note as well.
  const std::size_t count = items.is_array() ? items.as_array()->size() : 0;
  JsonObject answer;
  answer.insert("count", count);
  answer.insert("items", std::move(items));
  if (count == 0) answer.insert("note", kNothingSelectedNote);
  return format::reply_json_text(JsonValue(std::move(answer)));
}

// ---- set_display_mode ----------------------------------------------------------

std::string_view display_mode_word(DisplayMode mode) {
  return args::enum_word(mode);
}

// Checks run in two layers: first whether an option belongs to the mode at all, then whether its
// value is in range. An option for the wrong mode is therefore refused even if its value is fine.
std::expected<JsonObject, std::string> display_mode_params(const SetDisplayModeArgs& args) {
  JsonObject params;
  params.insert("mode", display_mode_word(args.mode));
  // These test presence, not value: min: 0 and auto_range: false both count as given and are
  // refused outside curvature.
  const bool curvature_given = args.kind || args.min || args.max || args.auto_range;
  const bool zebra_given = args.stripes || args.width || args.direction || args.invert;
  if (curvature_given && args.mode != DisplayMode::Curvature) {
    return std::unexpected("kind, min, max and auto_range apply to mode \"curvature\" only");
  }
  if (zebra_given && args.mode != DisplayMode::Zebra) {
    return std::unexpected("stripes, width, direction and invert apply to mode \"zebra\" only");
  }
  if (args.kind) {
    // Indexed by the enumerator's number, so the words must stay in the order of CurvatureKind.
    // at() throws if a kind is added without a word here, where plain indexing would read past the
    // array.
    static constexpr std::array<std::string_view, 5> kSent = {"gaussian", "mean", "max", "min", "maxAbs"};
    params.insert("kind", kSent.at(static_cast<std::size_t>(*args.kind)));
  }
  if (args.min) params.insert("min", *args.min);
  if (args.max) params.insert("max", *args.max);
  // Also refuses NaN: a range needs two comparable ends.
  if (args.min && args.max && !(*args.min < *args.max)) return std::unexpected("min must be smaller than max");
  // Absent and false both skip this block, so within curvature auto_range: false is accepted but
  // not sent. A true value excludes fixed ends, and its request key is the shorter "auto".
  if (args.auto_range == true) {
    if (args.min || args.max) return std::unexpected("auto_range cannot be combined with min / max");
    params.insert("auto", true);
  }
  if (args.stripes) {
    if (*args.stripes < kMinStripes || *args.stripes > kMaxStripes) {
      return std::unexpected("stripes must be between 4 and 96");
    }
    params.insert("stripes", *args.stripes);
  }
  // Here width is the width of a zebra stripe between 0.1 and 0.9, not an image size in pixels as
  // in render_views.
  if (args.width) {
    // Written as a negated range so that NaN is refused too: both comparisons with NaN are false,
    // which makes the negation true.
    if (!(*args.width >= kMinStripeWidth && *args.width <= kMaxStripeWidth)) {
      return std::unexpected("width must be between 0.1 and 0.9");
    }
    params.insert("width", *args.width);
  }
  if (args.direction) {
    params.insert("direction", args::enum_word(*args.direction));
  }
  if (args.invert) params.insert("invert", *args.invert);
  if (args.model_id) {
    const std::string_view id = core::trim_unicode_white_space(*args.model_id);
    if (id.empty()) return std::unexpected("model_id must not be empty");
    params.insert("modelId", id);
  }
  return params;
}

// Adds up to two sentences after the mode: which model the curvature map is on, and for zebra or
// curvature a hint to render and switch back. Each brings its own leading space, so leaving one
// out leaves no gap.
std::string display_mode_text(DisplayMode mode, const JsonValue& reply) {
  const bool analysis = mode == DisplayMode::Zebra || mode == DisplayMode::Curvature;
  std::string on;
  // For curvature there are three outcomes: a string names the mapped model, null says that no
  // model is open, and a missing or other value adds no sentence. In other modes modelId is not
  // looked at.
  const JsonValue* mapped = mode == DisplayMode::Curvature && reply.is_object() ? reply.find("modelId") : nullptr;
  if (mapped != nullptr && mapped->is_string()) {
    on = fmt::format(" The curvature map is on model {} (the active model); render_views of another model shows its "
                     "own map.",
                     *mapped->as_string());
  } else if (mapped != nullptr && mapped->is_null()) {
    on = " No model is open to map.";
  }
  return fmt::format("Display mode set to {}.{}{}", display_mode_word(mode), on,
                     analysis ? " Call render_views to see it; set shaded-edges again when done." : "");
}

// ---- set_selection ------------------------------------------------------------

std::expected<JsonObject, std::string> set_selection_params(const SetSelectionArgs& args) {
  // The refusal spells the limit out, so it has to follow a change of kMaxSelectionItems. An empty
  // list passes and is sent as [], the request that clears the selection.
  if (args.items.size() > kMaxSelectionItems) return std::unexpected("at most 500 items");
  JsonArray items;
  items.reserve(args.items.size());
  for (std::size_t i = 0; i < args.items.size(); ++i) {
    const SelectItem& item = args.items[i];
    JsonObject o;
    o.insert("modelId", item.model_id);
    o.insert("kind", item.kind);
    o.insert("bodyId", item.body_id);
    // For a body, bodyId is enough: an id given along with it is neither required nor sent. The
    // other kinds need the id to tell which face, edge or vertex is meant.
    if (item.kind == "face" || item.kind == "edge" || item.kind == "vertex") {
      // Item numbers in the refusals start at 0. One bad item refuses the whole list, so the good
      // items before it are not sent either.
      if (!item.id) return std::unexpected(fmt::format("items[{}]: a {} needs its numeric id", i, item.kind));
      o.insert("id", item.id->value);
    } else if (item.kind != "body") {
      return std::unexpected(
          fmt::format("items[{}]: kind \"{}\" must be body, face, edge or vertex", i, item.kind));
    }
    items.push_back(JsonValue(std::move(o)));
  }
  JsonObject params;
  params.insert("items", std::move(items));
  return params;
}

std::string set_selection_text(std::size_t requested, const JsonValue& reply) {
  // Nothing requested means the call was made to clear, so the reply's count is not needed.
  if (requested == 0) return "Cleared the selection in the user's Lumovessa window.";
  // A reply without a readable count is taken as 0 selected, and all requested items are then
  // reported as skipped.
  const std::uint64_t selected = format::unsigned_member(reply, "selected").value_or(0);
  // Compared first because the subtraction is unsigned and would wrap to a huge number: 5
  // requested and 3 selected give 2, while 3 requested and 5 selected give 0.
  const std::uint64_t skipped = requested > selected ? requested - selected : 0;
  return fmt::format(
      "Selected {} item(s) in the user's Lumovessa window{}.", selected,
      skipped == 0 ? std::string()
                   : fmt::format("; {} unknown id(s) were skipped (ids change when the model regenerates; get "
                                 "them again)",
                                 skipped));
}

// ---- Catalogue ------------------------------------------------------------------

ToolRegistry view_tools() {
  // An entry that takes arguments names one record type for both its schema and its route, so what
  // the client is shown matches what the handler receives. The descriptions mention other tools by
  // name, so renaming a tool means changing those texts too.
  ToolRegistry r;
  r.add({"render_views",
         "Render PNG images of one model (model_id, default the active model) for you to look at; the user's camera, "
         "visibility and selection stay. scene: true renders every open model, isolate and hide pick bodies for "
         "these images, section cuts them open, quality \"render\" makes a product shot. The images show the display "
         "mode (zebra; the rendered model's curvature map). Ask for few, small views to save tokens.",
         args::input_schema<RenderViewsArgs>(),
         tool_annotations("Render views", true, std::nullopt, std::nullopt)},
        route<RenderViewsArgs>(render_views));
  r.add({"set_view",
         "Move the user's camera to show them something: a standard view or a direction, zoom to fit (a model or "
         "everything), the projection and the section view (kept, and used by render_views). To look yourself use "
         "render_views.",
         args::input_schema<SetViewArgs>(), tool_annotations("Set view", false, false, true)},
        route<SetViewArgs>(set_view));
  r.add({"set_display_mode",
         "How the user's window draws models, kept until changed and shown by render_views: shaded-edges (default), "
         "shaded, wireframe, hidden-lines, zebra (reflection stripes) or curvature (colour map of model_id, or the "
         "active model). Zebra and curvature show surface continuity (analyze_surfaces). Set shaded-edges again when "
         "done.",
         args::input_schema<SetDisplayModeArgs>(), tool_annotations("Set display mode", false, false, true)},
        route<SetDisplayModeArgs>(set_display_mode));
  r.add({"fit_view",
         "Zoom the user's view to fit everything, or one model, keeping the direction.",
         args::input_schema<FitViewArgs>(), tool_annotations("Fit view", false, false, true)},
        route<FitViewArgs>(fit_view));
  // Takes no arguments, hence the argument-free schema and plain_route, whose handler receives
  // only the context.
  r.add({"get_selection",
         "What the user has selected in the window: per item modelId, bodyId, kind (body, face, edge, vertex), id, "
         "an approximate area or length, a vertex's point. Call it when the user says \"this face\" or \"the "
         "selected hole\"; with nothing selected, ask them to click it (Ctrl/Cmd-click for several).",
         args::no_argument_schema(), tool_annotations("Get user selection", true, std::nullopt, std::nullopt)},
        plain_route(get_selection));
  return r;
}

// A registry of its own, so that a caller can offer the tool that replaces the user's selection
// separately from the view tools.
ToolRegistry selection_tools() {
  ToolRegistry r;
  r.add({"set_selection",
         "Highlight bodies, faces, edges or vertices in the user's window to point at something; it replaces their "
         "selection, and items [] clears it. Ids from get_selection, recognize_features or get_model_info.",
         args::input_schema<SetSelectionArgs>(), tool_annotations("Set user selection", false, false, true)},
        route<SetSelectionArgs>(set_selection));
  return r;
}

}  // namespace lv::mcp

namespace lv::mcp::args {

namespace {
// Each kind's two accepted spellings, in the order the refusal names them.
constexpr std::array<std::string_view, 10> kCurvatureWords = {"Gaussian", "gaussian", "Mean", "mean",   "Max",
                                                              "max",      "Min",      "min",  "maxAbs", "max_abs"};
}  // namespace

// Offers one spelling per kind although read accepts two, so the client sees five words instead of
// ten. They are the same five that display_mode_params sends on.
json::JsonValue ArgType<CurvatureKind>::schema(SchemaBuilder&) {
  static constexpr EnumValue kValues[] = {{"gaussian"}, {"mean"}, {"max"}, {"min"}, {"maxAbs"}};
  return enum_schema(kValues);
}

std::expected<CurvatureKind, json::JsonError> ArgType<CurvatureKind>::read(const json::JsonValue& v) {
  auto index = json::read_unit_word(v, kCurvatureWords);
  if (!index) return std::unexpected(std::move(index.error()));
  // Two neighbouring words share a kind, so halving the index drops the spelling: "mean" at 3
  // gives 1, and "max_abs" at 9 gives 4. This holds only while kCurvatureWords stays in pairs and
  // in the order of CurvatureKind.
  return static_cast<CurvatureKind>(*index / 2);
}

}  // namespace lv::mcp::args
