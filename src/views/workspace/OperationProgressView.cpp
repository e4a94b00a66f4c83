/*
 * Shows one operation's progress in a card and refreshes its timing every second while that is
 * useful. The constructor builds every widget once, and refresh() then only changes texts,
 * visibility and enabled states from the model computed for the record. tick() rewrites just the
 * timing row from the stored record, and updateTimer() runs the timer only while the operation is
 * live and the view is visible. The store is held weakly: each use locks it first, and refreshes,
 * ticks and clicks do nothing once it is gone.
 */
#include "views/workspace/OperationProgressView.h"

#include "views/workspace/AdaptiveRow.h"
#include "views/workspace/OperationProgressPresentation.h"
#include "design/ParvelCard.h"
#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"
#include "views/workspace/StatusTone.h"
#include "views/workspace/ViewUpdates.h"
#include "platform/Detach.h"
#include "workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace parvel {

using namespace ParvelDesign;

namespace {

// A figure on a capsule.
class Pill final : public QLabel {
public:
    explicit Pill(QWidget *parent)
        : QLabel(parent)
    {
        // Figures are shown literally, never read as rich text.
        setTextFormat(Qt::PlainText);
        // These margins are the space between the text and the capsule's edge, since paintEvent()
        // fills the whole rectangle.
        setContentsMargins(9, 5, 9, 5);
        setFont(ParvelDesign::font(TextStyle::caption, QFont::Medium));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A radius of half the height makes both ends full semicircles.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, withOpacity(canvasInk(), 0.08));
        // The base class opens its own painter on this widget, and Qt allows just one active at a
        // time, so this one must end first. The text then lands on top of the capsule.
        painter.end();
        QLabel::paintEvent(event);
    }
};




} // namespace

OperationProgressView::OperationProgressView(
    std::weak_ptr<WorkspaceStore> workspace, QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(workspace))
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("operation-progress"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Title and subtitle start empty and the symbol is provisional; refresh() sets all three from
    // the model.
    m_card = new ParvelCard(QString(), QString(), QStringLiteral("progress.indicator"), nullptr, this);
    outer->addWidget(m_card);
    QVBoxLayout *body = m_card->contentLayout();
    body->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *progressWord = plainLabel(QStringLiteral("Progress"),
        ParvelDesign::font(TextStyle::callout, QFont::Medium), canvasMuted(), this);
    progressWord->setObjectName(QStringLiteral("progress-label"));
    header->addWidget(progressWord);
    header->addStretch(1);
    m_headline = plainLabel({}, ParvelDesign::font(TextStyle::title3, QFont::DemiBold), canvasInk(), this);
    m_headline->setObjectName(QStringLiteral("progress-headline"));
    header->addWidget(m_headline);
    body->addLayout(header);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progress-bar"));
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percentage in
    // the headline.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    QPalette barPalette = m_bar->palette();
    barPalette.setColor(QPalette::Highlight, shellAccent());
    m_bar->setPalette(barPalette);
    body->addWidget(m_bar);

    // The counts sit in a widget of their own so that refresh() can hide the row as a whole, which
    // a bare layout does not offer. The indeterminate, pill and safety rows do the same.
    m_countRow = new QWidget(this);
    auto *countLayout = new QHBoxLayout(m_countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    m_count = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), m_countRow);
    m_count->setObjectName(QStringLiteral("progress-count"));
    m_remaining = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), m_countRow);
    m_remaining->setObjectName(QStringLiteral("progress-remaining"));
    countLayout->addWidget(m_count);
    countLayout->addStretch(1);
    countLayout->addWidget(m_remaining);
    body->addWidget(m_countRow);

    m_indeterminateRow = new QWidget(this);
    auto *indeterminateLayout = new QHBoxLayout(m_indeterminateRow);
    indeterminateLayout->setContentsMargins(0, 0, 0, 0);
    indeterminateLayout->setSpacing(9);
    m_spinner = new QProgressBar(m_indeterminateRow);
    m_spinner->setObjectName(QStringLiteral("progress-spinner"));
    // Equal minimum and maximum put a QProgressBar into its busy state, with movement but no
    // value.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 6);
    m_spinner->setPalette(barPalette);
    m_indeterminate = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), m_indeterminateRow);
    m_indeterminate->setObjectName(QStringLiteral("progress-indeterminate"));
    m_indeterminate->setWordWrap(true);
    indeterminateLayout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    indeterminateLayout->addWidget(m_indeterminate, 1);
    body->addWidget(m_indeterminateRow);

    m_pillRow = new QWidget(this);
    auto *pillLayout = new QHBoxLayout(m_pillRow);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->setSpacing(8);
    // Three labels match the most figures operationProgress() can produce: loss, speed and peak
    // memory. They are reused on each refresh; a fourth figure would need another label here to be
    // seen.
    for (int i = 0; i < 3; ++i) {
        auto *pill = new Pill(m_pillRow);
        pill->setObjectName(QStringLiteral("progress-pill"));
        pillLayout->addWidget(pill);
        m_pills.push_back(pill);
    }
    pillLayout->addStretch(1);
    body->addWidget(m_pillRow);

    auto *timing = new QHBoxLayout;
    timing->setSpacing(18);
    m_elapsed = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), this);
    m_elapsed->setObjectName(QStringLiteral("progress-elapsed"));
    m_freshness = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), this);
    m_freshness->setObjectName(QStringLiteral("progress-freshness"));
    const auto icon = [this](const char *name) {
        auto *label = new QLabel(this);
        label->setPixmap(ParvelIcons::tinted(QString::fromLatin1(name), canvasMuted()).pixmap(13, 13));
        return label;
    };
    auto *clock = new QHBoxLayout;
    clock->setSpacing(5);
    clock->addWidget(icon("clock"));
    clock->addWidget(m_elapsed);
    timing->addLayout(clock);
    auto *fresh = new QHBoxLayout;
    fresh->setSpacing(5);
    // Kept as a member because tick() hides it together with the freshness text; the clock icon
    // always stays.
    m_freshnessIcon = icon("waveform.path.ecg");
    fresh->addWidget(m_freshnessIcon);
    fresh->addWidget(m_freshness);
    timing->addLayout(fresh);
    timing->addStretch(1);
    body->addLayout(timing);

    m_closeSafetyRow = new QWidget(this);
    m_closeSafetyRow->setObjectName(QStringLiteral("progress-close-safety-row"));
    auto *safety = new QHBoxLayout(m_closeSafetyRow);
    safety->setContentsMargins(0, 0, 0, 0);
    safety->setSpacing(6);
    // Adding the icon to this layout moves it from the view into the row widget, so it disappears
    // when the row is hidden.
    safety->addWidget(icon("lock.shield"), 0, Qt::AlignTop);
    m_closeSafety = plainLabel({}, ParvelDesign::font(TextStyle::callout), canvasMuted(), m_closeSafetyRow);
    m_closeSafety->setObjectName(QStringLiteral("progress-close-safety"));
    m_closeSafety->setWordWrap(true);
    safety->addWidget(m_closeSafety, 1);
    body->addWidget(m_closeSafetyRow);

    auto *actions = new AdaptiveRow(8);
    // Captures the local actions pointer by reference, so it must not be used after the
    // constructor returns.
    const auto makeButton = [&](const char *text, const char *name) {
        auto *button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        actions->addWidget(button);
        return button;
    };
    m_cancel = makeButton("Cancel Safely", "operation-cancel");
    m_retry = makeButton("Retry", "operation-retry");
    m_recover = makeButton("Recover Interrupted Run", "operation-recover");
    m_resume = makeButton("Resume Training", "operation-resume");
    body->addLayout(actions);

    // Wraps an action as a click handler that locks the store at the moment of the click. The
    // locked pointer also keeps the store alive until the action returns.
    const auto withStore = [this](auto action) {
        return [this, action] {
            if (auto store = m_store.lock())
                action(*store);
        };
    };
    connect(m_cancel, &QPushButton::clicked, this,
        withStore([](WorkspaceStore &store) { detach(store.cancelTraining()); }));
    connect(m_retry, &QPushButton::clicked, this,
        withStore([](WorkspaceStore &store) { store.retryLastOperation(); }));
    connect(m_recover, &QPushButton::clicked, this,
        withStore([](WorkspaceStore &store) { store.recoverRun(); }));
    connect(m_resume, &QPushButton::clicked, this,
        withStore([](WorkspaceStore &store) { store.resumeRun(); }));

    // One second matches the whole seconds the timing texts show. The timer is only configured
    // here; updateTimer() starts it.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &OperationProgressView::tick);
}

// Applies a record to all the widgets. The record is kept because tick() and setReduceMotion()
// need it later, without the caller passing it again.
void OperationProgressView::refresh(const OperationProgress &progress)
{
    auto store = m_store.lock();
    if (!store)
        return;
    m_progress = progress;
    const OperationProgressModel model = operationProgress(progress, *store, m_reduceMotion);
    const QColor tone = toneColor(model.tone);
    if (m_card->title() != model.title)
        m_card->setTitle(model.title);
    if (m_card->subtitle() != model.subtitle)
        m_card->setSubtitle(model.subtitle);
    // The card's symbol follows the status.
    m_card->setSymbol(model.symbol, tone);
    setAccessibleName(model.title);
    setAccessibleDescription(model.statusValue);
    // The bar says what it measures ("Training progress"); its value is the percentage.
    const QString barName = model.title + QStringLiteral(" progress");
    if (m_bar->accessibleName() != barName)
        m_bar->setAccessibleName(barName);
    if (m_spinner->accessibleName() != barName)
        m_spinner->setAccessibleName(barName);

    // The headline is the percentage when there is one, otherwise the status word in a smaller
    // font. Text and font are chosen by the same flag and have to change together.
    ViewUpdates::setText(m_headline, model.measurable ? model.percentText : model.statusWord);
    m_headline->setFont(model.measurable ? ParvelDesign::font(TextStyle::title3, QFont::DemiBold)
                                         : ParvelDesign::font(TextStyle::callout, QFont::DemiBold));
    setForeground(m_headline, tone);

    ViewUpdates::setShown(m_bar, model.measurable);
    ViewUpdates::setShown(m_countRow, model.measurable);
    if (model.measurable) {
        // Truncated, not rounded: 2 of 3 puts the bar at 666 of 1000 while the headline reads 67%.
        const int value = int(model.fraction * 1000.0);
        if (m_bar->value() != value)
            m_bar->setValue(value);
        ViewUpdates::setText(m_count, model.countText);
        ViewUpdates::setText(m_remaining, model.remainingText.value_or(QString()));
        // An estimate may be missing even when the counts are known, so this label is hidden
        // separately from its row.
        ViewUpdates::setShown(m_remaining, model.remainingText.has_value());
    }
    ViewUpdates::setShown(m_indeterminateRow, model.showsIndeterminate);
    ViewUpdates::setShown(m_spinner, model.showsSpinner);
    ViewUpdates::setText(m_indeterminate, model.indeterminateText);

    ViewUpdates::setShown(m_pillRow, !model.pills.empty());
    // Fills the labels from the left and hides the surplus. With two figures, the first two labels
    // show them and the third is hidden.
    for (std::size_t i = 0; i < m_pills.size(); ++i) {
        ViewUpdates::setShown(m_pills[i], i < model.pills.size());
        if (i < model.pills.size())
            ViewUpdates::setText(m_pills[i], model.pills[i]);
    }

    // A stored record may carry no safety text; its icon alone would say nothing.
    ViewUpdates::setShown(m_closeSafetyRow, !model.closeSafety.isEmpty());
    ViewUpdates::setText(m_closeSafety, model.closeSafety);

    const std::pair<QPushButton *, ProgressButtonModel> buttons[] = { { m_cancel, model.cancel },
        { m_retry, model.retry }, { m_recover, model.recover }, { m_resume, model.resume } };
    for (const auto &[button, state] : buttons) {
        // Visibility and enabled state are independent: a button can be on show yet wait for the
        // execution to become idle.
        ViewUpdates::setShown(button, state.shown);
        ViewUpdates::setEnabled(button, state.enabled);
    }

    // Must be set before updateTimer(), which reads it.
    m_live = model.timingIsLive;
    // Writes the timing at once instead of up to a second later. For an operation that has just
    // ended this is also the last write, as the timer then stops.
    tick();
    updateTimer();
}

// Repeats the last refresh so a visible spinner reacts immediately. Before any record arrives the
// flag is just stored for the first refresh.
void OperationProgressView::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    if (m_progress)
        refresh(*m_progress);
}

bool OperationProgressView::isTimerRunning() const { return m_timer->isActive(); }

void OperationProgressView::tick()
{
    auto store = m_store.lock();
    if (!store || !m_progress)
        return;
    // The time comes from the store's clock, not directly from the system's.
    const ProgressTimingModel timing = progressTiming(*m_progress, store->now());
    ViewUpdates::setText(m_elapsed, timing.elapsed);
    // Text and icon share one condition, so the icon never stands alone.
    ViewUpdates::setShown(m_freshness, timing.freshness.has_value());
    ViewUpdates::setShown(m_freshnessIcon, timing.freshness.has_value());
    if (timing.freshness)
        ViewUpdates::setText(m_freshness, *timing.freshness);
}

void OperationProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer does not run while the view is hidden, so the timing may be out of date and is
    // corrected before ticking resumes.
    tick();
    updateTimer();
}

void OperationProgressView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

// Brings the timer in line with m_live and visibility; called whenever either may have changed.
void OperationProgressView::updateTimer()
{
    const bool run = m_live && isVisible();
    // Starting a QTimer that is already running restarts its interval. Without the isActive()
    // check, refreshes arriving more often than once a second would keep pushing the next tick
    // back.
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run && m_timer->isActive())
        m_timer->stop();
}

} // namespace parvel
