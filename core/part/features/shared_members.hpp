#pragma once
// The shared member types that feature records hold (expressions, points,
// id lists, word sets, face and edge selectors, plane specifications), with
// their readers and writers. They belong to the part values module; this
// header gathers them for the feature records.

#include "core/part/values/expr.hpp"
#include "core/part/values/expr_json.hpp"
#include "core/part/values/plane.hpp"
#include "core/part/values/selectors.hpp"
