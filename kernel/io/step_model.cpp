/*
 * Defines the model's special members as defaults; a move copies the plain counters.
 */
#include "kernel/io/step_model.hpp"

namespace lv::io {

StepModel::StepModel() = default;
StepModel::StepModel(StepModel&&) noexcept = default;
StepModel& StepModel::operator=(StepModel&&) noexcept = default;
StepModel::~StepModel() = default;

}  // namespace lv::io
