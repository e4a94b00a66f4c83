/*
 * Shows a stage status as coloured capitals over a bar; setModel() sets the label directly and
 * leaves the tone for paintEvent() to read.
 */
#include "views/workspace/ReadinessBadge.h"

#include "design/ParvelDesign.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace parvel {

ReadinessBadge::ReadinessBadge(QWidget *parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("stage-readiness"));
    auto *column = new QVBoxLayout(this);
    // The bottom margin of 8 holds the 2 pixel bar and leaves 6 pixels between it and the text.
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(ParvelDesign::instrumentLabel());
    column->addWidget(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setModel(readinessBadge(WorkflowStageStatus::blocked));
}

void ReadinessBadge::setModel(const ReadinessBadgeModel &model)
{
    // The empty text marks the constructor's first call, which must apply even a model equal to
    // the default.
    if (model == m_model && !m_text->text().isEmpty())
        return;
    m_model = model;
    m_text->setText(model.text.toUpper());
    ParvelDesign::setForeground(m_text, toneColor(model.tone));
    setAccessibleName(model.accessibleName);
    update();
}

QString ReadinessBadge::text() const { return m_text->text(); }

void ReadinessBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 2, width(), 2), toneColor(m_model.tone));
}

} // namespace parvel
