/*
 * Restores a remembered acceptance at construction, combines it with the release's status to
 * answer the gate, and writes it back in accept(). After construction the gate reads only members,
 * so later changes to the stored entries go unnoticed.
 */
#include "shell/LegalAcceptanceStore.h"

#include "platform/DefaultsStore.h"

namespace parvel {

LegalAcceptanceStore::LegalAcceptanceStore(std::optional<LegalRelease> release,
                                           std::shared_ptr<DefaultsStore> defaults, Clock clock,
                                           QObject *parent)
    : QObject(parent)
    , m_release(std::move(release))
    , m_defaults(std::move(defaults))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // Either layer of the nested optional being empty counts as not accepted.
    if (m_release && m_defaults)
        m_accepted = m_defaults->boolean(m_release->acceptanceKey()).value_or(std::nullopt).value_or(false);
}

bool LegalAcceptanceStore::isGateOpen() const
{
    // The status is tested here too because the constructor restores m_accepted without looking at
    // it.
    return m_release && m_release->status == u"approved" && m_accepted;
}

void LegalAcceptanceStore::accept()
{
    if (!m_release || m_release->status != u"approved")
        return;
    const QString key = m_release->acceptanceKey();
    if (m_defaults) {
        // A failed write leaves this run accepted; the terms are asked for again next launch.
        (void)m_defaults->setBoolean(key, true);
        (void)m_defaults->setNumber(key + QStringLiteral(".date"),
                                    double(m_clock().toMSecsSinceEpoch()) / 1000.0);
    }
    // A repeated call has already rewritten both entries, date included, but must not emit
    // changed() again.
    if (m_accepted)
        return;
    m_accepted = true;
    Q_EMIT changed();
}

} // namespace parvel
