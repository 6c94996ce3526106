// The record lists of a geometry cache header (reports, holes, threads,
// bodies) are read from a file that anything may have written: any bytes
// must give the lists or an error, never a crash or an allocation beyond the
// input's size. Lists that read must write and read back to the same
// records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/report_records.hpp"
#include "kernel/json/record.hpp"

namespace {

using namespace lv::part;

template <class T, class Read, class Write>
void check_list(std::string_view text, Read read, Write write) {
  lv::json::TextReader r(text);
  const auto list = read(r);
  if (!list) return;
  std::string out;
  lv::json::JsonWriter w(out);
  w.begin_array();
  for (const T& record : *list) write(w, record);
  w.end_array();
  lv::json::TextReader again(out);
  const auto back = read(again);
  // NaN never reads from text, so equality holds for everything that read.
  if (!back || *back != *list) std::abort();
}

// A list of one report record kind, read element by element.
template <class T, class ReadOne>
std::expected<std::vector<T>, lv::json::JsonError> read_reports(lv::json::TextReader& r, ReadOne read_one) {
  std::vector<T> out;
  auto done = lv::json::read_text_sequence(r, [&](std::size_t) -> std::expected<void, lv::json::JsonError> {
    auto one = read_one(r);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

template <class T, class ReadOne, class Write>
void check_reports(std::string_view text, ReadOne read_one, Write write) {
  check_list<T>(text, [&](lv::json::TextReader& r) { return read_reports<T>(r, read_one); }, write);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_list<CachedHole>(text, read_cached_holes,
                         [](lv::json::JsonWriter& w, const CachedHole& h) { write_cached_hole(w, h, AbsentMember::WriteNull); });
  check_list<CachedThread>(text, read_cached_threads,
                           [](lv::json::JsonWriter& w, const CachedThread& t) { write_cached_thread(w, t); });
  check_list<CachedBody>(text, read_cached_bodies,
                         [](lv::json::JsonWriter& w, const CachedBody& b) { write_cached_body(w, b, AbsentMember::WriteNull); });
  check_reports<FeatureReport>(text, read_feature_report, write_feature_report);
  check_reports<SketchReport>(text, read_sketch_report, write_sketch_report);
  check_reports<PlaneReport>(text, read_plane_report, write_plane_report);
  check_reports<ReferenceReport>(text, read_reference_report, write_reference_report);
  return 0;
}
