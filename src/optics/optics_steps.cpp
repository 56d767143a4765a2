// The steps of the optics that have a reference form and a fast one, and the choice between them.
#include "optics/optics_steps.h"

#include <memory>

#include "optics/target_cell.h"

namespace korv {
namespace {

// Fewer cells than this per thread are put in the tree faster on one.
constexpr long long kFewestCellsPerBuilder = 8192;

}  // namespace

OpticsSteps referenceOpticsSteps() {
  OpticsSteps steps;
  steps.targetSearch = [](const std::vector<WallCell>& cells, const RunScope&) -> TargetSearch {
    return [&cells](int i, const Vec3& T) { return findTargetCellReference(cells, i, T); };
  };
  steps.writeBrightness = [](OutputFile& file, const WallPointSet&, std::vector<WallCell>& cells,
                             const std::vector<TracedCell>& traces, int lastGood, const RunScope&,
                             OpticsSummary& summary) {
    writeBrightnessRecordsReference(file, cells, traces, lastGood, summary);
  };
  steps.scope.literal = true;  // one thread
  return steps;
}

OpticsSteps fastOpticsSteps(const RunScope& scope) {
  OpticsSteps steps;
  steps.targetSearch = [](const std::vector<WallCell>& cells, const RunScope& run) -> TargetSearch {
    const int threads = run.workers(static_cast<long long>(cells.size()), kFewestCellsPerBuilder);
    auto tree = std::make_shared<const TargetTree>(buildTargetTree(cells, threads));
    return [&cells, tree](int i, const Vec3& T) { return findTargetCell(cells, *tree, i, T); };
  };
  steps.writeBrightness = writeBrightnessRecords;
  steps.scope = scope;
  return steps;
}

OpticsSteps opticsSteps(const RunScope& scope) {
  if (scope.literal) {
    OpticsSteps steps = referenceOpticsSteps();
    steps.scope = scope;
    return steps;
  }
  return fastOpticsSteps(scope);
}

}  // namespace korv
