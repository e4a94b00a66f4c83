#pragma once

#include "platform/BundleResources.h"
#include "shell/LegalRelease.h"

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace parvel {

class Updater;

// The settings form: "Software Updates" (release name, copying the version information for
// support, the automatic-check switch and what checks send) and "Support, Privacy & Legal"
// (legal version, the local-processing statement and the legal links). The switch starts from
// the updater's setting when the form is made and writes every change back at once.
// `legalRelease` is the verified release the application already holds (its texts are not
// read and hashed again here); without one no legal version is shown.
class UpdateSettingsView : public QWidget {
    Q_OBJECT
public:
    UpdateSettingsView(Updater *updater, const BundleResources &bundle,
        const std::optional<LegalRelease> &legalRelease, QWidget *parent = nullptr);

    QCheckBox *automaticChecks() const { return m_automatic; }
    QPushButton *copyVersion() const { return m_copy; }

private:
    Updater *m_updater;
    QCheckBox *m_automatic = nullptr;
    QPushButton *m_copy = nullptr;
};

// The host named in the update note: the update feed's, else the maker's website's.
QString updateCheckHost(const std::optional<QUrl> &feed, const std::optional<QUrl> &website);

} // namespace parvel
