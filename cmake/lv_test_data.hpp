#pragma once
// Where a module's test data lives, without baking an absolute path into the
// compile line (that would defeat ccache for clones in other folders): the
// build writes the folder into lv_test_data_dir.txt beside each test program.
// Every test source gets this header; the lookup itself lives in
// lv_test_data.cpp so that no test pays for <fstream> it does not use.

#include <string>

std::string lv_test_data_dir();
