#pragma once
// Open drawings over a real part: the program state on the real kernel, a
// plate part 100 x 50 x 20, and drawings of it
// registered the way new and opened drawings are.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cmake/lv_test_command.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/drawing/document.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document::testing {

inline constexpr std::string_view kPlate = R"([
  {"id": "f1", "type": "box", "size": [100, 50, 20], "corner": [0, 0, 0]}])";

inline std::shared_ptr<LumovessaState> real_state() {
  return make_lumovessa_state(std::make_shared<interface::KernelObject>());
}

inline drawing::View standard_view(std::string id, drawing::ViewOrientation o) {
  return {.id = std::move(id), .type = drawing::ViewKind::Standard, .orientation = o};
}

// front v1, top v2, right v3, iso v4, placed on an A3 sheet.
inline drawing::DrawingDocument four_view_drawing(std::string source_model) {
  drawing::DrawingDocument doc;
  doc.name = "Plate drawing";
  doc.title_block.title = "PLATE";
  doc.source.model = std::move(source_model);
  using O = drawing::ViewOrientation;
  doc.views = {standard_view("v1", O::Front), standard_view("v2", O::Top), standard_view("v3", O::Right),
               standard_view("v4", O::Iso)};
  doc.views[0].position = core::Point2{150, 220};
  doc.views[1].position = core::Point2{150, 120};
  doc.views[2].position = core::Point2{50, 220};
  doc.views[3].position = core::Point2{320, 200};
  return doc;
}

// Registers a drawing of `source_id` (a part) the way a new drawing is.
inline std::shared_ptr<OpenDrawing> add_drawing(LumovessaState& state, const std::string& source_id,
                                                drawing::DrawingDocument doc,
                                                drawing::SourceKind kind = drawing::SourceKind::Part) {
  auto d = std::make_shared<OpenDrawing>(state.registry.next_model_id(), std::move(doc), std::nullopt);
  d->source_kind = kind;
  d->source_model_id = source_id;
  state.registry.add(d);
  return d;
}

inline test_support::CommandRun run(const std::string& command) { return test_support::run_command(command); }

}  // namespace lv::document::testing
