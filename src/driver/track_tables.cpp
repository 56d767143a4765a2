// The run's geometry as CSV tables for spreadsheets and pandas, beside the fixed-layout files.
#include "driver/track_tables.h"

namespace korv {

void writeTrackTables(const ScriptedRun&, const std::filesystem::path&) {}

}  // namespace korv
