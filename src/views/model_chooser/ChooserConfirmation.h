#pragma once

#include "views/model_chooser/CandidateActionsContent.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace parvel {

// A small confirmation over the chooser. Neither button answers Return, so a stray key press
// starts nothing; Escape and the cancel button reject it.
class ChooserConfirmation final : public QDialog {
    Q_OBJECT

public:
    ChooserConfirmation(const ConfirmationContent &content, const QString &cancelTitle,
        QWidget *parent);

    void setContent(const ConfirmationContent &content);
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void confirmed();

private:
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_cancel;
    QPushButton *m_action;
};

} // namespace parvel
