#pragma once

#include "views/workspace/pages/PageTone.h"
#include "workspace/ComparisonExample.h"

#include <QString>
#include <optional>

namespace parvel {

class WorkspaceStore;

// Which paging buttons of a shown example can be pressed.
struct ExamplePaging {
    bool previousEnabled = false;
    bool nextEnabled = false;

    friend bool operator==(const ExamplePaging &, const ExamplePaging &) = default;
};

// Previous needs an earlier example, Next a later one; both need an idle workspace.
ExamplePaging examplePaging(qint64 offset, qint64 total, bool idle);

// "Matches expected" / "Differs from expected" under an answer pane's title.
struct AnswerMark {
    QString symbol;
    QString text;
    PageTone tone = PageTone::muted;

    friend bool operator==(const AnswerMark &, const AnswerMark &) = default;
};

// Nothing for panes without a match value (the expected and the original answers).
std::optional<AnswerMark> answerMark(std::optional<bool> matches);
// The answer as shown: verbatim, or "(Empty response)" for an empty one.
QString answerText(const ExampleAnswer &answer);

struct ComparisonExamplesPresentation {
    // Without a page: the review button row, and a spinner with "Hide" while loading.
    bool reviewEnabled = false;
    bool showsLoading = false;
    QString explanation;
    // With a page: the header, the paging and the answers.
    std::optional<ComparisonExample> page;
    QString header;
    ExamplePaging paging;
    std::optional<QString> error;

    static ComparisonExamplesPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
