#pragma once
// The entity dispatch's table from entity name to reader. The entities read
// by their holder's reader straight into their own table are registered by
// two sources of their own (geometry; topology and product structure), so
// that no single source compiles the filing code of every table.

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kernel/io/step_load.hpp"
#include "kernel/io/step_read.hpp"

namespace lv::io::dispatch {

using Result = std::expected<void, RecordReadError>;
using Handler = Result (*)(StepModel&, std::uint64_t, const PartialRecord&);
using HandlerTable = std::unordered_map<std::string_view, Handler>;

inline RecordReadError deserialize(ReadError&& e) { return record_error::Deserialize{std::move(e.message)}; }

// A record read by its holder's reader and filed under the id.
// The holder is read straight into its table's storage.
template <class H, auto table>
Result typed(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  auto& t = model.*table;
  H& holder = t.stage(id);
  if (auto r = read_holder(record.parameter, holder); !r) {
    t.discard();
    return std::unexpected(deserialize(std::move(r.error())));
  }
  t.commit();
  return {};
}

// Points, placements, curves and surfaces.
void add_geometry_handlers(HandlerTable& handlers);
// Topology, product structure and representations.
void add_structure_handlers(HandlerTable& handlers);

}  // namespace lv::io::dispatch
