// Feature records come from part files that anything may have written: any
// record of the drilling and modifying kinds, rebuilt on a fixed part (a
// plate with a hole and a shaft), must end in a failure text or leave valid
// bodies, never crash. The first byte picks the kind; the rest is the
// record's JSON. Modeled threads are rebuilt cosmetic: the groove sweep's
// time is the kernel's (seconds per thread), bounded by the turn limit, not
// by these rebuilds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/part/regen/blend_regen.hpp"
#include "core/part/regen/face_edit_regen.hpp"
#include "core/part/regen/hole_regen.hpp"
#include "core/part/regen/shell_draft_regen.hpp"
#include "core/part/regen/thread_feature_regen.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

using namespace lv::part;

struct Part {
  lv::interface::KernelObject kernel;
  PartDocument document = empty_part_document("fuzz");
  RegenEnv env;
  lv::api::BodyHandle plate;
  lv::api::BodyHandle shaft;
  Part() {
    auto box = kernel.make_box({0, 0, 0}, {40, 30, 10});
    auto bore = kernel.make_cylinder({10, 15, -1}, {0, 0, 1}, 3.4, 12);
    plate = *kernel.boolean(*box, *bore, lv::boolean::BooleanOp::Cut);
    shaft = *kernel.make_cylinder({30, 15, 10}, {0, 0, 1}, 4, 12);
  }
};

const Part& part() {
  static const Part p;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t kind = data[0] % 10;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;

  const Part& p = part();
  ParameterScope scope;
  scope.values["w"] = 2.0;
  RegenState state(p.kernel, p.document, p.env, scope);
  state.bodies.push_back({"b0", "Body 1", p.plate});
  state.bodies.push_back({"b1", "Body 2", p.shaft});

  std::expected<std::string, std::string> outcome = std::unexpected(std::string("unread"));
  bool read = true;
  const auto run = [&](auto reader, auto rebuild) {
    auto record = reader(*value);
    if (!record) {
      read = false;
      return;
    }
    outcome = rebuild(*record);
  };
  switch (kind) {
    case 0: run(read_fillet, [&](const Fillet& r) { return regen_fillet_feature(state, r); }); break;
    case 1: run(read_chamfer, [&](const Chamfer& r) { return regen_chamfer_feature(state, r); }); break;
    case 2: run(read_shell, [&](const Shell& r) { return regen_shell_feature(state, r); }); break;
    case 3: run(read_draft, [&](const Draft& r) { return regen_draft_feature(state, r); }); break;
    case 4: run(read_delete_face, [&](const DeleteFace& r) { return regen_delete_face_feature(state, r); }); break;
    case 5: run(read_offset_face, [&](const OffsetFace& r) { return regen_offset_face_feature(state, r); }); break;
    case 6: run(read_move_face, [&](const MoveFace& r) { return regen_move_face_feature(state, r); }); break;
    case 7: run(read_resize_hole, [&](const ResizeHole& r) { return regen_resize_hole_feature(state, r); }); break;
    case 8:
      run(read_thread, [&](Thread r) {
        r.modeled = false;
        return regen_thread_feature(state, "t", r);
      });
      break;
    default:
      run(read_hole, [&](Hole r) -> std::expected<std::string, std::string> {
        r.thread.reset();
        if (r.kind == HoleKind::Tapped) r.thread = ThreadMode::Cosmetic;
        auto tools = regen_hole_feature(state, "h", r, kIdentityTransform);
        if (!tools) return std::unexpected(tools.error());
        auto applied = apply_tool_bodies(state, std::move(*tools));
        if (!applied) return std::unexpected(applied.error());
        return std::string("drilled");
      });
      break;
  }
  if (!read) return 0;
  if (!outcome) {
    if (outcome.error().empty()) std::abort();
    return 0;
  }
  for (const RegenBody& body : state.bodies) {
    const auto report = p.kernel.check_validity(body.handle);
    if (!report || !report->valid) std::abort();
  }
  return 0;
}
