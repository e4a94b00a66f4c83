#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace parvel {

class LegalAcceptanceStore;

// The window's content while the legal terms are not accepted: which release is in force,
// the links to its documents, and an agreement box that must be ticked before "Continue".
// Without a verified release it shows only the reinstall message and "Quit".
class LegalAcceptanceView : public QWidget {
    Q_OBJECT
public:
    LegalAcceptanceView(LegalAcceptanceStore *store, std::function<void()> quit,
                        QWidget *parent = nullptr);

    QCheckBox *agreement() const { return m_agreement; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *quitButton() const { return m_quit; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    LegalAcceptanceStore *m_store;
    QCheckBox *m_agreement = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_quit = nullptr;
    bool m_focusPlaced = false;
};

} // namespace parvel
