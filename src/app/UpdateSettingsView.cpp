/*
 * Builds the settings page: release name, version copying, the automatic check switch and the
 * legal links. The whole page is laid out in the constructor from the updater, the bundle and the
 * legal release, and it does not follow later changes to them. Afterwards just two controls act:
 * the copy button writes to the clipboard, and the switch writes to the updater.
 */
#include "app/UpdateSettingsView.h"

#include "design/ParvelDesign.h"
#include "design/ParvelSectionLabel.h"
#include "shell/ParvelReleaseIdentity.h"
#include "shell/ShellConfiguration.h"
#include "shell/Updater.h"
#include "views/workspace/ReleaseDisclosureLinksView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

// A feed wins even when a website is given too. With neither, the result is an empty string.
QString updateCheckHost(const std::optional<QUrl> &feed, const std::optional<QUrl> &website)
{
    // The note must name where checks really go: the feed's host when one is configured.
    if (feed)
        return feed->host();
    return website ? website->host() : QString();
}

UpdateSettingsView::UpdateSettingsView(Updater *updater, const BundleResources &bundle,
    const std::optional<LegalRelease> &legalRelease, QWidget *parent)
    : QWidget(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("update-settings"));
    applyCanvas(this);
    // Wrapped labels get their height from their width, so a fixed width lets the settings dialog
    // take a definite size from the layout.
    setFixedWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8 + 16, 24, 8 + 16);
    column->setSpacing(10);
    // Each call appends a wrapped label to the column, so the order of calls is the order on the
    // page. The label is returned so that callers can name it.
    const auto text = [&](const QString &value, const QFont &f, const QColor &color) {
        QLabel *label = plainLabel(value, f, color, this);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };

    column->addWidget(new ParvelSectionLabel(QStringLiteral("Software Updates"), this));
    // When no identity can be loaded, the name line is left out and the rest of the page moves up.
    if (const auto identity = ParvelReleaseIdentity::load(bundle))
        text(identity->displayName, ParvelDesign::font(TextStyle::headline), canvasInk())->setObjectName(QStringLiteral("release-name"));
    m_copy = new QPushButton(QStringLiteral("Copy Version Information"), this);
    m_copy->setObjectName(QStringLiteral("copy-version-information"));
    m_copy->setToolTip(QStringLiteral("Copy the Parvel version and technical build number for a support request."));
    // The bundle is captured by value, because the button can be pressed long after the
    // constructor's reference has ended.
    connect(m_copy, &QPushButton::clicked, this, [bundle] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(ParvelReleaseIdentity::supportVersionInformation(bundle));
    });
    column->addWidget(m_copy, 0, Qt::AlignLeft);
    // Without a feed nothing is ever checked: the switch cannot say otherwise.
    const bool hasFeed = m_updater && m_updater->feed();
    m_automatic = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_automatic->setObjectName(QStringLiteral("automatic-update-checks"));
    // The stored choice is set before the signal is connected, so filling in the switch does not
    // write the setting back.
    m_automatic->setChecked(hasFeed && m_updater->automaticallyChecksForUpdates());
    m_automatic->setEnabled(hasFeed);
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // The page can be built without an updater, so the pointer is tested here as it was for
        // hasFeed.
        if (m_updater)
            m_updater->setAutomaticallyChecksForUpdates(on);
    });
    column->addWidget(m_automatic);
    const ShellConfiguration configuration = ShellConfiguration::forBundle(bundle);
    if (hasFeed) {
        // A feed is known to exist in this branch, so the host named is the feed's and not the
        // website's.
        text(QStringLiteral("You choose whether to download and install each update. Update checks contact ")
                 + updateCheckHost(m_updater->feed(), configuration.websiteBase)
                 + QStringLiteral(". System profiling is disabled, and project data is never included."),
             ParvelDesign::font(TextStyle::callout), canvasMuted());
    } else {
        const QString reason = QStringLiteral(
            "This build has no update feed, so Parvel never checks for updates.");
        QLabel *unavailable = text(reason, ParvelDesign::font(TextStyle::callout), canvasMuted());
        unavailable->setObjectName(QStringLiteral("automatic-update-unavailable"));
        // The switch is disabled here, so the reason is attached to it as well, for assistive
        // tools that reach the switch and not the label.
        m_automatic->setAccessibleDescription(reason);
    }

    column->addSpacing(14);
    column->addWidget(new ParvelSectionLabel(QStringLiteral("Support, Privacy & Legal"), this));
    // The version line appears only when a legal release was loaded; the statement and the links
    // below do not depend on it.
    if (legalRelease)
        text(QStringLiteral("Legal version ") + legalRelease->version, ParvelDesign::font(TextStyle::callout), canvasMuted())
            ->setObjectName(QStringLiteral("legal-version"));
    text(QStringLiteral("Projects, datasets, prompts, outputs, models, and training artifacts are processed locally. "
                        "Folders you sync or back up with another service remain subject to that service's settings. "
                        "Parvel does not send product telemetry or crash reports."),
         ParvelDesign::font(TextStyle::callout), canvasMuted());
    column->addWidget(new ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context::settings,
                                                     LegalLinks::make(configuration.websiteBase, bundle), this));
    // The stretch takes any spare height, which keeps the content together at the top.
    column->addStretch(1);
}

} // namespace parvel
