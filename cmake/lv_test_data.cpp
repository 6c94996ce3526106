/*
 * The folder is looked up once per process, from the running program's own location rather than
 * the working directory; an unreadable link or an empty line falls back to the relative
 * tests/data.
 */
#include "lv_test_data.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

std::string lv_test_data_dir() {
  static const std::string dir = [] {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return std::string("tests/data");
    std::string path(exe, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    std::ifstream in(path + "lv_test_data_dir.txt");
    std::string line;
    std::getline(in, line);
    return line.empty() ? std::string("tests/data") : line;
  }();
  return dir;
}
