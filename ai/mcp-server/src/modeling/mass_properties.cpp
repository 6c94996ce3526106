/*
 * Checks a mass request, sends the model and optional body through the control client, and
 * rewrites the reply into an answer with explicit units. The density stays on this side: it is
 * range-checked before the call and applied to the returned volume after it. Reply members are
 * copied first, derived values and notes follow, and rounding comes last so that it does not feed
 * into the mass calculation.
 */
#include "ai/mcp-server/src/modeling/mass_properties.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/modeling/parameter_values.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::modeling {

namespace {

using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr double kCubicMillimetresPerCubicCentimetre = 1000.0;
constexpr double kGramsPerKilogram = 1000.0;
constexpr std::string_view kMassNote =
    "no material assigned to some bodies (see `unassigned`): use set_material, or pass density_g_cm3";
constexpr std::string_view kUnits = "lengths mm, area mm², volume mm³ (volumeCm3 in cm³), mass g/kg";

// Zero is refused and the upper bound itself is accepted: 25.0 passes, 25.1 does not. NaN and the
// infinities are refused too.
bool density_allowed(double d) { return std::isfinite(d) && d > 0.0 && d <= kMaxDensity; }

}  // namespace

std::string mass_properties_text(const MassPropertiesArgs& args, const std::optional<std::string>& body_id,
                                 const JsonValue& reply) {
  JsonObject answer;
  answer.insert("modelId", args.model_id);
  if (body_id) {
    answer.insert("bodyId", *body_id);
  } else {
    answer.insert("scope", "all bodies");
  }
  // A reply that is not an object still gives an answer, holding just the model id, the body or
  // scope, and the units; every lookup below therefore tests `r` first.
  const JsonObject* r = reply.as_object();
  if (r != nullptr) {
    for (const json::JsonMember& m : *r) {
      answer.insert(m.key, m.key == "bbox" ? format::normalize_bbox(m.value) : m.value);
    }
  }
  const JsonValue* volume = r ? r->find("volume") : nullptr;
  std::optional<double> cm3;
  if (volume != nullptr && volume->is_number()) {
    cm3 = *volume->as_f64() / kCubicMillimetresPerCubicCentimetre;
    answer.insert("volumeCm3", json::plain_number(*cm3));
  }
  // These two names carry no unit, so they are dropped from the copy and come back as `mass_g`,
  // `mass_kg` and `density_g_cm3`. The lookups below read `r`, the unchanged reply, so erasing
  // here does not hide the mass from them.
  answer.erase("mass");
  answer.erase("density");
  const JsonValue* mass = r ? r->find("mass") : nullptr;
  // A given density wins over assigned materials, but it needs a numeric volume: 50000 mm³ is 50
  // cm³, which at 2.7 g/cm³ gives 135 g and 0.135 kg. Without such a volume the next branch falls
  // back to the mass in the reply.
  if (args.density_g_cm3 && cm3) {
    const double grams = *cm3 * *args.density_g_cm3;
    answer.insert("density_g_cm3", json::plain_number(*args.density_g_cm3));
    answer.insert("mass_g", json::plain_number(grams));
    answer.insert("mass_kg", json::plain_number(grams / kGramsPerKilogram));
    answer.insert("massSource", "density_g_cm3 argument");
  } else if (mass != nullptr && mass->is_number()) {
    const double grams = *mass->as_f64();
    answer.insert("mass_g", json::plain_number(grams));
    answer.insert("mass_kg", json::plain_number(grams / kGramsPerKilogram));
    // `r` cannot be null here, because `mass` was found in it.
    if (const JsonValue* density = r->find("density")) answer.insert("density_g_cm3", *density);
    answer.insert("massSource", "assigned material(s)");
  } else if (r != nullptr && r->find("unassigned") != nullptr) {
    answer.insert("massNote", std::string(kMassNote));
  }
  // Bodies without an exact solid were measured on their display meshes.
  if (const JsonValue* approximate = r ? r->find("approximate") : nullptr; approximate && approximate->is_array()) {
    std::vector<std::string> ids;
    for (const JsonValue& id : *approximate->as_array()) {
      if (id.is_string()) ids.push_back(*id.as_string());
    }
    // An empty list, or one without any string, adds no note.
    if (!ids.empty()) answer.insert("approximateNote", format::display_mesh_note(ids));
  }
  // Of those, the open ones enclose nothing.
  if (const JsonValue* open = r ? r->find("open") : nullptr; open && open->is_array()) {
    std::vector<std::string> ids;
    for (const JsonValue& id : *open->as_array()) {
      if (id.is_string()) ids.push_back(*id.as_string());
    }
    if (!ids.empty()) {
      // Picks the grammar of the note: one id gives "b1 is open ... encloses no volume", two give
      // "b1, b2 are open ... enclose no volume".
      const bool one = ids.size() == 1;
      answer.insert("openNote", fmt::format("{} {} open (a shell with a face missing, or a surface) and {} no volume: "
                                            "the volume and the mass leave {} out, the area counts {}",
                                            fmt::join(ids, ", "), one ? "is" : "are", one ? "encloses" : "enclose",
                                            one ? "it" : "them", one ? "it" : "them"));
    }
  }
  answer.insert("units", std::string(kUnits));
  JsonValue value(std::move(answer));
  format::round_reply_numbers(value);
  return format::reply_json_text(value);
}

asio::awaitable<ToolOutcome> mass_properties(std::shared_ptr<const ServerContext> context, MassPropertiesArgs args) {
  if (args.density_g_cm3 && !density_allowed(*args.density_g_cm3)) {
    // The 25 in this message is written out, so it has to be changed together with `kMaxDensity`.
    co_return bad_request_error(fmt::format(
        "density_g_cm3 must be between 0 and 25 g/cm³ (got {}); e.g. aluminium 2.70, steel 7.85",
        decimal_text(*args.density_g_cm3)));
  }
  std::optional<std::string> body_id;
  if (args.body_id) {
    // A blank id counts as no id and asks for all bodies, while " b0 " is sent as "b0". The view
    // points into `args`, so the kept id is a copy.
    const std::string_view trimmed = core::trim_unicode_white_space(*args.body_id);
    if (!trimmed.empty()) body_id = std::string(trimmed);
  }
  JsonObject params;
  // Copied rather than moved, because `args` is read again when the answer is written.
  params.insert("modelId", args.model_id);
  if (body_id) params.insert("bodyId", *body_id);
  auto reply = co_await control::control_call(*context->client, "mass_properties", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(mass_properties_text(args, body_id, *reply));
}

}  // namespace lv::mcp::modeling
