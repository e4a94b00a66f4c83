#include "design/ParvelSectionLabel.h"

#include "design/ParvelDesign.h"

namespace parvel {

ParvelSectionLabel::ParvelSectionLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("parvel-section-label"));
    setTextFormat(Qt::PlainText);
    QFont f = ParvelDesign::instrumentLabel();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    f.setCapitalization(QFont::AllUppercase);
    setFont(f);
    ParvelDesign::setForeground(this, ParvelDesign::canvasMuted());
    setSectionText(text);
}

void ParvelSectionLabel::setSectionText(const QString &text)
{
    if (text == QLabel::text())
        return;
    setText(text);
    setAccessibleName(text);
}

} // namespace parvel
