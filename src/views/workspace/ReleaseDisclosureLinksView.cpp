/*
 * Builds one label for each link that ReleaseDisclosureLinks gives for the context, and opens its
 * address through QDesktopServices when the link is activated. The list is fixed at construction.
 * The labels are children of the widget, and AdaptiveRow places them.
 */
#include "views/workspace/ReleaseDisclosureLinksView.h"

#include "design/ParvelDesign.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/ElidedLabel.h"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QLabel>

namespace parvel {

namespace {

// A label holding one link, reached by one Tab stop: Qt's own label stops once on itself and
// once more on its link. Reached by Tab, it shows its link focused, so Return opens it.
class LinkLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        // The base class takes the focus first; its own focusNextPrevChild() then moves on to the
        // link, forwards on Tab and backwards on Backtab. Focus by mouse skips this step.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
    // Bypasses QLabel's stepping through links, so the next Tab leaves the label.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

} // namespace

ReleaseDisclosureLinksView::ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context context,
                                                       const LegalLinks &links, QWidget *parent)
    : QWidget(parent)
    , m_links(ReleaseDisclosureLinks::links(context, links))
{
    setObjectName(QStringLiteral("release-disclosure-links"));
    auto *row = new AdaptiveRow(16, this);
    row->setContentsMargins(0, 0, 0, 0);
    int position = 0;
    for (const auto &link : m_links) {
        auto *label = new LinkLabel(this);
        label->setObjectName(QStringLiteral("release-link-%1").arg(position++));
        label->setTextFormat(Qt::RichText);
        // Both values go in with one arg() call, which does not rescan inserted text, so a percent
        // escape such as %20 in the address is not taken for a place marker.
        label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(link.address.toString(QUrl::FullyEncoded).toHtmlEscaped(), link.title.toHtmlEscaped()));
        label->setFont(ParvelDesign::font(ParvelDesign::TextStyle::callout));
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // QLabel emits linkActivated only while it does not open links itself.
        label->setOpenExternalLinks(false);
        label->setAccessibleName(link.title);
        label->setToolTip(plainToolTip(link.address.isLocalFile() ? link.address.toLocalFile()
                                                                  : link.address.toString()));
        const QUrl address = link.address;
        connect(label, &QLabel::linkActivated, this, [address] { QDesktopServices::openUrl(address); });
        row->addWidget(label);
    }
}

} // namespace parvel
