/*
 * Fills the dialog once, in its constructor, as a column of icon, name, version and Close button.
 * The texts and picture are taken from the options at that moment, so a panel already open does
 * not follow later changes.
 */
#include "app/AboutPanel.h"

#include "design/ParvelDesign.h"
#include "design/QuorvaneMark.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

AboutPanel::AboutPanel(const ParvelReleaseIdentity::AboutPanelOptions &options, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("about-panel"));
    setWindowTitle(QStringLiteral("About ") + options.applicationName);
    applyCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(8);
    auto *icon = new QLabel(this);
    // Scaling to device pixels and then tagging the ratio keeps the icon sharp at one logical
    // size: at ratio 2 it is 144 pixels shown as 72.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    if (options.applicationIconPath && picture.load(*options.applicationIconPath)) {
        picture = picture.scaled(QSize(72, 72) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    } else {
        picture = QuorvaneMark::pixmap(72, ratio);
    }
    icon->setPixmap(picture);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    auto *name = plainLabel(options.applicationName, ParvelDesign::font(TextStyle::title3, QFont::DemiBold), canvasInk(), this);
    name->setObjectName(QStringLiteral("about-name"));
    column->addWidget(name, 0, Qt::AlignHCenter);
    QString version = options.applicationVersion;
    // Version 1.2 with 34 reads "1.2 (34)"; the test avoids empty parentheses.
    if (!options.version.isEmpty())
        version += QStringLiteral(" (") + options.version + QLatin1Char(')');
    auto *versionLabel = plainLabel(version, ParvelDesign::font(TextStyle::callout), canvasMuted(), this);
    versionLabel->setObjectName(QStringLiteral("about-version"));
    column->addWidget(versionLabel, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Comes last because the size hint covers only widgets already in the column; 300 is a minimum
    // width, and 0 leaves the height to the hint.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

} // namespace parvel
