#pragma once
// The small records a regeneration yields besides its bodies: one CachedHole
// per hole cut, one CachedThread per thread, one CachedBody summary per body.
// They travel from the regeneration outcome into the geometry cache header
// (members "holes", "threads", "bodies") and into the part state snapshot.
//
// Writers emit the members in declaration order. The cache writes every
// member (null for an absent value or a number that is not finite); the
// snapshot leaves absent members out and writes threads without `through`
// and `wall`. Readers take an object (members in any order, unknown ones
// skipped, null read as absent for optional members) or a positional array
// of every field in declaration order; the words of kind, standard and fit
// and the ranges of numbers are taken as stored.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

struct CachedHole {
  std::string feature;
  std::string body;
  std::string kind;  // "simple", "clearance", "tapped", "counterbore", "countersink", "counterdrill"
  std::optional<std::string> standard;  // "iso" or "ansi"
  std::optional<std::string> size;
  std::optional<std::string> fit;  // "close", "normal", "loose"
  core::Point3 origin{};
  core::Vector3 axis{};
  double diameter = 0.0;
  std::optional<double> depth;
  bool through = false;
  std::optional<double> drill_point;
  std::optional<std::array<double, 2>> counterbore;   // diameter, depth
  std::optional<std::array<double, 2>> countersink;   // diameter, angle
  std::optional<std::array<double, 3>> counterdrill;  // diameter, depth, angle
  std::optional<std::string> thread;
  std::vector<std::string> callout;
  bool wizard = false;

  friend bool operator==(const CachedHole&, const CachedHole&) = default;
};

struct CachedThread {
  std::string feature;
  std::string body;
  bool internal = false;
  std::string standard;
  std::string designation;
  std::string thread_class;  // member "class"
  double major = 0.0;
  double minor = 0.0;
  double pitch = 0.0;
  core::Point3 origin{};
  core::Vector3 axis{};
  double length = 0.0;
  bool modeled = false;
  bool left_hand = false;
  bool through = false;
  double wall = 0.0;

  friend bool operator==(const CachedThread&, const CachedThread&) = default;
};

struct CachedBody {
  std::string id;
  std::string name;
  std::optional<std::array<core::Point3, 2>> bbox;  // minimum corner, maximum corner
  std::uint64_t face_count = 0;
  std::uint64_t edge_count = 0;
  std::uint64_t triangle_count = 0;
  std::optional<double> volume;
  std::optional<std::string> warning;

  friend bool operator==(const CachedBody&, const CachedBody&) = default;
};

// How a writer shows an absent optional member.
enum class AbsentMember { WriteNull, LeaveOut };

void write_cached_hole(json::JsonWriter& w, const CachedHole& hole, AbsentMember absent);
// with_through_and_wall false gives the snapshot's form.
void write_cached_thread(json::JsonWriter& w, const CachedThread& thread, bool with_through_and_wall = true);
void write_cached_body(json::JsonWriter& w, const CachedBody& body, AbsentMember absent);

std::expected<CachedHole, json::JsonError> read_cached_hole(json::TextReader& r);
std::expected<CachedThread, json::JsonError> read_cached_thread(json::TextReader& r);
std::expected<CachedBody, json::JsonError> read_cached_body(json::TextReader& r);

// A JSON array of records at the reader's position; the first error refuses
// the whole list.
std::expected<std::vector<CachedHole>, json::JsonError> read_cached_holes(json::TextReader& r);
std::expected<std::vector<CachedThread>, json::JsonError> read_cached_threads(json::TextReader& r);
std::expected<std::vector<CachedBody>, json::JsonError> read_cached_bodies(json::TextReader& r);

}  // namespace lv::part
