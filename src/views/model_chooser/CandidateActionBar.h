#pragma once

#include "views/model_chooser/CandidateActionsContent.h"

#include <QWidget>

#include <optional>

class QPushButton;

namespace parvel {

// The foot of the chooser under a hairline: "Test Again…" on the left, and on the right the
// one step the candidate's stage offers: download, test or use it.
class CandidateActionBar final : public QWidget {
    Q_OBJECT

public:
    explicit CandidateActionBar(QWidget *parent = nullptr);

    // Shows the buttons `row` offers; a button the row leaves out keeps its last enabling.
    void setRow(const CandidateActionRow &row);

Q_SIGNALS:
    void download();
    // "Test Again…" or "Test Compatibility…".
    void probe();
    void accept();

private:
    QPushButton *m_testAgain;
    QPushButton *m_download;
    QPushButton *m_test;
    QPushButton *m_accept;
    std::optional<CandidateActionRow> m_row;
};

} // namespace parvel
