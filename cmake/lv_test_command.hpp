#pragma once
// Runs a shell command for a test that reads our files back with an
// independent program (poppler, rsvg-convert, xmllint, ezdxf): its exit
// status as pclose gives it and everything it printed, both streams.

#include <cstdio>
#include <string>

namespace lv::test_support {

struct CommandRun {
  int status = -1;
  std::string out;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

}  // namespace lv::test_support
