#pragma once

#include <QString>
#include <QTextDocument>

namespace parvel::test {

// The text a tooltip shows: Qt renders markup-like tooltips as rich text.
inline QString shownToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

} // namespace parvel::test
