#include "script/subsystem.h"

#include <array>

namespace kvr {

namespace {

#define TORVAN_NAME(name) #name,
constexpr std::array<std::string_view, stage_count> stage_names{TORVAN_START_STAGES(TORVAN_NAME)};
constexpr std::array<std::string_view, phase_count> phase_names{TORVAN_PHASES(TORVAN_NAME)};
#undef TORVAN_NAME

}  // namespace

std::string_view name_of(Stage stage) { return stage_names[static_cast<std::size_t>(stage)]; }
std::string_view name_of(Phase phase) { return phase_names[static_cast<std::size_t>(phase)]; }

}  // namespace kvr
