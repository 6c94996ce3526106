// The leak checker's suppressions for this test program (read only in a
// build with AddressSanitizer; elsewhere nothing calls it).
//
// The 3MF tests read their packages back with lib3mf, whose zip reading
// (libzip, which nothing of ours uses) keeps a few small blocks of every
// package it opens after the model is released. Those are the outside
// reader's own leaks, suppressed by its libraries' names; a leak with a frame
// of ours and none of theirs is still reported.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\nleak:lib3MF.so\n"; }
