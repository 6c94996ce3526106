#pragma once
// The `kmesh` scheme: the page fetches display meshes by the `meshPath` of
// a body summary, URI-encoded as one path segment
// (kmesh://localhost/mesh%2Fm3%2Fr7%2Fb2). The lookup only reads the open
// documents and never waits for a computation; a miss of any kind is a 404
// without a reason.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/lumovessa_state.hpp"

namespace lv::shell {

struct KmeshResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;
  friend bool operator==(const KmeshResponse&, const KmeshResponse&) = default;
};

// The 404 answer: access-control-allow-origin "*" only, no body.
KmeshResponse kmesh_not_found();

// The request URI's path, percent-decoded byte by byte ("%" and two hex
// digits of either case; anything else stays, "+" too), read as UTF-8 with
// U+FFFD for invalid sequences. The query and fragment are not part of it;
// an empty path is "/". Takes a whole URI (scheme://host/path?query) or
// just its path.
std::string decode_kmesh_path(std::string_view uri);

// Looks the decoded path up and builds the answer: 200 with a copy of the
// stored bytes and the headers content-type, access-control-allow-origin,
// cache-control; or 404 with access-control-allow-origin only. Takes read
// locks only and copies the bytes after releasing them.
KmeshResponse serve_kmesh_blocking(const document::LumovessaState& state, std::string_view decoded_path);

}  // namespace lv::shell
