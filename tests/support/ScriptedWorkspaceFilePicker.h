#pragma once

#include "workspace/WorkspaceFilePicking.h"

#include <deque>
#include <vector>

namespace parvel {

// A file picker that answers from a script: each call takes the next queued answer
// (nothing = the user cancelled) and records what it was asked.
class ScriptedWorkspaceFilePicker final : public WorkspaceFilePicking {
public:
    struct Request {
        QString prompt;
        bool folder = true;
        FilePickerPurpose purpose = FilePickerPurpose::openProject;
        QStringList extensions;
    };

    void queueAnswer(std::optional<QUrl> answer) { m_answers.push_back(std::move(answer)); }
    const std::vector<Request> &requests() const { return m_requests; }

    std::optional<QUrl> chooseFolder(FilePickerPurpose purpose, const QString &prompt) override;
    std::optional<QUrl> chooseFile(
        FilePickerPurpose purpose, const QString &prompt, const QStringList &extensions) override;

private:
    std::optional<QUrl> next();

    std::deque<std::optional<QUrl>> m_answers;
    std::vector<Request> m_requests;
};

} // namespace parvel
