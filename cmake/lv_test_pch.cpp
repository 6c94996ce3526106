// The source lv_test_pch is compiled from: it only carries the precompiled
// header the test programs share.
