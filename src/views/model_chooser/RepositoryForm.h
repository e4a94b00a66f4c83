#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace parvel {

class DisclosureSection;

// The form for a model-hub repository: its id or address, an optional revision folded away
// under a disclosure, and "Inspect Repository".
class RepositoryForm final : public QWidget {
    Q_OBJECT

public:
    explicit RepositoryForm(QWidget *parent = nullptr);

    // Shows or hides the form; each time it opens again, the revision starts folded away.
    void setOpen(bool open);
    // The texts the sheet holds, written only where the fields differ; inspecting needs an idle
    // store and a source.
    void setContent(const QString &source, const QString &revision, bool idle);
    void focusSource();

Q_SIGNALS:
    void sourceEdited(const QString &text);
    void revisionEdited(const QString &text);
    void inspect();

private:
    QLineEdit *m_source;
    DisclosureSection *m_revisionSection;
    QLineEdit *m_revision;
    QPushButton *m_inspect;
    bool m_open = false;
};

} // namespace parvel
