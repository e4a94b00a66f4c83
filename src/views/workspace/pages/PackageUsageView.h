#pragma once

#include <QWidget>

class QLabel;

namespace parvel {

class ParvelDisclosure;

// How to use an exported package outside the application. Static text: it reads and runs
// nothing; the command is an example to select and copy.
class PackageUsageView final : public QWidget {
    Q_OBJECT
public:
    explicit PackageUsageView(QWidget *parent = nullptr);

    // The example command, four lines joined by line feeds.
    static QString commandExample();

    ParvelDisclosure *commandGroup() const { return m_commandGroup; }
    QLabel *commandLabel() const { return m_command; }

private:
    ParvelDisclosure *m_commandGroup;
    QLabel *m_command;
};

} // namespace parvel
