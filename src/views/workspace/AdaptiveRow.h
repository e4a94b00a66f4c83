#pragma once

#include <QLayout>
#include <QList>

#include <span>

namespace parvel {

// "The first layout that fits": its children side by side, vertically centred, when their
// natural widths fit the width given; otherwise stacked in a column aligned to the leading
// edge. Both use the same spacing. The choice is a function of the width alone, so the same
// width always gives the same layout (a scroll bar that appears cannot make it flip back).
// Hidden children take no room.
class AdaptiveRow final : public QLayout {
    Q_OBJECT
public:
    explicit AdaptiveRow(int spacing, QWidget *parent = nullptr);
    ~AdaptiveRow() override;

    // Whether children of these natural widths fit side by side in `available` pixels.
    static bool rowFits(std::span<const int> naturalWidths, int spacing, int available);

    // Whether the last geometry laid the children out as a row.
    bool showsRow() const { return m_showsRow; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    QList<QLayoutItem *> visibleItems() const;
    bool fits(const QList<QLayoutItem *> &items, int innerWidth) const;

    QList<QLayoutItem *> m_items;
    bool m_showsRow = true;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = -1;
};

} // namespace parvel
