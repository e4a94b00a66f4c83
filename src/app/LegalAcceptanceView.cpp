/*
 * Builds the page on which the user accepts the license or quits. The constructor lays out a
 * centred column and then takes one of two paths: with a release in the store it adds the
 * disclosure links, the agreement box and Continue, and without one only a reinstall message and
 * Quit. Ticking the box enables Continue, whose click hands the acceptance to the store; the view
 * does not close itself. The first show event places the keyboard focus.
 */
#include "app/LegalAcceptanceView.h"

#include "design/ParvelDesign.h"
#include "shell/LegalAcceptanceStore.h"
#include "views/workspace/ReleaseDisclosureLinksView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

// The store is read here and used again at the Continue click, so it must be non-null and outlive
// the view. The release is looked at once, so a later change of it does not rebuild the page.
LegalAcceptanceView::LegalAcceptanceView(LegalAcceptanceStore *store, std::function<void()> quit,
                                         QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("legal-acceptance"));
    applyCanvas(this);
    // The content is centred in the window and never wider than 660 px.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("legal-acceptance-content"));
    content->setMaximumWidth(660);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    outer->addStretch(1);
    // The factor of 100 against 1 gives the content nearly all the width until its maximum stops
    // it; the two stretches then share the rest. In a 1000 px window the content gets 660 px and
    // each side 170 px.
    outer->addWidget(content, 100, Qt::AlignVCenter);
    outer->addStretch(1);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);
    // Adds a wrapped label at the end of the column, so the order of the calls is the order on
    // screen. The label is returned for callers that give it an object name.
    const auto text = [&](const QString &value, const QFont &f, const QColor &color) {
        QLabel *label = plainLabel(value, f, color, content);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    text(QStringLiteral("Parvel Software License"), ParvelDesign::font(TextStyle::title), canvasInk())->setObjectName(QStringLiteral("legal-title"));

    // Made before the branch because both layouts place it. An empty quit function leaves the
    // button without effect.
    m_quit = new QPushButton(QStringLiteral("Quit"), content);
    m_quit->setObjectName(QStringLiteral("legal-quit"));
    connect(m_quit, &QPushButton::clicked, this, [quit] {
        if (quit)
            quit();
    });

    // When there is no release, m_agreement and m_continue stay null, and so do the results of
    // their accessors.
    if (const auto &release = m_store->release()) {
        text(QStringLiteral("Version ") + release->version + QStringLiteral(" \u00b7 Effective ")
                 + release->effective_date.value_or(QStringLiteral("not set")),
             ParvelDesign::font(TextStyle::body), canvasMuted())
            ->setObjectName(QStringLiteral("legal-release-line"));
        text(QStringLiteral("Read the bundled license before continuing. Acceptance is saved only on this computer. "
                            "It does not authorize telemetry or remote processing."),
             ParvelDesign::font(TextStyle::body), canvasInk());
        column->addWidget(new ReleaseDisclosureLinksView(ReleaseDisclosureLinks::Context::firstRun, LegalLinks::shared(), content));
        m_agreement = new QCheckBox(QStringLiteral("I agree to the Parvel Software License"), content);
        m_agreement->setObjectName(QStringLiteral("legal-agree"));
        column->addWidget(m_agreement);
        text(QStringLiteral("The privacy notice explains data handling; it is not a request for consent."),
             ParvelDesign::font(TextStyle::callout), canvasMuted());
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_quit);
        buttons->addStretch(1);
        m_continue = new QPushButton(QStringLiteral("Continue"), content);
        m_continue->setObjectName(QStringLiteral("legal-continue"));
        m_continue->setEnabled(false);
        m_continue->setAutoDefault(false);
        applyProminent(m_continue);
        buttons->addWidget(m_continue);
        column->addLayout(buttons);
        // Read, agree, then leave or continue: Quit was made first but comes after the box.
        setTabOrder(m_agreement, m_quit);
        setTabOrder(m_quit, m_continue);
        // The signal carries the new checked state straight into setEnabled, so unticking the box
        // disables Continue again.
        connect(m_agreement, &QCheckBox::toggled, m_continue, &QPushButton::setEnabled);
        connect(m_continue, &QPushButton::clicked, this, [this] {
            // The box is read again at the click, so acceptance rests on its state and not only on
            // the button being enabled.
            if (m_agreement->isChecked())
                m_store->accept();
        });
    } else {
        text(QStringLiteral("The bundled legal documents are missing or do not match this build. "
                            "Reinstall Parvel from its official source."),
             ParvelDesign::font(TextStyle::body), canvasInk())
            ->setObjectName(QStringLiteral("legal-reinstall"));
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_quit);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
}

void LegalAcceptanceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first focus is the agreement box, never Quit, which a stray Space would press.
    if (!m_focusPlaced && m_agreement) {
        // Later shows leave the focus where it is, so hiding and showing the window does not pull
        // the user back to the box.
        m_focusPlaced = true;
        m_agreement->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace parvel
