/*
 * Holds the rules that fill in and judge ids, names and reference images. For references,
 * fill_and_validate_references drives the work: it fills a blank id, then a blank name, refuses
 * duplicates and passes the record to validate_reference, which checks id, image, plane,
 * placement, opacity and calibration in turn. For features, next_numbered_id proposes ids and
 * FeatureNamer proposes names from the counts and names it has been fed. The checks stop at the
 * first problem and return it as text, with nothing returned when all is well.
 */
#include "core/part/values/document_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/part/values/text_util.hpp"
#include "kernel/json/base64.hpp"

namespace lv::part {
namespace {

// The message in check_user_id spells this limit out as "1-64", so the two must change together.
constexpr std::size_t kMaxUserIdLength = 64;
// The longest file signature tested (PNG) is four bytes; two groups of four
// payload characters decode to six.
constexpr std::size_t kSignatureChars = 8;
constexpr double kMinCalibrationSpan = 1e-9;
constexpr double kBytesPerMegabyte = 1048576.0;

struct KindLabel {
  std::string_view type;
  std::string_view label;
};
// The labels are the stems of default feature names. They cannot be derived from the type:
// "import" is shown as "Imported".
constexpr KindLabel kKindLabels[] = {
    {"sketch", "Sketch"},           {"extrude", "Extrude"},
    {"revolve", "Revolve"},         {"box", "Box"},
    {"cylinder", "Cylinder"},       {"sphere", "Sphere"},
    {"hole", "Hole"},               {"fillet", "Fillet"},
    {"chamfer", "Chamfer"},         {"linear_pattern", "Linear pattern"},
    {"circular_pattern", "Circular pattern"}, {"mirror", "Mirror"},
    {"loft", "Loft"},               {"sweep", "Sweep"},
    {"shell", "Shell"},             {"draft", "Draft"},
    {"plane", "Plane"},             {"import", "Imported"},
    {"delete_face", "Delete face"}, {"offset_face", "Offset face"},
    {"move_face", "Move face"},     {"resize_hole", "Resize hole"},
    {"thread", "Thread"},           {"boundary", "Boundary"},
};

// ASCII only, so the bytes of an accented letter in UTF-8 are refused.
bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Accepts the standard and the URL-safe alphabet, even mixed. '=' is missing because
// check_data_url strips the padding before this test.
bool is_base64_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '/' || c == '_';
}

// Whether a payload of `length` base64 characters followed by `padding` "="
// decodes: a last group of one character holds no whole byte, and padding,
// when given, completes the last group exactly. The characters themselves
// have been checked already, so this decides for the whole payload without
// decoding it.
bool base64_decodes(std::size_t length, std::size_t padding) {
  // Six characters leave a tail of 2 and may have no padding or exactly two "="; five leave 1 and
  // fail; eight leave 0 and may have no padding.
  const std::size_t tail = length % 4;
  if (tail == 1) return false;
  return padding == 0 || (tail != 0 && padding == 4 - tail);
}

// The text after the last '.' of a name, unless that '.' is its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  // "base.top.png" gives "png" and "a." gives an empty text, while ".png" gives nothing.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Follows the same dot rule as extension_of: "base.top.png" gives "base.top", and ".png" is kept
// whole.
std::string stem_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

// The steps build on each other: the header is split off, the media type read, the padding
// stripped and the characters checked before the length rule and the signature are applied. The
// returned text does not say which reference is meant; validate_reference puts that in front.
std::optional<std::string> check_data_url(std::string_view url) {
  constexpr std::string_view kPrefix = "data:";
  if (!url.starts_with(kPrefix)) {
    return std::string(
        "image.dataUrl must start with \"data:image/png;base64,\" or \"data:image/jpeg;base64,\"");
  }
  const std::string_view rest = url.substr(kPrefix.size());
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::string("image.dataUrl has no ',' before the data");
  const std::string_view header = rest.substr(0, comma);
  std::string_view payload = rest.substr(comma + 1);
  constexpr std::string_view kBase64 = ";base64";
  if (!header.ends_with(kBase64)) return std::string("image.dataUrl must be base64 encoded (\";base64,\")");
  // The subtraction cannot wrap because the header was just seen to end with ";base64". Any
  // further parameter stays in the media text and makes it fail the comparison below.
  const std::string media = ascii_lower(header.substr(0, header.size() - kBase64.size()));
  const bool png = media == "image/png";
  if (!png && media != "image/jpeg" && media != "image/jpg") {
    return fmt::format("image.dataUrl must be a PNG or JPEG image (got '{}')", media);
  }
  // The size before stripping is kept so that the number of "=" can be worked out afterwards. An
  // "=" in the middle stays in the payload and fails the character test.
  const std::size_t padded_size = payload.size();
  while (payload.ends_with('=')) payload.remove_suffix(1);
  const std::size_t padding = padded_size - payload.size();
  if (!std::all_of(payload.begin(), payload.end(), is_base64_char)) {
    return std::string("image.dataUrl contains characters that are not base64");
  }
  // floor(3 L / 4) without overflow for any length.
  const std::size_t decoded_size = payload.size() / 4 * 3 + (payload.size() % 4) * 3 / 4;
  // The size comes from the character count, without decoding: 94 characters give 23 * 3 = 69 plus
  // 2 * 3 / 4 = 1, so 70 bytes. A payload exactly at the limit passes.
  if (decoded_size > kMaxEmbeddedImageBytes) {
    return fmt::format(
        "image.dataUrl is {:.1f} MB; embedded images are limited to 2 MB (scale or compress it, or use image.path)",
        static_cast<double>(decoded_size) / kBytesPerMegabyte);
  }
  if (!base64_decodes(payload.size(), padding)) return std::string("image.dataUrl is not valid base64");
  // Only the head is decoded for the signature; the URL-safe alphabet means
  // the same ('-' as '+', '_' as '/').
  std::string head(payload.substr(0, kSignatureChars));
  std::replace(head.begin(), head.end(), '-', '+');
  std::replace(head.begin(), head.end(), '_', '/');
  // A head that fails to decode becomes an empty vector. The size tests below come first in each
  // condition, so a short or empty payload is refused as not an image instead of being indexed
  // past its end.
  const auto b = json::decode_base64(head).value_or(std::vector<std::uint8_t>{});
  const bool signature_ok = png ? b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47
                                : b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
  if (!signature_ok) return fmt::format("image.dataUrl data is not a {} image", png ? "PNG" : "JPEG");
  return std::nullopt;
}

bool finite2(const std::array<double, 2>& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

}  // namespace

// The empty id is refused, so blank ids must be filled in before this check. validate_reference
// searches the message for the words "feature id", so they must stay in it.
std::optional<std::string> check_user_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxUserIdLength || !std::all_of(id.begin(), id.end(), is_id_char)) {
    return fmt::format("invalid feature id '{}' (use 1-64 letters, digits, '_' or '-')", id);
  }
  return std::nullopt;
}

// Goes one past the largest number in use and does not reuse gaps: with prefix "f", the ids f2 and
// f10 give f11. Ids with another prefix or with anything but digits after it are passed over, and
// when none counts the result is number 1.
std::string next_numbered_id(std::string_view prefix, std::span<const std::string_view> ids) {
  std::optional<std::uint64_t> largest;
  for (std::string_view id : ids) {
    if (!id.starts_with(prefix)) continue;
    std::string_view digits = id.substr(prefix.size());
    // std::from_chars does not accept a leading plus sign, so it is removed first and "f+7" counts
    // as 7.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;  // does not fit in 64 bits
    if (!largest || n > *largest) largest = n;
  }
  // The successor of the largest 64-bit number wraps to 0 rather than
  // overflowing; such an id only comes from a crafted file.
  const std::uint64_t next = largest ? *largest + 1 : 1;
  return fmt::format("{}{}", prefix, next);
}

// Returns nothing for a type outside the table and leaves the fallback to the caller.
std::optional<std::string_view> feature_kind_label(std::string_view type) {
  for (const auto& k : kKindLabels) {
    if (k.type == type) return k.label;
  }
  return std::nullopt;
}

// Feeds the whole list to a new namer for a single name. To name many features, keep one
// FeatureNamer and add to it, which avoids walking the list each time.
std::string default_feature_name(std::span<const FeatureNaming> features, std::string_view type) {
  FeatureNamer namer;
  for (const auto& f : features) namer.add(f.type, f.name);
  return namer.name_for(type);
}

// Unnamed features are counted too, so they push the next number up. The names of all kinds share
// one set: an extrusion called "Box 1" keeps that name from a box.
void FeatureNamer::add(std::string_view type, std::optional<std::string_view> name) {
  auto kind = kinds_.find(type);
  if (kind == kinds_.end()) kind = kinds_.emplace(std::string(type), KindState{}).first;
  ++kind->second.count;
  if (name) names_.emplace(*name);
}

// Proposes a name without recording it. The caller has to pass the chosen name to add, otherwise
// the next call for this type returns the same one. A type without a label is used as its own
// label.
std::string FeatureNamer::name_for(std::string_view type) {
  const std::string_view label = feature_kind_label(type).value_or(type);
  auto kind = kinds_.find(type);
  if (kind == kinds_.end()) kind = kinds_.emplace(std::string(type), KindState{}).first;
  KindState& state = kind->second;
  // Names are only ever added and the start (count + 1) only grows, so every
  // k from an earlier start up to where that search ended is still taken.
  std::size_t k = std::max(state.count + 1, state.searched_to);
  // With one extrusion fed in, named "Extrude 2", the count is 1 and the search starts at 2; that
  // name is taken, so the result is "Extrude 3".
  std::string name = fmt::format("{} {}", label, k);
  while (names_.contains(name)) name = fmt::format("{} {}", label, ++k);
  // This number is still free at this point, so a later search tests it again rather than starting
  // after it.
  state.searched_to = k;
  return name;
}

// Works on the text alone and does not touch the file system. Empty and "." segments are skipped,
// so "/a/b/./" gives "b"; a path whose last real segment is ".." gives nothing. The result points
// into the caller's text and must not outlive it.
std::optional<std::string_view> path_last_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  // The bound includes the end of the text, so a path with a trailing slash yields one last empty
  // segment, which is skipped; the missing slash then ends the loop.
  while (pos <= path.size()) {
    const auto slash = path.find('/', pos);
    const std::string_view part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// n is the one-based position in the list. It is used when there is no path or the path has no
// last name.
std::string default_reference_name(const Reference& reference, std::size_t n) {
  if (reference.image.path) {
    if (const auto name = path_last_name(*reference.image.path)) return stem_of(*name);
  }
  return fmt::format("Reference {}", n);
}

std::optional<std::string> validate_reference(const Reference& r) {
  if (auto problem = check_user_id(r.id)) {
    std::string message = *problem;
    // Rewords the shared id message for references. The number 10 is the length of "feature id",
    // and the new words do not contain the searched ones, so the loop ends.
    for (std::size_t pos; (pos = message.find("feature id")) != std::string::npos;) {
      message.replace(pos, 10, "reference id");
    }
    return message;
  }
  const std::string label = fmt::format("reference '{}'", r.id);
  const auto fail = [&](std::string_view what) { return fmt::format("{}: {}", label, what); };
  // Equal answers mean both sources or neither. Past this line exactly one is set, which the
  // branch for dataUrl relies on when it dereferences without a test.
  if (r.image.path.has_value() == r.image.data_url.has_value()) {
    return fail("image needs exactly one of path (absolute PNG/JPEG file) or dataUrl");
  }
  if (r.image.path) {
    // The file is not opened here: the path is judged by its leading slash and its extension, in
    // either case. A name without an extension leaves an empty text, which matches none of the
    // three.
    const std::string_view path = trim_unicode(*r.image.path);
    if (!path.starts_with('/')) return fail("image.path must be an absolute file path");
    const auto name = path_last_name(path);
    const auto ext = name ? extension_of(*name) : std::nullopt;
    const std::string lower = ext ? ascii_lower(*ext) : std::string();
    if (lower != "png" && lower != "jpg" && lower != "jpeg") {
      return fail("image.path must be a .png, .jpg or .jpeg file");
    }
  } else if (auto problem = check_data_url(*r.image.data_url)) {
    return fail(*problem);
  }
  if (auto problem = check_plane_spec(r.plane)) return fmt::format("{}: plane: {}", label, *problem);
  if (!finite2(r.placement.origin) || !std::isfinite(r.placement.rotation)) {
    return fail("placement values must be finite numbers");
  }
  if (!(std::isfinite(r.placement.width) && r.placement.width > 0.0)) {
    return fail("placement.width must be a positive number (mm)");
  }
  // NaN fails both comparisons and infinities lie outside the range, so no separate finite test is
  // needed.
  if (!(r.opacity >= 0.0 && r.opacity <= 1.0)) return fail("opacity must be between 0 and 1");
  if (r.calibration) {
    const Calibration& c = *r.calibration;
    if (!finite2(c.p1) || !finite2(c.p2)) return fail("calibration points must be finite numbers");
    if (!(std::isfinite(c.distance) && c.distance > 0.0)) {
      return fail("calibration.distance must be a positive number (mm)");
    }
    // Compares the distance between the points, so a pair that differs by rounding noise is
    // refused like an identical one. The points (0,0) and (1,0) are 1 apart and pass.
    if (!(std::hypot(c.p2[0] - c.p1[0], c.p2[1] - c.p1[1]) > kMinCalibrationSpan)) {
      return fail("calibration points p1 and p2 must differ");
    }
  }
  return std::nullopt;
}

// Edits the list in place and stops at the first problem, so the values filled in up to then
// remain when a message is returned.
std::optional<std::string> fill_and_validate_references(std::vector<Reference>& references) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < references.size(); ++i) {
    Reference& r = references[i];
    // The id comes first because validate_reference refuses an empty one. The whole list is passed
    // along, including ids filled in earlier in this loop and those still to come.
    if (r.id.empty()) r.id = next_reference_id(references);
    // A name of white space counts as blank.
    if (trim_unicode(r.name).empty()) r.name = default_reference_name(r, i + 1);
    // Of two equal ids, the later one is reported, before its other members are checked.
    if (!seen.insert(r.id).second) return fmt::format("duplicate reference id '{}'", r.id);
    if (auto problem = validate_reference(r)) return problem;
  }
  return std::nullopt;
}

}  // namespace lv::part
