#pragma once

#include <QBoxLayout>
#include <QList>
#include <QPointer>

#include <functional>
#include <span>
#include <vector>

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

    // The width children of these natural widths need side by side, and whether they fit in
    // `available` pixels.
    static int rowWidth(std::span<const int> naturalWidths, int spacing);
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

// The same choice for a box whose children share out the width: a row while their natural
// widths fit the box, otherwise a column, each with its own spacing. The children keep the
// stretch and alignment of a QBoxLayout in both. A child may stand in one form only, shown there
// and hidden in the other, for content that takes another shape when narrow (a table that
// becomes a list). The choice is made at each geometry from the box's own width.
class AdaptiveBox final : public QBoxLayout {
    Q_OBJECT
public:
    // The width a child needs to stand in the row.
    using NaturalWidth = std::function<int()>;
    enum class Form { both, row, column };

    AdaptiveBox(int rowSpacing, int columnSpacing, QWidget *parent = nullptr);

    // Without a natural width, a child needs its size hint's. A hidden child counts only when it
    // stands in the row alone, since the box itself hides it in the column.
    void addWidget(QWidget *child, int stretch = 0, Qt::Alignment alignment = {},
        NaturalWidth naturalWidth = {}, Form form = Form::both);

    // Whether the last geometry laid the children out as a row.
    bool showsRow() const { return m_showsRow; }

    void setGeometry(const QRect &rect) override;

private:
    struct Child {
        QPointer<QWidget> widget;
        NaturalWidth naturalWidth;
        Form form = Form::both;
    };

    const Child *child(const QWidget *widget) const;
    bool fits(int innerWidth) const;
    void showForm(const Child &child) const;

    int m_rowSpacing;
    int m_columnSpacing;
    std::vector<Child> m_children;
    bool m_showsRow = true;
};

} // namespace parvel
