#pragma once
// Test helper: the member names of a JSON object's text, in the order they
// are written (top level only). Parsed values keep their members sorted, so
// tests of a writer's member order read the text itself.

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> lv_json_member_names(std::string_view text);
