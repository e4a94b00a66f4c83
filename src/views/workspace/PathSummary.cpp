#include "views/workspace/PathSummary.h"

#include "views/workspace/ElidedLabel.h"
#include "views/workspace/EvidenceFormatting.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

PathSummary::PathSummary(const QString &path, QWidget *parent)
    : QWidget(parent)
    , m_name(new ElidedLabel(ElidedLabel::Breaks::anywhere, 1, Qt::ElideMiddle, this))
    , m_fullPath(new ElidedLabel(ElidedLabel::Breaks::anywhere, 1, Qt::ElideMiddle, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 9, 11, 9);
    row->setSpacing(9);
    auto *icon = new QLabel(this);
    icon->setPixmap(ParvelIcons::tinted(QStringLiteral("folder"), withOpacity(canvasInk(), 0.45)).pixmap(16, 16));
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_name->setObjectName(QStringLiteral("path-name"));
    // Long real names (a dataset revision, a run id) are cut in the middle like the path, so
    // the line never makes the page wider than its window.
    m_name->setTextInteractionFlags(Qt::NoTextInteraction);
    m_name->setFont(ParvelDesign::font(TextStyle::body, QFont::Medium));
    m_fullPath->setObjectName(QStringLiteral("path-full"));
    // The monospaced face draws "_" below its descent at the caption's 10 px, where the label
    // clips it and "my_data" reads "my data"; from 11 px the underscore sits inside the line.
    m_fullPath->setFont(ParvelDesign::systemFont(
        std::max(11, ParvelDesign::pixelSize(TextStyle::caption)), QFont::Normal, Design::monospaced));
    setForeground(m_fullPath, canvasMuted());
    column->addWidget(m_name);
    column->addWidget(m_fullPath);
    row->addLayout(column, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPath(path);
}

void PathSummary::setPath(const QString &path)
{
    if (path == m_path && !m_name->fullText().isEmpty())
        return;
    m_path = path;
    m_name->setFullText(EvidenceFormatting::lastPathComponent(path));
    m_fullPath->setFullText(path);
    setAccessibleName(path);
}

void PathSummary::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, withOpacity(canvasInk(), 0.028));
}

} // namespace parvel
