// Scenes of the design system: tokens, shared views and the icon table.

#include "SceneRegistry.h"

#include "design/ParvelCanvasBackground.h"
#include "design/ParvelCard.h"
#include "design/ParvelDesign.h"
#include "design/ParvelDisclosure.h"
#include "design/ParvelIcons.h"
#include "design/ParvelSectionLabel.h"
#include "design/ParvelTag.h"
#include "design/QuorvaneMark.h"

#include <QDirIterator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace parvel::screens {
namespace {

using namespace parvel::ParvelDesign;

// Returns a chip with its token name below it. The parent owns the box, and the box owns the rest,
// so the caller only places it in a layout.
QWidget *swatch(const QString &name, const QColor &color, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *chip = new QLabel(box);
    chip->setFixedSize(96, 36);
    // A label does not paint its own background by default. Without this, the Window colour set
    // below would not show.
    chip->setAutoFillBackground(true);
    QPalette p = chip->palette();
    p.setColor(QPalette::Window, color);
    chip->setPalette(p);
    layout->addWidget(chip);
    layout->addWidget(plainLabel(name, instrumentCaption(), canvasMuted(), box));
    return box;
}

// Stacks one sample of each shared view in a single column, from the brand marks down to the
// disclosures. The column's own spacing is 0, so the gaps between the upper groups come from the
// explicit addSpacing calls.
std::unique_ptr<QWidget> designSystem(SceneContext &)
{
    auto page = std::make_unique<ParvelCanvasBackground>();
    auto *column = new QVBoxLayout(page.get());
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);

    // Made without a parent; addLayout below hands it to the column, which then owns it. The grid
    // and the tag row work the same way.
    auto *brand = new QHBoxLayout;
    brand->setSpacing(12);
    // The marks are centred vertically so that the three heights line up with each other and with
    // the title.
    for (const int size : { 16, 32, 64 })
        brand->addWidget(new QuorvaneMark(size, page.get()), 0, Qt::AlignVCenter);
    brand->addWidget(plainLabel(QStringLiteral("Quorvane Parvel"), ParvelDesign::font(TextStyle::title), canvasInk(), page.get()));
    brand->addStretch();
    column->addLayout(brand);
    column->addSpacing(16);

    column->addWidget(new ParvelSectionLabel(QStringLiteral("Colour tokens"), page.get()));
    column->addSpacing(8);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const std::pair<const char *, QColor> tokens[] = {
        { "shell", shell() }, { "sidebarShell", sidebarShell() }, { "evidenceShell", evidenceShell() },
        { "shellText", shellText() }, { "shellMuted", shellMuted() }, { "shellLine", shellLine() },
        { "canvas", canvas() }, { "canvasInk", canvasInk() }, { "canvasMuted", canvasMuted() },
        { "accent", accent() }, { "shellAccent", shellAccent() }, { "signal", signal() },
        { "canvasSignal", canvasSignal() }, { "alert", alert() }, { "experimental", experimental() },
        { "success", success() },
    };
    int index = 0;
    for (const auto &[name, color] : tokens) {
        // Eight swatches to a row: index 7 goes to row 0, column 7, and index 8 starts row 1, so
        // the 16 tokens fill two rows. A seventeenth would start a third.
        grid->addWidget(swatch(QString::fromLatin1(name), color, page.get()), index / 8, index % 8);
        ++index;
    }
    column->addLayout(grid);
    column->addSpacing(16);

    auto *tags = new QHBoxLayout;
    tags->setSpacing(18);
    tags->addWidget(new ParvelTag(QStringLiteral("Ready"), accent(), page.get()));
    tags->addWidget(new ParvelTag(QStringLiteral("Recorded"), success(), page.get()));
    tags->addWidget(new ParvelTag(QStringLiteral("Experimental"), experimental(), page.get()));
    tags->addWidget(new ParvelTag(QStringLiteral("Regression"), alert(), page.get()));
    tags->addStretch();
    column->addLayout(tags);
    column->addSpacing(8);

    auto *body = plainLabel(QStringLiteral("Measure the baseline before training. Every result is kept with its evidence."),
                            supportingText(), canvasInk(), page.get());
    body->setWordWrap(true);
    auto *card = new ParvelCard(QStringLiteral("Baseline evaluation"),
                                QStringLiteral("Frozen answers of the base model on the test split, recorded before any training."),
                                QStringLiteral("chart.bar"), body, page.get());
    column->addWidget(card);
    column->addWidget(new ParvelCard(std::nullopt, std::nullopt, QStringLiteral("cpu"),
                                     plainLabel(QStringLiteral("A card with a symbol only shows no header."),
                                                supportingText(), canvasMuted(), page.get()),
                                     page.get()));
    // Never expanded here, to show the closed state next to the open one below. If the word
    // "hidden" appears in the picture, the starting state has changed.
    auto *closed = new ParvelDisclosure(QStringLiteral("Advanced options"), QStringLiteral("slider.horizontal.3"),
                                        plainLabel(QStringLiteral("hidden"), supportingText(), canvasInk()), page.get());
    column->addWidget(closed);
    auto *open = new ParvelDisclosure(QStringLiteral("What the engine recorded"), QStringLiteral("terminal"),
                                      plainLabel(QStringLiteral("run-20260101-abcdef · 3 checkpoints"),
                                                 instrumentCaption(), canvasInk()),
                                      page.get());
    open->setExpanded(true);
    column->addWidget(open);
    // Absorbs the spare height, so the views above keep their natural size.
    column->addStretch();
    return page;
}

// Draws every icon found in the compiled-in resource folder, once on the light scheme and once on
// the dark one. A new icon turns up here without an edit to this function.
std::unique_ptr<QWidget> iconTable(SceneContext &)
{
    auto page = std::make_unique<QWidget>();
    auto *rows = new QVBoxLayout(page.get());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QStringList symbols;
    QDirIterator it(QStringLiteral(":/parvel/icons"));
    while (it.hasNext())
        symbols << it.next().section(QLatin1Char('/'), -1).chopped(4);
    // Sorted so that the table does not depend on the order in which the iterator returns the
    // files.
    symbols.sort();
    const std::pair<QColor, QColor> schemes[] = { { canvas(), canvasInk() }, { shell(), shellText() } };
    for (const auto &[background, ink] : schemes) {
        auto *panel = new QWidget(page.get());
        // Picks the panel style by comparing colours, so it relies on canvas() and shell() being
        // different; a further scheme with another background would get the chrome style.
        background == canvas() ? applyCanvas(panel) : applyChrome(panel);
        auto *grid = new QGridLayout(panel);
        grid->setContentsMargins(16, 12, 16, 12);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(6);
        int i = 0;
        for (const QString &symbol : symbols) {
            auto *cell = new QHBoxLayout;
            auto *glyph = new QLabel(panel);
            // Rendered for the panel's pixel ratio, so the 20-pixel glyph stays sharp on a scaled
            // display.
            glyph->setPixmap(ParvelIcons::pixmap(symbol, ink, 20, panel->devicePixelRatioF()));
            cell->addWidget(glyph);
            cell->addWidget(plainLabel(symbol, ParvelDesign::font(TextStyle::footnote), ink, panel), 1);
            // Four icons to a row: i = 5 goes to row 1, column 1.
            grid->addLayout(cell, i / 4, i % 4);
            ++i;
        }
        rows->addWidget(panel);
    }
    return page;
}

// The application icon at desktop-entry size (resources/AppIcon.png is this picture).
std::unique_ptr<QWidget> appIcon(SceneContext &context)
{
    auto holder = std::make_unique<QWidget>();
    // Keeps the area around the mark transparent instead of filling it with the window colour.
    holder->setAttribute(Qt::WA_TranslucentBackground);
    // Must match the 256 by 256 size the scene is registered with below, as no layout resizes the
    // mark.
    auto *mark = new QuorvaneMark(256, holder.get());
    mark->move(0, 0);
    // The mark itself is photographed, not its holder. The holder owns it, so it lives as long as
    // the returned widget.
    context.grabTarget = mark;
    return holder;
}

const SceneRegistrar appIconScene { "app-icon", { QSize(256, 256) }, appIcon };
const SceneRegistrar designScene { "design-system", { QSize(900, 820) }, designSystem };
const SceneRegistrar iconScene { "design-icons", { QSize(1100, 760) }, iconTable };

} // namespace
} // namespace parvel::screens
