/*
 * Two layouts choose between a row and a column by comparing the width their children want with
 * the width they get. AdaptiveRow places its items itself, so heightForWidth() has to predict what
 * setGeometry() will do, and both ask fits(). AdaptiveBox leaves the placing to QBoxLayout and
 * switches direction and spacing, then shows or hides the children bound to one form. Both decide
 * through rowFits(), and m_showsRow holds the choice of the last setGeometry().
 */
#include "views/workspace/AdaptiveRow.h"

#include "views/workspace/ViewUpdates.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace parvel {

AdaptiveRow::AdaptiveRow(int spacing, QWidget *parent)
    : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveRow::~AdaptiveRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

// Adds one spacing between neighbours: 100, 50 and 30 with a spacing of 24 give 180 + 48 = 228.
// The 64-bit sum is clamped to the int range, so huge widths cannot wrap round and seem to fit.
int AdaptiveRow::rowWidth(std::span<const int> naturalWidths, int spacing)
{
    if (naturalWidths.empty())
        return 0;
    qint64 total = qint64(spacing) * qint64(naturalWidths.size() - 1);
    for (const int width : naturalWidths)
        total += width;
    return int(std::clamp<qint64>(
        total, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool AdaptiveRow::rowFits(std::span<const int> naturalWidths, int spacing, int available)
{
    return naturalWidths.empty() || rowWidth(naturalWidths, spacing) <= available;
}

void AdaptiveRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *AdaptiveRow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *AdaptiveRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> AdaptiveRow::visibleItems() const
{
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            shown.append(item);
    }
    return shown;
}

bool AdaptiveRow::fits(const QList<QLayoutItem *> &items, int innerWidth) const
{
    std::vector<int> widths;
    widths.reserve(size_t(items.size()));
    for (const QLayoutItem *item : items)
        widths.push_back(item->sizeHint().width());
    return rowFits(widths, spacing(), innerWidth);
}

QSize AdaptiveRow::sizeHint() const
{
    const QList<QLayoutItem *> items = visibleItems();
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : items) {
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
    }
    if (items.size() > 1)
        width += spacing() * int(items.size() - 1);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize AdaptiveRow::minimumSize() const
{
    // The column: as narrow as its widest child allows.
    const QList<QLayoutItem *> items = visibleItems();
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : items) {
        width = std::max(width, item->minimumSize().width());
        // Only the row's height, that of the tallest child; heightForWidth() reports the column's.
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

// With no margins, a spacing of 24 and two children of 150 by 20 whose height is fixed, the row
// needs 324: at 324 the height is 20, at 200 it is 20 + 24 + 20 = 64. The last answer is kept
// until invalidate() drops it, since it depends on the items' hints.
int AdaptiveRow::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const QList<QLayoutItem *> items = visibleItems();
    int height = 0;
    if (fits(items, inner)) {
        for (const QLayoutItem *item : items)
            height = std::max(height, item->sizeHint().height());
    } else {
        for (const QLayoutItem *item : items) {
            // The same width that setGeometry() gives the child in the column, or a wrapping child
            // would be measured for a width it does not get.
            const int childWidth = std::min(inner, item->sizeHint().width());
            height += item->hasHeightForWidth() ? item->heightForWidth(childWidth)
                                                : item->sizeHint().height();
        }
        height += spacing() * int(std::max<qsizetype>(0, items.size() - 1));
    }
    m_cachedWidth = width;
    m_cachedHeight = height + margins.top() + margins.bottom();
    return m_cachedHeight;
}

void AdaptiveRow::invalidate()
{
    m_cachedWidth = -1;
    m_cachedHeight = -1;
    QLayout::invalidate();
}

void AdaptiveRow::setGeometry(const QRect &rect)
{
    // contentsRect() reads the rectangle that this call stores, so it has to come first.
    QLayout::setGeometry(rect);
    const QRect inner = contentsRect();
    const QList<QLayoutItem *> items = visibleItems();
    m_showsRow = fits(items, inner.width());
    if (m_showsRow) {
        int x = inner.x();
        for (QLayoutItem *item : items) {
            const QSize hint = item->sizeHint();
            // Centres the child: a height of 40 and a hint of 20 give an offset of 10. A child
            // taller than the row starts at the top edge, not above it.
            const int y = inner.y() + std::max(0, (inner.height() - hint.height()) / 2);
            item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing();
        }
        return;
    }
    int y = inner.y();
    for (QLayoutItem *item : items) {
        const int width = std::min(inner.width(), item->sizeHint().width());
        const int height
            = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        item->setGeometry(QRect(inner.x(), y, width, height));
        y += height + spacing();
    }
}

AdaptiveBox::AdaptiveBox(int rowSpacing, int columnSpacing, QWidget *parent)
    : QBoxLayout(QBoxLayout::LeftToRight, parent)
    , m_rowSpacing(rowSpacing)
    , m_columnSpacing(columnSpacing)
{
    setSpacing(rowSpacing);
    setContentsMargins(0, 0, 0, 0);
}

void AdaptiveBox::addWidget(
    QWidget *child, int stretch, Qt::Alignment alignment, NaturalWidth naturalWidth, Form form)
{
    m_children.push_back({ child, std::move(naturalWidth), form });
    // m_showsRow starts as true, so a column-only child added before the first geometry is hidden
    // here at once.
    showForm(m_children.back());
    QBoxLayout::addWidget(child, stretch, alignment);
}

// The pointer reaches into m_children and holds only until the next addWidget(), which may move
// the entries. Null means that no entry has this widget.
const AdaptiveBox::Child *AdaptiveBox::child(const QWidget *widget) const
{
    const auto found = std::ranges::find_if(
        m_children, [widget](const Child &child) { return child.widget == widget; });
    return found == m_children.end() ? nullptr : &*found;
}

bool AdaptiveBox::fits(int innerWidth) const
{
    std::vector<int> widths;
    for (int index = 0; index < count(); ++index) {
        QLayoutItem *item = itemAt(index);
        const Child *known = item->widget() ? child(item->widget()) : nullptr;
        const Form form = known ? known->form : Form::both;
        // A column-only child takes no part in the row. A row-only child is not skipped while
        // hidden, or the row would seem narrower than it is.
        if (form == Form::column || (form == Form::both && item->isEmpty()))
            continue;
        widths.push_back(
            known && known->naturalWidth ? known->naturalWidth() : item->sizeHint().width());
    }
    // Takes m_rowSpacing, not spacing(), which is the column's while the column shows.
    return AdaptiveRow::rowFits(widths, m_rowSpacing, innerWidth);
}

void AdaptiveBox::showForm(const Child &child) const
{
    if (child.widget && child.form != Form::both)
        ViewUpdates::setShown(child.widget, (child.form == Form::row) == m_showsRow);
}

void AdaptiveBox::setGeometry(const QRect &rect)
{
    // A change of form invalidates the box, so the heights follow on the next pass.
    const QMargins margins = contentsMargins();
    // Measured from rect, since the base class stores it only further down and contentsRect()
    // would still give the previous one.
    const bool row = fits(rect.width() - margins.left() - margins.right());
    const bool changed = row != m_showsRow;
    if (changed) {
        m_showsRow = row;
        setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        setSpacing(row ? m_rowSpacing : m_columnSpacing);
    }
    QBoxLayout::setGeometry(rect);
    // Only once laid out: showing a child lays out the box and those around it again, which a
    // pass of this geometry must not overwrite afterwards.
    if (changed) {
        for (const Child &child : m_children)
            showForm(child);
    }
}

} // namespace parvel
