// Writes any compressed solid the body text can describe as a STEP file:
// bytes before the first zero byte are the file name, the rest a bare
// compressed-solid object read without the extraction's checks, so indices,
// knot vectors and geometry may be anything. The writer must answer with a
// file or a failure, never crash; internal faults are the guard's to report.
// A written file defines its ids #1, #2, ... in order, defines every id it
// refers to, and holds no number that is not finite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/core/fault.hpp"
#include "kernel/io/step_writer_data.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/topology/body_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view name = "fuzz";
  if (const auto zero = input.find('\0'); zero != std::string_view::npos) {
    name = input.substr(0, zero);
    input.remove_prefix(zero + 1);
  }
  lv::json::TextReader reader(input);
  auto solid = lv::topology::compressed_solid_from_json(reader);
  if (!solid) return 0;
  std::expected<std::string, std::string> text = std::unexpected(std::string());
  try {
    for (auto& shell : solid->boundaries) lv::io::prepare_step_shell(shell);
    std::vector<lv::io::StepShape> shapes{std::move(*solid)};
    auto numbered = lv::io::number_step_shapes(std::move(shapes));
    if (!numbered) return 0;
    const lv::io::StepHeader header{std::string(name), "2024-01-01 00:00:00", {}, {}, "Lumovessa", "", "AUTOMOTIVE_DESIGN"};
    text = lv::io::write_step_file(header, *numbered);
  } catch (const lv::core::KernelFault&) {
    return 0;
  }
  if (!text) return 0;
  const auto data_start = text->find("\nDATA;\n");
  if (data_start == std::string::npos) std::abort();
  const auto scan = lv::io::testing::scan_step_text(std::string_view(*text).substr(data_start));
  if (!scan.ids_consecutive_from(1) || !scan.dangling().empty() || !scan.bad_numbers.empty()) std::abort();
  return 0;
}
