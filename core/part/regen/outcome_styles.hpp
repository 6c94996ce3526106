#pragma once
// The body styles of a finished result, as a regeneration and a geometry
// cache restore both resolve them: the document's material, appearance and
// body styles over the finished bodies, with the kernel's face queries.

#include <span>

#include "core/part/document.hpp"
#include "core/part/regen/body_styles.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

BodyStylesResult style_finished_bodies(const interface::Modeler& modeler, const PartDocument& document,
                                       std::span<const FinishedBody> bodies, const ParameterScope& parameters);

}  // namespace lv::part
