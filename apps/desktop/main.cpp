/*
 * Starts the program with empty hooks; run_app's result becomes the exit status.
 */
#include "apps/desktop/desktop_app.hpp"

int main(int argc, char** argv) { return lv::desktop::run_app(argc, argv); }
