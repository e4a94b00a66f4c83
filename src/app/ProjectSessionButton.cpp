/*
 * Draws one checkable tab and turns clicks, keys and assistive actions into calls to the select
 * and close callbacks it was given. Selection is owned outside: checking the tab runs the select
 * callback, and the checked state then goes back to whatever setPresentation last stored.
 * setPresentation is also the source of the name, status and colours that sizeHint measures and
 * paintEvent draws. A timer turns the spinner, and it runs while the presentation asks for a
 * spinner and the tab is visible.
 */
#include "app/ProjectSessionButton.h"

#include "design/ParvelAccessibility.h"
#include "design/ParvelDesign.h"
#include "views/workspace/ElidedLabel.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace parvel {

namespace {
constexpr int tabMinimumWidth = 112;
constexpr int tabMaximumWidth = 190;

// The selected tab's name is heavier and so usually wider, which is why sizeHint always measures
// with the selected font.
QFont nameFont(bool selected)
{
    return ParvelDesign::font(ParvelDesign::TextStyle::callout, selected ? QFont::DemiBold : QFont::Medium);
}
QFont statusFont()
{
    return ParvelDesign::font(ParvelDesign::TextStyle::caption, QFont::Normal, ParvelDesign::Design::monospaced);
}
} // namespace

ProjectSessionButton::ProjectSessionButton(QString sessionID, std::function<void()> select,
                                           std::function<void()> close, QWidget *parent)
    : QAbstractButton(parent)
    , m_sessionID(std::move(sessionID))
    , m_select(std::move(select))
    , m_close(std::move(close))
{
    setObjectName(QStringLiteral("project-tab"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCheckable(true);
    ParvelAccessibility::setChoiceRole(this, ParvelAccessibility::ChoiceRole::pageTab);
    // However the tab was checked (click, key, assistive action), that selects its project; the
    // selected tab stays checked until another is selected.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        // The select callback may delete this tab, so the guard is made before the call and tested
        // before any member is touched again.
        const QPointer<ProjectSessionButton> self(this);
        // Checking a tab that is already the selected one must not ask for its project again.
        if (checked && !m_selected && m_select)
            m_select();
        if (!self)
            return;
        // Blocking signals keeps setChecked from running this handler a second time. If the
        // callback led to setPresentation with selected true, the tab stays checked; if it did
        // not, the tab falls back to unchecked.
        const QSignalBlocker quiet(this);
        setChecked(m_selected);
    });
    m_spin = new QTimer(this);
    m_spin->setInterval(90);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Eight steps of 90 ms make one full turn in 720 ms.
        m_spinStep = (m_spinStep + 1) % 8;
        // Only the left strip is repainted on a tick. The spokes reach 4.6 pixels from x 13.5, so
        // they and their pen width fit well inside its 30 pixels.
        update(QRect(0, 0, 30, height()));
    });
}

void ProjectSessionButton::setPresentation(const QString &projectName, bool selected,
                                           const ProjectTabPresentation &presentation)
{
    // Equal input leaves without a repaint or a new layout, so callers may repeat the same
    // presentation freely.
    if (projectName == m_name && selected == m_selected && presentation == m_presentation)
        return;
    // This has to be worked out before the fields below are overwritten, since it compares the old
    // values with the new ones.
    const bool sizeChanged = projectName != m_name || selected != m_selected
        || presentation.statusText != m_presentation.statusText;
    m_name = projectName;
    m_selected = selected;
    m_presentation = presentation;
    {
        // A selection written from outside is not a user's choice, so it must not run the toggled
        // handler.
        const QSignalBlocker quiet(this);
        setChecked(selected);
    }
    setText(projectName);
    setAccessibleName(projectName);
    setAccessibleDescription(presentation.accessibleValue);
    setToolTip(plainToolTip(presentation.toolTip));
    updateSpinner();
    if (sizeChanged)
        updateGeometry();
    update();
}

QSize ProjectSessionButton::sizeHint() const
{
    // Both lines are measured and the wider one counts. The name uses its selected font even when
    // unselected, so a tab keeps its width when the selection moves.
    const int text = std::max(QFontMetrics(nameFont(true)).horizontalAdvance(m_name),
                              QFontMetrics(statusFont()).horizontalAdvance(m_presentation.statusText));
    const int height = 5 + QFontMetrics(nameFont(true)).height() + 1 + QFontMetrics(statusFont()).height() + 5;
    // Text 100 wide gives 139. Text 60 wide gives 99, raised to 112; text 200 wide gives 239, cut
    // to 190, and paintEvent then elides it.
    return { std::clamp(10 + 7 + 8 + text + 10 + 4, tabMinimumWidth, tabMaximumWidth), std::max(height, 40) };
}

QSize ProjectSessionButton::minimumSizeHint() const { return { tabMinimumWidth, sizeHint().height() }; }

void ProjectSessionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        painter.fillRect(rect(), ParvelDesign::withOpacity(ParvelDesign::shellAccent(), 0.11));
        painter.fillRect(QRect(0, height() - 2, width(), 2), ParvelDesign::shellAccent());
    }
    const int mid = height() / 2;
    // The mark is centred on the tab's height: at height 40 it spans 16.5 to 23.5.
    const QRectF mark(10, mid - 3.5, 7, 7);
    if (m_presentation.spinner) {
        // Eight spokes, the leading one brightest, turning while the project works.
        painter.save();
        painter.translate(mark.center());
        for (int i = 0; i < 8; ++i) {
            // Adding 8 keeps the remainder from going negative. With m_spinStep at 3, spoke 3 has
            // fade 0 and full opacity, while spoke 2 has fade 7/8 and opacity of about 0.34.
            const double fade = double((i + 8 - m_spinStep) % 8) / 8.0;
            painter.setPen(QPen(ParvelDesign::withOpacity(ParvelDesign::shellText(), 0.25 + 0.75 * (1 - fade)), 1.4,
                                Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -2.2), QPointF(0, -4.6));
            painter.rotate(45);
        }
        painter.restore();
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_presentation.statusColor);
        painter.drawEllipse(mark);
    }
    const int textLeft = 10 + 7 + 8;
    // Text starts at 25 and leaves 10 at the right, so a tab 112 wide has 77 for each line before
    // it is elided.
    const int textWidth = width() - textLeft - 10;
    const QFont name = nameFont(m_selected);
    const QFont status = statusFont();
    const QFontMetrics nameMetrics(name);
    const QFontMetrics statusMetrics(status);
    const int block = nameMetrics.height() + 1 + statusMetrics.height();
    const int top = (height() - block) / 2;
    painter.setFont(name);
    painter.setPen(ParvelDesign::withOpacity(ParvelDesign::shellText(), m_selected ? 1.0 : 0.78));
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, textWidth));
    painter.setFont(status);
    painter.setPen(m_presentation.statusColor);
    painter.drawText(QRect(textLeft, top + nameMetrics.height() + 1, textWidth, statusMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     statusMetrics.elidedText(m_presentation.statusText, Qt::ElideRight, textWidth));
    if (hasFocus()) {
        painter.setPen(QPen(ParvelDesign::withOpacity(ParvelDesign::shellAccent(), 0.7), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel line wholly inside the tab, where it is not
        // clipped or blurred over two pixels.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

QMenu *ProjectSessionButton::makeContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *close = menu->addAction(QStringLiteral("Close Project"));
    close->setObjectName(QStringLiteral("project-tab-close"));
    // This is read once, when the menu is made; a later presentation does not change a menu that
    // is already open.
    close->setEnabled(m_presentation.closeEnabled);
    connect(close, &QAction::triggered, this, [this] {
        if (m_close)
            m_close();
    });
    return menu;
}

void ProjectSessionButton::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu outlives this call and deletes itself when it closes.
    makeContextMenu()->popup(event->globalPos());
}

void ProjectSessionButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updateSpinner();
}

void ProjectSessionButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    m_spin->stop();
}

void ProjectSessionButton::updateSpinner()
{
    // A presentation set before the tab is shown starts nothing here; showEvent calls this again
    // once the tab is visible. Starting a running timer begins its interval anew but keeps
    // m_spinStep.
    if (m_presentation.spinner && isVisible())
        m_spin->start();
    else
        m_spin->stop();
}

} // namespace parvel
