/*
 * Lays out a notice's symbol and texts and paints the coloured banner behind them. setNotice()
 * turns the notice into a symbol, tone and accessible name, and stores the colour that
 * paintEvent() later reads. The constructor goes through the same path with an empty notice.
 */
#include "views/workspace/NoticeView.h"

#include "views/workspace/StagePresentation.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

NoticeView::NoticeView(QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("workspace-notice"));
    // The banner holds no control, so it takes Tab focus itself to let keyboard users reach its
    // accessible name.
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    for (QLabel *label : { m_title, m_message }) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    m_title->setObjectName(QStringLiteral("notice-title"));
    m_title->setFont(ParvelDesign::font(TextStyle::headline));
    m_message->setObjectName(QStringLiteral("notice-message"));
    m_message->setFont(ParvelDesign::font(TextStyle::body));
    setForeground(m_message, canvasMuted());
    row->addLayout(texts, 1);
    // Gives the symbol and colour their values before the first paint.
    setNotice(WorkspaceNotice {});
}

void NoticeView::setNotice(const WorkspaceNotice &notice)
{
    const NoticeModel model = noticeBanner(notice);
    m_notice = notice;
    // A refresh that keeps the kind keeps the rendered symbol and the fill.
    if (const QColor color = toneColor(model.tone); model.symbol != m_symbolName || color != m_color) {
        m_symbolName = model.symbol;
        m_color = color;
        m_symbol->setPixmap(ParvelIcons::tinted(model.symbol, m_color).pixmap(18, 18));
        // The labels redraw themselves when changed, but the fill and bar depend on m_color and
        // need this repaint.
        update();
    }
    ViewUpdates::setText(m_title, notice.title);
    ViewUpdates::setText(m_message, notice.message);
    setAccessibleName(model.accessibleName);
}

void NoticeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(m_color, 0.07));
    // Drawn after the faint fill so the bar keeps its full colour; the row's left margin of 16
    // keeps content clear of these 3 pixels.
    painter.fillRect(QRect(0, 0, 3, height()), m_color);
}

} // namespace parvel
