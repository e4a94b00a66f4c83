#pragma once

#include "model/WorkspacePersisting.h"
#include "platform/DefaultsStore.h"

#include <QString>
#include <memory>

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
    // afterwards loses nothing; the value itself stays where it is.
    std::optional<PersistedWorkspace> load() override;
    [[nodiscard]] std::expected<void, WorkspaceSaveError> save(
        const PersistedWorkspace &state) override;

private:
    void keepUnreadableValue(const QByteArray &bytes);

    std::shared_ptr<DefaultsStore> m_defaults;
    QString m_stateKey;
};

} // namespace parvel
