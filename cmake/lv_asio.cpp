// The compiled part of standalone Asio (ASIO_SEPARATE_COMPILATION), once for
// every program that uses it (lv_use_asio).
#include <asio/impl/src.hpp>
