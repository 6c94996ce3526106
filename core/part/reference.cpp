/*
 * Converts reference images between JSON and the Reference type. Reading goes from the list to one
 * reference and on to its nested records, each checked against a spec that names its members, and
 * the first layer to fail hands its error up as the unexpected result. Writing exists twice, once
 * into a streaming writer and once as a JsonValue tree. Both leave out the same defaults that the
 * reader fills in, so a change to a member or a default has to be made in the reader and in both
 * writers.
 */
#include "core/part/reference.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/part/record_helpers.hpp"
#include "core/part/values/plane.hpp"
#include "kernel/json/record.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::JsonValue;
using Point2 = std::array<double, 2>;

// The order must follow the values of ReferenceMode: read_mode casts a word's index to the enum,
// and both writers index this array with the enum. Swapping the words would silently swap the
// modes.
constexpr std::array<std::string_view, 2> kModeWords{"behind", "depth"};
// Shared by the reader and both writers. A left-out opacity is read back as this value, so
// changing it also changes the meaning of documents already written without one.
constexpr double kDefaultOpacity = 1.0;

// The part document's own records refuse spare array elements with "fewer
// elements in array".
const json::RecordSpec kReferenceSpec{.name = "Reference",
                                      .members = {{"id"},
                                                  {"name"},
                                                  {"image"},
                                                  {"plane"},
                                                  {"placement"},
                                                  {"opacity"},
                                                  {"visible"},
                                                  {"mode"},
                                                  {"calibration"}},
                                      .too_long = json::TooLongArray::FewerElementsInArray};
const json::RecordSpec kImageSpec{.name = "ReferenceImage",
                                  .members = {{"path"}, {"dataUrl"}},
                                  .too_long = json::TooLongArray::FewerElementsInArray};
const json::RecordSpec kPlacementSpec{.name = "Placement",
                                      .members = {{"origin"}, {"width"}, {"rotation"}},
                                      .too_long = json::TooLongArray::FewerElementsInArray};
const json::RecordSpec kCalibrationSpec{.name = "Calibration",
                                        .members = {{"p1"}, {"p2"}, {"distance"}},
                                        .too_long = json::TooLongArray::FewerElementsInArray};

// Gives the generic reader a plain name that can be handed to field_with and optional_not_null.
std::expected<Point2, JsonError> read_point2(const JsonValue& v) { return json::JsonRead<Point2>::read(v); }

std::expected<ReferenceImage, JsonError> read_image(const JsonValue& v) {
  json::RecordReader r(v, kImageSpec);
  // Neither member is required and null counts as absent, so an empty object reads as an image
  // with both unset. Whether one of them must be there is not decided here.
  ReferenceImage image{.path = r.optional<std::string>("path"), .data_url = r.optional<std::string>("dataUrl")};
  return r.finish(std::move(image));
}

// Only the width must be given. A missing origin becomes (0, 0) and a missing rotation 0.
std::expected<Placement, JsonError> read_placement(const JsonValue& v) {
  json::RecordReader r(v, kPlacementSpec);
  Placement p;
  // An explicit null is reported as a type error, yet the fallback is still returned and reading
  // goes on with the next member. The outcome is settled by finish, so p must not be used before
  // that call.
  p.origin = detail::optional_not_null<Point2>(r, v, kPlacementSpec, "origin", "an array of length 2", {0.0, 0.0},
                                               read_point2);
  p.width = r.field<double>("width");
  p.rotation = detail::optional_not_null<double>(r, v, kPlacementSpec, "rotation", "f64", 0.0, json::read_f64);
  return r.finish(std::move(p));
}

std::expected<Calibration, JsonError> read_calibration(const JsonValue& v) {
  json::RecordReader r(v, kCalibrationSpec);
  // Braced initialisers are evaluated from left to right, so the members are read in the order of
  // the spec. All three are required once a calibration is present.
  Calibration c{.p1 = r.field_with<Point2>("p1", read_point2),
                .p2 = r.field_with<Point2>("p2", read_point2),
                .distance = r.field<double>("distance")};
  return r.finish(std::move(c));
}

// An unknown word or a value of the wrong type is passed on as the error of read_word; the cast is
// reached only with a valid index into kModeWords.
std::expected<ReferenceMode, JsonError> read_mode(const JsonValue& v) {
  auto index = json::read_word(v, kModeWords);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<ReferenceMode>(*index);
}

void write_point2(json::JsonWriter& w, const Point2& p) { w.begin_array().float_number(p[0]).float_number(p[1]).end_array(); }

// The tree counterpart of write_point2: the same two elements in the same order, x before y being
// fixed by the array.
JsonValue point2_value(const Point2& p) { return json::JsonArray{json::plain_number(p[0]), json::plain_number(p[1])}; }

// Deliberately `!=` and not `<`/`>`: a NaN differs from every default and
// is therefore written (as null), so that it is never silently dropped.
bool differs(double value, double fallback) { return !(value == fallback); }

}  // namespace

std::expected<Reference, JsonError> read_reference(const JsonValue& v) {
  json::RecordReader r(v, kReferenceSpec);
  Reference ref;
  ref.id = r.field<std::string>("id");
  // A missing name reads as the empty string, which the writers then write out, since they do not
  // treat it as a default to drop.
  ref.name = detail::optional_not_null<std::string>(r, v, kReferenceSpec, "name", "a string", {}, json::read_string);
  ref.image = r.field_with<ReferenceImage>("image", read_image);
  // The plane has its own reader outside this file, so the rule for spare array elements used by
  // the specs above has to be passed in explicitly.
  ref.plane = r.field_with<Plane>("plane", [](const JsonValue& m) {
    return read_plane(m, json::TooLongArray::FewerElementsInArray);
  });
  ref.placement = r.field_with<Placement>("placement", read_placement);
  ref.opacity =
      detail::optional_not_null<double>(r, v, kReferenceSpec, "opacity", "f64", kDefaultOpacity, json::read_f64);
  ref.visible = detail::optional_not_null<bool>(r, v, kReferenceSpec, "visible", "a boolean", true, json::read_bool);
  ref.mode = detail::optional_not_null<ReferenceMode>(r, v, kReferenceSpec, "mode", "string or map",
                                                      ReferenceMode::Behind, read_mode);
  // Unlike the optional members before it, calibration accepts null and takes it as absent: it has
  // no default value that a null could be confused with.
  ref.calibration = r.optional_with<Calibration>("calibration", read_calibration);
  return r.finish(std::move(ref));
}

std::expected<std::vector<Reference>, JsonError> read_reference_list(const JsonValue& v) {
  return json::read_sequence<Reference>(v, read_reference);
}

// The order of the calls is the order of the members in the text. It matches reference_to_value,
// which has to be kept in step.
void write_reference(json::JsonWriter& w, const Reference& r) {
  w.begin_object();
  w.member("id", std::string_view(r.id));
  w.member("name", std::string_view(r.name));
  w.key("image").begin_object();
  // The image object is opened and closed whatever it holds, so an image with neither member is
  // written as an empty object and the required key is still there.
  if (r.image.path) w.member("path", std::string_view(*r.image.path));
  if (r.image.data_url) w.member("dataUrl", std::string_view(*r.image.data_url));
  w.end_object();
  write_plane(w.key("plane"), r.plane);
  w.key("placement").begin_object();
  write_point2(w.key("origin"), r.placement.origin);
  w.key("width").float_number(r.placement.width);
  // Negative zero compares equal to 0.0, so it is left out as well and reads back as plain zero.
  if (differs(r.placement.rotation, 0.0)) w.key("rotation").float_number(r.placement.rotation);
  w.end_object();
  if (differs(r.opacity, kDefaultOpacity)) w.key("opacity").float_number(r.opacity);
  if (!r.visible) w.member("visible", false);
  // With at, a mode outside the two known values throws std::out_of_range instead of reading past
  // the words.
  if (r.mode != ReferenceMode::Behind) w.member("mode", kModeWords.at(static_cast<std::size_t>(r.mode)));
  if (r.calibration) {
    w.key("calibration").begin_object();
    write_point2(w.key("p1"), r.calibration->p1);
    write_point2(w.key("p2"), r.calibration->p2);
    w.key("distance").float_number(r.calibration->distance);
    w.end_object();
  }
  w.end_object();
}

// Builds the same members under the same conditions as write_reference, but as a tree. Nested
// objects are filled first and then moved into the parent, so nothing may be added to them after
// their insert.
JsonValue reference_to_value(const Reference& r) {
  json::JsonObject o;
  o.insert("id", r.id);
  o.insert("name", r.name);
  json::JsonObject image;
  if (r.image.path) image.insert("path", *r.image.path);
  if (r.image.data_url) image.insert("dataUrl", *r.image.data_url);
  o.insert("image", std::move(image));
  o.insert("plane", plane_to_value(r.plane));
  json::JsonObject placement;
  placement.insert("origin", point2_value(r.placement.origin));
  placement.insert("width", json::plain_number(r.placement.width));
  if (differs(r.placement.rotation, 0.0)) placement.insert("rotation", json::plain_number(r.placement.rotation));
  o.insert("placement", std::move(placement));
  if (differs(r.opacity, kDefaultOpacity)) o.insert("opacity", json::plain_number(r.opacity));
  if (!r.visible) o.insert("visible", false);
  if (r.mode != ReferenceMode::Behind) o.insert("mode", kModeWords.at(static_cast<std::size_t>(r.mode)));
  // An absent calibration leaves the key out altogether instead of inserting null; the reader
  // takes both as unset.
  if (r.calibration) {
    json::JsonObject c;
    c.insert("p1", point2_value(r.calibration->p1));
    c.insert("p2", point2_value(r.calibration->p2));
    c.insert("distance", json::plain_number(r.calibration->distance));
    o.insert("calibration", std::move(c));
  }
  return o;
}

}  // namespace lv::part
