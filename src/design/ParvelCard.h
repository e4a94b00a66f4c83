#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace parvel {

// The shared card of the canvas: an optional header (symbol, title, subtitle) above its
// content, 20 px of padding above and below, and a hairline along the top. No background,
// border or corners: cards on a page are separated by their hairlines alone. A symbol
// without a title or subtitle shows no header at all.
class ParvelCard : public QWidget {
    Q_OBJECT
public:
    // `content` (may be null) is placed below the header and reparented to the card; more
    // can be added through contentLayout().
    ParvelCard(std::optional<QString> title, std::optional<QString> subtitle,
               std::optional<QString> symbol, QWidget *content = nullptr,
               QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_content; }

    // In-place updates; the header appears or goes with them.
    void setTitle(std::optional<QString> title);
    void setSubtitle(std::optional<QString> subtitle);
    // Redraws the header's symbol as `symbol` in `tint`; nothing on a card made without one.
    void setSymbol(const QString &symbol, const QColor &tint);
    std::optional<QString> title() const { return m_title; }
    std::optional<QString> subtitle() const { return m_subtitle; }
    bool hasHeader() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshHeader();

    std::optional<QString> m_title;
    std::optional<QString> m_subtitle;
    QWidget *m_header = nullptr;
    QLabel *m_symbolLabel = nullptr;
    QString m_symbol;
    QColor m_symbolTint;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QVBoxLayout *m_content = nullptr;
};

} // namespace parvel
