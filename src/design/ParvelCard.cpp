/*
 * Lays out a header above a content column and keeps the header in step with two optional texts.
 * The constructor builds the labels first and ends with refreshHeader(), which setTitle() and
 * setSubtitle() also go through, so visibility is decided in one place. The symbol takes its own
 * path through setSymbol() and has no say in whether the header shows.
 */
#include "design/ParvelCard.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace parvel {

ParvelCard::ParvelCard(std::optional<QString> title, std::optional<QString> subtitle,
                       std::optional<QString> symbol, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
{
    setObjectName(QStringLiteral("parvel-card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(20);

    m_header = new QWidget(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    if (symbol) {
        m_symbolLabel = new QLabel(m_header);
        m_symbolLabel->setObjectName(QStringLiteral("parvel-card-symbol"));
        m_symbolLabel->setFixedSize(20, 20);
        m_symbolLabel->setAlignment(Qt::AlignCenter);
        // The label must exist before this call, or setSymbol() returns at once. The stored tint
        // is still an invalid colour here, so even an empty symbol name counts as a change and
        // gets drawn.
        setSymbol(*symbol, ParvelDesign::accent());
        row->addWidget(m_symbolLabel, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_titleLabel = ParvelDesign::plainLabel({}, ParvelDesign::font(ParvelDesign::TextStyle::headline),
                                            ParvelDesign::canvasInk(), m_header);
    m_titleLabel->setObjectName(QStringLiteral("parvel-card-title"));
    m_titleLabel->setWordWrap(true);
    m_subtitleLabel = ParvelDesign::plainLabel({}, ParvelDesign::supportingText(),
                                               ParvelDesign::canvasMuted(), m_header);
    m_subtitleLabel->setObjectName(QStringLiteral("parvel-card-subtitle"));
    m_subtitleLabel->setWordWrap(true);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_subtitleLabel);
    row->addLayout(texts, 1);
    column->addWidget(m_header);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(12);
    column->addLayout(m_content);
    if (content)
        m_content->addWidget(content);
    refreshHeader();
}

// An optional holding an empty string still counts, so a text is removed by passing nullopt, not
// QString().
bool ParvelCard::hasHeader() const { return m_title.has_value() || m_subtitle.has_value(); }

void ParvelCard::setTitle(std::optional<QString> title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    refreshHeader();
}

void ParvelCard::setSubtitle(std::optional<QString> subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = std::move(subtitle);
    refreshHeader();
}

void ParvelCard::setSymbol(const QString &symbol, const QColor &tint)
{
    if (!m_symbolLabel || (symbol == m_symbol && tint == m_symbolTint))
        return;
    m_symbol = symbol;
    m_symbolTint = tint;
    // The 14 px drawing is centred in the 20 px label, leaving 3 px on each side.
    m_symbolLabel->setPixmap(ParvelIcons::pixmap(symbol, tint, 14, devicePixelRatioF()));
}

void ParvelCard::refreshHeader()
{
    m_titleLabel->setText(m_title.value_or(QString()));
    m_titleLabel->setVisible(m_title.has_value());
    m_titleLabel->setAccessibleName(m_title.value_or(QString()));
    m_subtitleLabel->setText(m_subtitle.value_or(QString()));
    m_subtitleLabel->setVisible(m_subtitle.has_value());
    // Hiding the whole header, not just its labels, also drops the symbol and the column's 20 px
    // gap, so the content moves up to the top padding.
    m_header->setVisible(hasHeader());
}

void ParvelCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Row 0 lies inside the 20 px top margin, so the line stays clear of the content.
    painter.fillRect(QRect(0, 0, width(), 1), ParvelDesign::canvasHairline());
}

} // namespace parvel
