/*
 * Turns the visible labels of a widget tree into rows of text by their position, not by the order
 * they were created in. shownTexts() flattens those rows, and containsRun() can then search the
 * flat list. Positions come from the current geometry, so the layout must have been applied before
 * the call.
 */
#include "support/ShownTexts.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace parvel::test {

QList<QStringList> shownTextRows(const QWidget *root)
{
    struct Placed {
        QRect rect;
        QString text;
    };
    std::vector<Placed> placed;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // Visibility is judged relative to `root`, so this works even when `root` itself was never
        // shown.
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        placed.push_back({ QRect(label->mapTo(root, QPoint(0, 0)), label->size()), label->text() });
    }
    std::ranges::sort(placed, [](const Placed &a, const Placed &b) {
        return a.rect.top() < b.rect.top();
    });
    QList<QStringList> rows;
    std::vector<Placed> row;
    const auto flush = [&] {
        std::ranges::sort(row, [](const Placed &a, const Placed &b) { return a.rect.x() < b.rect.x(); });
        QStringList texts;
        for (const Placed &item : row)
            texts << item.text;
        if (!texts.isEmpty())
            rows << texts;
        row.clear();
    };
    for (const Placed &item : placed) {
        // Measured from the row's first label, so small steps can't chain: tops 10, 13 and 14 give
        // one row of 10 and 13, then a new one at 14.
        if (!row.empty() && item.rect.top() - row.front().rect.top() > 3)
            flush();
        row.push_back(item);
    }
    // The last row has no following label to close it.
    flush();
    return rows;
}

QStringList shownTexts(const QWidget *root)
{
    QStringList texts;
    for (const QStringList &row : shownTextRows(root))
        texts << row;
    return texts;
}

bool containsRun(const QStringList &texts, const QStringList &run)
{
    if (run.isEmpty())
        return true;
    for (qsizetype start = 0; start + run.size() <= texts.size(); ++start) {
        if (std::equal(run.begin(), run.end(), texts.begin() + start))
            return true;
    }
    return false;
}

} // namespace parvel::test
