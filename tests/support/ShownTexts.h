#pragma once

#include <QList>
#include <QStringList>

class QWidget;

namespace parvel::test {

// The texts of the labels shown inside `root`, in reading order as laid out: row by row from
// the top (labels whose tops lie within a few pixels share a row), each row from
// the leading edge. Empty labels (icons) are left out.
QList<QStringList> shownTextRows(const QWidget *root);
QStringList shownTexts(const QWidget *root);

// True when `run` stands in `texts` as consecutive entries.
bool containsRun(const QStringList &texts, const QStringList &run);

} // namespace parvel::test
