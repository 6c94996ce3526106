// The source lv_lib_pch is compiled from: it only carries the precompiled
// header the libraries share.
