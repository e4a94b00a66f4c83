/*
 * Turns what the store knows about the example review into plain values for display. The static
 * `of` reads the store in one go and fills the whole result, calling `examplePaging` only when a
 * page exists. `answerMark` and `answerText` are applied later, per answer pane, and touch no
 * store.
 */
#include "views/workspace/pages/ComparisonExamplesPresentation.h"

#include "views/workspace/pages/PageFormats.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

ExamplePaging examplePaging(qint64 offset, qint64 total, bool idle)
{
    // Offsets start at zero: of 3 examples the last is offset 2, where 2 + 1 < 3 fails and Next
    // goes off.
    return ExamplePaging {
        .previousEnabled = offset > 0 && idle,
        .nextEnabled = offset + 1 < total && idle,
    };
}

std::optional<AnswerMark> answerMark(std::optional<bool> matches)
{
    if (!matches)
        return std::nullopt;
    if (*matches)
        return AnswerMark { u"checkmark.circle"_s, u"Matches expected"_s, PageTone::success };
    return AnswerMark { u"minus.circle"_s, u"Differs from expected"_s, PageTone::muted };
}

QString answerText(const ExampleAnswer &answer)
{
    return answer.text.isEmpty() ? u"(Empty response)"_s : answer.text;
}

ComparisonExamplesPresentation ComparisonExamplesPresentation::of(const WorkspaceStore &store)
{
    const bool idle = store.execution().isIdle();
    const bool canReview = store.canReviewExamples();
    ComparisonExamplesPresentation result;
    result.showsLoading = store.isLoadingComparisonExample();
    // A pending load also blocks review, so the button can't ask for a second example meanwhile.
    result.reviewEnabled = canReview && idle && !result.showsLoading;
    result.explanation = canReview
        ? u"Read existing results locally. No generation or training runs; visible answers are "
          u"cleared when you leave this section."_s
        : u"Complete comparison using this project's baseline and candidate prediction files to "
          u"review individual answers. Imported evaluation summaries alone do not contain "
          u"expected answers."_s;
    result.page = store.comparisonExample();
    // Without a page the header stays empty and both paging flags keep their false defaults.
    if (result.page) {
        result.header = u"Example "_s % PageFormats::plainNumber(result.page->offset + 1)
            % u" of "_s % PageFormats::plainNumber(result.page->total);
        result.paging = examplePaging(result.page->offset, result.page->total, idle);
    }
    result.error = store.comparisonExampleError();
    return result;
}

} // namespace parvel
