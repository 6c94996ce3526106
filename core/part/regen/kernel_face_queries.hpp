#pragma once
// The kernel side of face styles: a body's faces, box and classification
// through the Modeler, in the record forms face selectors read.

#include <span>

#include "core/part/regen/body_styles.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// Queries over `bodies` (index = position in the list). Listing and box
// failures give the kernel error's message without its hint; a failed
// classification gives none. The modeler and the bodies must outlive the
// queries.
BodyFaceQueries modeler_face_queries(const interface::Modeler& modeler, std::span<const api::BodyHandle> bodies);

// The selector kind of a kernel face kind (its word is the one messages use:
// "plane" ... "freeform").
SurfaceKind surface_kind_of(adapter::FaceKind kind);

// The kernel's records in selector form.
SelectorFace selector_face(const adapter::FaceOutline& outline);
SelectorFaceClass selector_face_class(const adapter::FaceClass& face);

}  // namespace lv::part
