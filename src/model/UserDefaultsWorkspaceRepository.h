#pragma once

#include "model/WorkspacePersisting.h"
#include "platform/DefaultsStore.h"

#include <QString>
#include <memory>
#include <optional>

namespace parvel {

// One project's workspace state, kept as JSON data under its own key in the user defaults.
// Nothing is cached: every load reads the store and every save writes it.
class UserDefaultsWorkspaceRepository final : public WorkspacePersisting {
public:
    UserDefaultsWorkspaceRepository(std::shared_ptr<DefaultsStore> defaults, QString stateKey);

    const std::shared_ptr<DefaultsStore> &defaults() const { return m_defaults; }
    const QString &stateKey() const { return m_stateKey; }
    // Where a stored value that could not be read is kept before anything overwrites it.
    QString unreadableKey() const { return m_stateKey + QStringLiteral(".unreadable"); }

    // Nothing when no value is stored, or it is not data, or it does not decode. A value that
    // is there but unusable is first copied to unreadableKey(), so that saving a fresh state
    // afterwards loses nothing; the value itself stays where it is. When the defaults cannot
    // be read, the error; saves are then refused until the key reads as empty, so a state
    // that was never read is never replaced.
    WorkspaceLoad load() override;
    [[nodiscard]] std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state) override;

private:
    void keepUnreadableValue(const QByteArray &bytes);

    std::shared_ptr<DefaultsStore> m_defaults;
    QString m_stateKey;
    DefaultsUnreadKey m_unread;
};

} // namespace parvel
