/*
 * Shows a row of links, one label for each link chosen for the given context. Activating a label
 * by mouse or keyboard opens its address through the desktop.
 */
#include "app/ReleaseDisclosureLinksView.h"

#include "design/ParvelDesign.h"
#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/ElidedLabel.h"

#include <QDesktopServices>
#include <QLabel>

namespace parvel {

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
        auto *label = new QLabel(this);
        // Names count from zero in link order: release-link-0, release-link-1 and so on.
        label->setObjectName(QStringLiteral("release-link-%1").arg(position++));
        label->setTextFormat(Qt::RichText);
        // Both values go in with one arg call, which fills the places in a single pass. In two
        // calls, the "%2" inside an encoded space, "%20", would be taken for the title's place.
        // Escaping keeps quotes and ampersands from breaking the tag.
        label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(link.address.toString(QUrl::FullyEncoded).toHtmlEscaped(), link.title.toHtmlEscaped()));
        label->setFont(ParvelDesign::font(ParvelDesign::TextStyle::callout));
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // With this off, QLabel emits linkActivated instead of opening the link itself, so the
        // handler below is what opens it.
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
