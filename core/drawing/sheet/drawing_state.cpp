/*
 * Turns a drawing's state into JSON text by appending to one string through a single writer, with
 * no intermediate tree. The two functions that return a string open the outer object and share
 * write_drawing_state_members for its content; that one hands nested records to the smaller
 * writers here and to those of the sheet items. A key has to be written just before its value,
 * which is why calls pass w.key(...) as the writer argument. Optional parts are left out when
 * absent.
 */
#include "core/drawing/sheet/drawing_state.hpp"

namespace lv::drawing::sheet {

namespace {

// First capacity of a reply's text; it grows as the text does.
constexpr std::size_t kInitialReplyCapacity = 128;

// Writes the array at the writer's current position, so inside an object the caller must have
// written the key first. An empty vector still gives [].
template <class T, class F>
void write_list(json::JsonWriter& w, const std::vector<T>& items, F&& write_one) {
  w.begin_array();
  for (const auto& item : items) write_one(w, item);
  w.end_array();
}

}  // namespace

// The enumerator's number is the index into the words, so both lists must keep the same order;
// at() throws std::out_of_range for a value beyond the last word.
std::string_view edge_shape_word(EdgeShape shape) { return kEdgeShapeWords.at(static_cast<std::size_t>(shape)); }

void write_bom_row(json::JsonWriter& w, const BomRow& row) {
  w.begin_object().member("item", std::string_view(row.item)).member("name", std::string_view(row.name));
  w.key("quantity").unsigned_integer(row.quantity);
  w.key("components").strings(row.components);
  w.end_object();
}

// "center", "radius" and "hole" appear only when set, so a reader has to test for the key and will
// not find null in its place.
void write_view_edge(json::JsonWriter& w, const ViewEdge& edge) {
  w.begin_object().member("id", std::string_view(edge.id)).member("shape", edge_shape_word(edge.shape));
  write_point(w.key("a"), edge.a);
  write_point(w.key("b"), edge.b);
  if (edge.center) write_point(w.key("center"), *edge.center);
  if (edge.radius) w.member("radius", *edge.radius);
  w.member("visible", edge.visible).member("drawn", edge.drawn).member("depth", edge.depth);
  if (edge.hole) {
    w.key("hole").begin_object();
    // This "depth" belongs to the hole and is separate from the edge's own "depth" one level up.
    w.member("diameter", edge.hole->diameter).member("thru", edge.hole->thru).member("depth", edge.hole->depth);
    w.end_object();
  }
  w.end_object();
}

void write_view_circle(json::JsonWriter& w, const ViewCircle& circle) {
  w.begin_object().member("axisAlongView", circle.axis_along_view);
  write_point(w.key("center"), circle.center);
  write_point(w.key("a"), circle.a);
  write_point(w.key("b"), circle.b);
  w.member("radius", circle.radius).member("hole", circle.hole).member("thru", circle.thru);
  w.member("depth", circle.depth);
  if (circle.edge) w.member("edge", std::string_view(*circle.edge));
  w.member("full", circle.full);
  w.end_object();
}

void write_view_geometry(json::JsonWriter& w, const ViewGeometry& view) {
  w.begin_object().member("id", std::string_view(view.id));
  w.key("bbox").begin_object();
  write_point(w.key("min"), view.min);
  write_point(w.key("max"), view.max);
  w.end_object();
  write_list(w.key("edges"), view.edges, write_view_edge);
  write_list(w.key("circles"), view.circles, write_view_circle);
  w.end_object();
}

// Neither opens nor closes an object: the caller must have begun one, and may add members of its
// own before ending it.
void write_drawing_state_members(json::JsonWriter& w, const DrawingState& state) {
  w.member("modelId", std::string_view(state.model_id));
  w.key("revision").unsigned_integer(state.revision);
  w.member("dirty", state.dirty);
  write_drawing_document(w.key("document"), state.document);
  write_sheet_layouts(w.key("sheets"), state.sheets);
  write_list(w.key("views"), state.views, write_view_geometry);
  if (state.source_model_id) w.member("sourceModelId", std::string_view(*state.source_model_id));
  if (state.source_revision) w.key("sourceRevision").unsigned_integer(*state.source_revision);
  w.member("sourceKind", word_text(state.source_kind));
  // An empty list drops the key altogether, whereas "warnings" below is written even when there
  // are none.
  if (!state.bom.empty()) write_list(w.key("bom"), state.bom, write_bom_row);
  w.key("warnings").strings(state.warnings);
}

std::string drawing_change_value(const DrawingState& state) {
  std::string out;
  out.reserve(kInitialReplyCapacity);
  json::JsonWriter w(out);
  w.begin_object();
  write_drawing_state_members(w, state);
  w.end_object();
  return out;
}

std::string drawing_op_result_value(const DrawingOpResult& result) {
  std::string out;
  out.reserve(kInitialReplyCapacity);
  json::JsonWriter w(out);
  w.begin_object();
  // The state's members go straight into the outer object, so "applied" and the two flags end up
  // beside "modelId" and not around a nested state.
  write_drawing_state_members(w, result.state);
  w.key("applied").unsigned_integer(result.applied);
  w.member("committed", result.committed).member("dryRun", result.dry_run);
  w.end_object();
  return out;
}

}  // namespace lv::drawing::sheet
