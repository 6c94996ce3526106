#pragma once
// STEP text fixtures for the reader tests: whole files around a DATA
// section, single parameter values parsed in place, and loaded models.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/io/step_load.hpp"
#include "kernel/io/step_parser.hpp"

namespace lv::io::test {

// A complete exchange file whose DATA section holds `data`.
inline std::string step_file(std::string_view data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('test'),'2;1');\nFILE_NAME('t','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" +
         std::string(data) + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// One parameter value as written, e.g. value("CONIC(CIRCLE(('',#5,2.5)))").
// The parsed text lives until the end of the test program.
inline Parameter value(std::string_view text) {
  static std::vector<std::unique_ptr<ExchangeStructure>> keep;
  auto parsed = parse_step_text(step_file("#1=X(" + std::string(text) + ");\n"));
  if (!parsed) {
    ADD_FAILURE() << "unparsable value " << text << ": " << to_string(parsed.error());
    return {};
  }
  keep.push_back(std::move(*parsed));
  return keep.back()->data_sections.at(0).at(0).records[0].parameter[0];
}

// The parameter list of a one-record instance, e.g. record("'',#1,#2").
inline Parameter record(std::string_view parameters) {
  static std::vector<std::unique_ptr<ExchangeStructure>> keep;
  auto parsed = parse_step_text(step_file("#1=X(" + std::string(parameters) + ");\n"));
  if (!parsed) {
    ADD_FAILURE() << "unparsable record " << parameters << ": " << to_string(parsed.error());
    return {};
  }
  keep.push_back(std::move(*parsed));
  return keep.back()->data_sections.at(0).at(0).records[0].parameter;
}

// A model loaded from a DATA section; fails the test when the file does
// not load.
inline StepModel load(std::string_view data) {
  auto model = load_step(step_file(data));
  if (!model) {
    ADD_FAILURE() << step_load_error_text(model.error());
    return {};
  }
  return std::move(*model);
}

}  // namespace lv::io::test
