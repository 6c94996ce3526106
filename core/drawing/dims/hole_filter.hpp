#pragma once
// Screening of proposed dimensions against the source's modelled holes: a
// diameter of a modelled hole becomes a request for a hole callout (once
// per hole and view), a radius of one is dropped, and a hole location that
// repeats one already kept (same view, datum, direction and position) is
// dropped.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/document.hpp"
#include "core/drawing/sheet/drawing_state.hpp"
#include "core/part/regen/cached_records.hpp"

namespace lv::drawing::dims {

// The modelled hole behind a view reference.
struct HoleResolution {
  std::string view{};
  std::string feature{};
  std::vector<std::string> callout{};
  friend bool operator==(const HoleResolution&, const HoleResolution&) = default;
};

// A hole callout to add: the hole and the reference of the proposal that
// asked for it.
struct CalloutRequest {
  HoleResolution hole{};
  std::string ref{};
  friend bool operator==(const CalloutRequest&, const CalloutRequest&) = default;
};

struct LocationKey {
  std::string view{};
  std::string datum{};
  bool horizontal = false;
  std::int64_t position = 0;  // micrometres
  friend bool operator==(const LocationKey&, const LocationKey&) = default;
};

// What one run of automatic dimensioning screens with; the caller fills
// `existing` beforehand, the filter appends to `requests` and `locations`.
struct HoleFilter {
  const DrawingDocument* doc = nullptr;
  std::map<std::string, const sheet::ViewGeometry*, std::less<>> geometries{};  // by view id
  std::span<const part::CachedHole> holes{};
  std::vector<HoleResolution> existing{};
  std::vector<CalloutRequest> requests{};
  std::vector<LocationKey> locations{};
};

// The hole behind `reference` (an edge id, with or without a point suffix)
// in view `view_id`, or none.
std::optional<HoleResolution> resolve_hole_ref(const HoleFilter& filter, std::string_view view_id,
                                               std::string_view reference);

// Whether the proposal stays a dimension; may record a callout request or
// a location key.
bool keep_auto_dimension(HoleFilter& filter, const Dimension& proposal);

}  // namespace lv::drawing::dims
