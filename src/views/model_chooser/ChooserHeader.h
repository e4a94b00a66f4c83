#pragma once

#include "model/ModelSelectionDetails.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace parvel {

struct ModelChooserSheetContent;

// The top of the chooser: its title, the subtitle of the current stage, the dismiss button,
// and the strip of the five stages with the current one marked, above a hairline.
class ChooserHeader final : public QWidget {
    Q_OBJECT

public:
    explicit ChooserHeader(QWidget *parent = nullptr);

    QPushButton *dismiss() const { return m_dismiss; }
    // Shows the dismiss title, the subtitle and the stage strip of `content`.
    void setContent(const ModelChooserSheetContent &content);

private:
    QLabel *m_subtitle;
    QPushButton *m_dismiss;
    QWidget *m_strip;
    std::vector<QLabel *> m_stageTitles;
    // The stage marked in the strip; none before the first content.
    std::optional<ModelSelectionStage> m_stage;
};

} // namespace parvel
