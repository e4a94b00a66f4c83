#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace parvel {

class ParvelDisclosure;

// How to use an exported package outside the application. The package's own USAGE.md, written
// by the engine that made it, says how to load it; this view shows that text as it stands and
// runs nothing.
class PackageUsageView final : public QWidget {
    Q_OBJECT
public:
    explicit PackageUsageView(QWidget *parent = nullptr);

    // The package folder whose USAGE.md to show; read again only when the folder changes.
    void setPackagePath(const QString &path);

    // The text of `<packagePath>/USAGE.md`: nothing when it is missing, not a regular file,
    // larger than the size cap, empty, or not UTF-8.
    static std::optional<QString> usageNotes(const QString &packagePath);

    ParvelDisclosure *commandGroup() const { return m_commandGroup; }
    QLabel *commandLabel() const { return m_command; }

private:
    ParvelDisclosure *m_commandGroup;
    QLabel *m_command;
    std::optional<QString> m_packagePath;
};

} // namespace parvel
