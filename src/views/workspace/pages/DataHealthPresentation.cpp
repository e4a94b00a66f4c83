/*
 * Turns the workspace store's state into plain values that the data health page can show without
 * further logic. The page-level builder copies the folder path, the button states and the hint,
 * and calls the figures builder only when dataset evidence is recorded. Both builders only read
 * their input and return a new value.
 */
#include "views/workspace/pages/DataHealthPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/OperationProgressMapper.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

DatasetHealthFigures DatasetHealthFigures::of(const DatasetEvidenceSummary &evidence)
{
    qint64 records = 0;
    qint64 duplicates = 0;
    DatasetHealthFigures result;
    for (const DatasetSplitSummary &split : evidence.splits) {
        records += split.records;
        duplicates += split.duplicates;
        result.splits.push_back(DatasetSplitLine { capitalizedWords(split.name),
            PageFormats::plainNumber(split.records) % u" records · "_s
                % PageFormats::plainNumber(split.duplicates) % u" duplicates"_s });
    }
    // Both totals are sums over the splits: splits of 1000, 100 and 100 records give 1200 before
    // formatting. Evidence without splits gives zero totals and no split lines.
    result.records = PageFormats::wholeNumber(records);
    result.duplicates = PageFormats::wholeNumber(duplicates);
    // Unlike the two totals, this is a single figure of the whole evidence and is not summed over
    // the splits.
    result.splitOverlap = PageFormats::wholeNumber(evidence.contaminationPairs);
    result.revision = evidence.revisionID;
    result.evidencePath = evidence.path;
    return result;
}

DataHealthPresentation DataHealthPresentation::of(const WorkspaceStore &store)
{
    const PersistedWorkspace &state = store.state();
    DataHealthPresentation result;
    result.datasetFolderPath = state.datasetFolderPath;
    result.chooseEnabled = store.execution().isIdle();
    result.inspectEnabled = store.canInspectData();
    result.inspectHint = store.readiness(WorkspaceSection::dataHealth).message;
    if (state.datasetEvidence)
        result.health = DatasetHealthFigures::of(*state.datasetEvidence);
    return result;
}

} // namespace parvel
