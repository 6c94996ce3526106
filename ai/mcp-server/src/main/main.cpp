/*
 * Passes the arguments after the program name to run_program and returns its status.
 */
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/main/entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return lv::mcp::run_program(args);
}
