#include "ScriptedWorkspaceFilePicker.h"

namespace parvel {

std::optional<QUrl> ScriptedWorkspaceFilePicker::chooseFolder(const QString &prompt)
{
    m_requests.push_back(Request { prompt, true, {} });
    return next();
}

std::optional<QUrl> ScriptedWorkspaceFilePicker::chooseFile(
    const QString &prompt, const QStringList &extensions)
{
    m_requests.push_back(Request { prompt, false, extensions });
    return next();
}

std::optional<QUrl> ScriptedWorkspaceFilePicker::next()
{
    // An unscripted call counts as a cancelled panel.
    if (m_answers.empty())
        return std::nullopt;
    std::optional<QUrl> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

} // namespace parvel
