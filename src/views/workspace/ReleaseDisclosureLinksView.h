#pragma once

#include "shell/LegalLinks.h"

#include <QWidget>

namespace parvel {

// The row of support, privacy and licence links: side by side when they fit the width, else
// stacked. Web pages open in the browser, shipped documents in their default application.
class ReleaseDisclosureLinksView : public QWidget {
    Q_OBJECT
public:
    explicit ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context context,
                                        const LegalLinks &links = LegalLinks::shared(),
                                        QWidget *parent = nullptr);

    const std::vector<ReleaseDisclosureLinks::Link> &links() const { return m_links; }

private:
    std::vector<ReleaseDisclosureLinks::Link> m_links;
};

} // namespace parvel
