#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace parvel {

class ProjectSessionRegistry;

// The sheet that names a new project and asks where its folder goes. It only edits the name:
// the folder choice goes through the registry's picker and the creation, with every refusal,
// belongs to the registry. It closes after the folder panel whatever the answer.
class NewProjectView final : public QDialog {
    Q_OBJECT
public:
    explicit NewProjectView(ProjectSessionRegistry &registry, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPushButton *chooseLocationButton() const { return m_chooseLocation; }
    QLabel *nameRefusal() const { return m_refusal; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseLocation();
    void nameEdited(const QString &name);

    ProjectSessionRegistry &m_registry;
    QLineEdit *m_name;
    QPushButton *m_chooseLocation;
    QLabel *m_refusal;
};

} // namespace parvel
