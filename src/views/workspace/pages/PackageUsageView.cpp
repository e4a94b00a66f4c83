#include "views/workspace/pages/PackageUsageView.h"

#include "design/ParvelCard.h"
#include "design/ParvelDisclosure.h"
#include "views/workspace/pages/PageWidgets.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvel {

using namespace ParvelDesign;

QString PackageUsageView::commandExample()
{
    return u"python -m mlx_lm generate \\\n"
           u"  --model '/absolute/path/to/exact-base-model' \\\n"
           u"  --adapter-path '/absolute/path/to/package/adapter' \\\n"
           u"  --prompt 'Your prompt' --max-tokens 128 --temp 0"_s;
}

PackageUsageView::PackageUsageView(QWidget *parent)
    : QWidget(parent)
    , m_commandGroup(nullptr)
    , m_command(PageWidgets::verbatimText(commandExample(), TextStyle::callout))
{
    setObjectName(u"package-usage"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new ParvelCard(u"Use your exported adapter"_s,
        u"A package is not a standalone app or a complete base model"_s, u"terminal"_s,
        nullptr, this);
    outer->addWidget(card);
    outer->addStretch(1);
    QVBoxLayout *body = card->contentLayout();
    body->setSpacing(12);

    const QFont text = ParvelDesign::font(TextStyle::body);
    body->addWidget(PageWidgets::wrappedText(
        u"1. Keep the package folder intact. New exports include USAGE.md with a runnable "
        u"MLX-LM example and package verification instructions."_s,
        text, canvasInk(), card));
    body->addWidget(PageWidgets::wrappedText(
        u"2. Use an Apple Silicon Mac and a separate Python environment with MLX-LM. The exact "
        u"base model is required separately: match package.json \u2192 provenance \u2192 "
        u"model_identity, including its revision or local content hash."_s,
        text, canvasInk(), card));
    body->addWidget(PageWidgets::wrappedText(
        u"3. Load that local base model together with the package\u2019s adapter/ folder. "
        u"Review the model\u2019s license and formatting requirements before running your own "
        u"prompt."_s,
        text, canvasInk(), card));

    m_commandGroup = new ParvelDisclosure(u"Command example"_s, u"terminal"_s, nullptr, card);
    m_commandGroup->setObjectName(u"package-usage-command"_s);
    m_command->setParent(m_commandGroup);
    m_command->setObjectName(u"package-usage-command-text"_s);
    // Long placeholder paths keep their lines: the label scrolls sideways rather than wrap.
    m_command->setWordWrap(false);
    m_commandGroup->contentLayout()->addWidget(m_command);
    m_commandGroup->contentLayout()->addWidget(PageWidgets::wrappedText(
        u"Replace both paths. 128 is an example output budget, not a product limit. This "
        u"command is MLX-LM, not the Parvel CLI. Use the model\u2019s native template; "
        u"chat/tool options must match your task. Model files are not included and nothing "
        u"runs from this panel."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), m_commandGroup));
    body->addWidget(m_commandGroup);

    body->addWidget(PageWidgets::wrappedText(
        u"A test prompt does not reproduce the recorded evaluation. Preserve the original "
        u"project, dataset, token settings and suite for reproducible comparisons. The package "
        u"does not include the dataset or Python runtime."_s,
        ParvelDesign::font(TextStyle::callout), canvasMuted(), card));
}

} // namespace parvel
