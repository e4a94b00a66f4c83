/*
 * Both choosers record the request first and then take the front of one shared answer queue, so
 * answers must be queued in the order the calls will come, folders and files mixed.
 */
#include "ScriptedWorkspaceFilePicker.h"

namespace parvel {

std::optional<QUrl> ScriptedWorkspaceFilePicker::chooseFolder(
    FilePickerPurpose purpose, const QString &prompt)
{
    m_requests.push_back(Request { prompt, true, purpose, {} });
    return next();
}

std::optional<QUrl> ScriptedWorkspaceFilePicker::chooseFile(
    FilePickerPurpose purpose, const QString &prompt, const QStringList &extensions)
{
    m_requests.push_back(Request { prompt, false, purpose, extensions });
    return next();
}

std::optional<QUrl> ScriptedWorkspaceFilePicker::next()
{
    // An unscripted call counts as a cancelled panel.
    if (m_answers.empty())
        return std::nullopt;
    // Moved out before the pop, which destroys the front element.
    std::optional<QUrl> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

} // namespace parvel
