#pragma once

#include "shell/ParvelReleaseIdentity.h"

#include <QDialog>

namespace parvel {

// The small About window: the application's icon, name and version as the release identity
// gives them (no build number).
class AboutPanel : public QDialog {
    Q_OBJECT
public:
    AboutPanel(const ParvelReleaseIdentity::AboutPanelOptions &options, QWidget *parent = nullptr);
};

} // namespace parvel
