/*
 * Declares a widget that takes all its data through one setContent() call and sends the user's
 * edits back as signals, leaving it to the owner to apply them and pass in fresh content.
 */
#pragma once

#include "views/model_chooser/CandidateDetailsContent.h"

#include <QWidget>
#include <array>

class QGridLayout;
class QLabel;
class QPushButton;

namespace parvel {

class DisclosureSection;
class LimitStepper;

// The candidate's details inside the chooser: status, facts, source details and, at the test
// stage, the test limits. Built once; setContent() updates it in place.
class CandidateDetailsView final : public QWidget {
    Q_OBJECT

public:
    explicit CandidateDetailsView(QWidget *parent = nullptr);

    void setContent(const CandidateDetailsContent &content);

Q_SIGNALS:
    void memoryLimitEdited(qint64 mib);
    void timeoutEdited(qint64 seconds);
    void useSuggestedLimit();

private:
    QLabel *m_title;
    QLabel *m_status;
    QGridLayout *m_facts;
    // A fixed set of three pairs, null until the widget code fills them, so a pair must be set
    // before either pointer is used.
    std::array<std::pair<QLabel *, QLabel *>, 3> m_factRows {};
    DisclosureSection *m_source;
    QLabel *m_architecture;
    QLabel *m_revision;
    QLabel *m_folder;
    QPushButton *m_modelCard;
    QWidget *m_providerRow;
    QPushButton *m_providerTerms;
    QPushButton *m_providerPrivacy;
    QLabel *m_licenseNotice;
    QWidget *m_limits;
    QWidget *m_suggestionRow;
    QLabel *m_limitText;
    QPushButton *m_useSuggested;
    QLabel *m_suggestedNote;
    DisclosureSection *m_limitsSection;
    LimitStepper *m_memory;
    LimitStepper *m_time;
    QLabel *m_limitsNote;
    // The raw pointers without an initialiser hold no usable value until the constructor sets
    // them.
    QWidget *m_warningRow = nullptr;
    QLabel *m_warning;
    QLabel *m_technicalNote;
    QLabel *m_changeNote;
    // An empty optional means that no address is held, which is distinct from holding an empty
    // QUrl.
    std::optional<QUrl> m_modelCardAddress;
    std::optional<QUrl> m_termsAddress;
    std::optional<QUrl> m_privacyAddress;
};

} // namespace parvel
