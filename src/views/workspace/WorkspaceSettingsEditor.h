#pragma once

#include "views/workspace/SettingsEditorPresentation.h"

#include <QDialog>

#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace parvel {

class RefreshScheduler;
class WorkspaceStore;

// The sheet that edits one half of a project's settings on a copy taken when it opens. Typing
// changes the copy only when the text reads; nothing reaches the project until "Apply"
// succeeds, which closes the sheet; a refused apply keeps it open with the reason.
class WorkspaceSettingsEditor final : public QDialog {
    Q_OBJECT
public:
    WorkspaceSettingsEditor(
        std::shared_ptr<WorkspaceStore> store, SettingsScope scope, QWidget *parent = nullptr);

    const WorkspaceSettingsDraft &draft() const { return m_draft; }
    const WorkspaceSettingsDraft &original() const { return m_original; }
    void refresh();

private:
    void applyDraft();
    QLineEdit *addBudgetField(QVBoxLayout *column, const QString &label,
        const QString &placeholder, const char *name, const QString &text);

    std::shared_ptr<WorkspaceStore> m_store;
    SettingsScope m_scope;
    WorkspaceSettingsDraft m_original;
    WorkspaceSettingsDraft m_draft;
    SettingsTexts m_texts;
    std::optional<QString> m_error;
    RefreshScheduler *m_scheduler;
    QLabel *m_model = nullptr;
    QAbstractButton *m_guided = nullptr;
    QAbstractButton *m_expert = nullptr;
    QLineEdit *m_training = nullptr;
    QWidget *m_expertBox = nullptr;
    QLineEdit *m_learningRate = nullptr;
    QSpinBox *m_iterations = nullptr;
    QLabel *m_guidedNote = nullptr;
    QLineEdit *m_response = nullptr;
    QCheckBox *m_limitsInput = nullptr;
    QWidget *m_inputBox = nullptr;
    QLineEdit *m_input = nullptr;
    QLabel *m_inputNote = nullptr;
    QLabel *m_context = nullptr;
    QLabel *m_impact = nullptr;
    QWidget *m_messageBox = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace parvel
