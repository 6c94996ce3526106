#pragma once
// The element_names command: the names of the faces and edges of a body
// the page shows, by the ids its display mesh gives them, so that the page
// can carry its selection over a rebuild by name (a face or edge whose id
// moved stays selected on the element of its name, not on whatever took
// its id).
//
// Arguments: {"meshPath": "mesh/<model>/r<revision>/<body>"} or a preview's
// path. The answer: {"faces": [...], "edges": [...]}, the name of face or
// edge id k at index k, "" where an element has no name.

#include <memory>

#include "bindings/desktop-plugin/command.hpp"

namespace lv::desktop_plugin {

void element_names_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
