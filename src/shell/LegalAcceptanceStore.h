#pragma once

#include "shell/LegalRelease.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace parvel {

class DefaultsStore;

// The user's acceptance of the shipped legal release, kept in the user defaults under the
// release's acceptance key (true) and the same key + ".date" (seconds since 1970). It holds for
// exactly one pair of release version and licence digest, survives restarts and is never
// withdrawn. Main thread only; emits changed() when `accepted` turns true.
class LegalAcceptanceStore final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `accepted` starts from the defaults: true only when the release's key holds a Boolean
    // true (absent, or a value of another type, reads as false). No clock means the system one.
    LegalAcceptanceStore(std::optional<LegalRelease> release,
                         std::shared_ptr<DefaultsStore> defaults, Clock clock = {},
                         QObject *parent = nullptr);

    const std::optional<LegalRelease> &release() const { return m_release; }
    const std::shared_ptr<DefaultsStore> &defaults() const { return m_defaults; }
    bool accepted() const { return m_accepted; }

    // The legal gate: a release is present, its status is exactly "approved", and the user
    // has accepted it.
    bool isGateOpen() const;

    // Records the acceptance (both entries, written again at each call) and sets `accepted`.
    // Does nothing without an approved release.
    void accept();

Q_SIGNALS:
    void changed();

private:
    std::optional<LegalRelease> m_release;
    std::shared_ptr<DefaultsStore> m_defaults;
    Clock m_clock;
    bool m_accepted = false;
};

} // namespace parvel
