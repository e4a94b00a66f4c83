#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace parvel {

class PathSummary;
class WorkspaceStore;

// A titled evidence path with "Reveal in Finder" and "Copy Path".
class PathActionsView final : public QWidget {
    Q_OBJECT
public:
    PathActionsView(const QString &title, const QString &path,
        std::weak_ptr<WorkspaceStore> store, QWidget *parent = nullptr);

    void setPath(const QString &path);
    const QString &path() const { return m_path; }

    // Where "Copy Path" writes: replace the contents with a text, read the text back.
    struct Clipboard {
        std::function<void(const QString &)> replace;
        std::function<QString()> read;
    };
    static Clipboard systemClipboard();

    // Puts `path` on the clipboard and tells the store. The clipboard reports no failure, so
    // the text is read back: only a path that is really there is announced as copied.
    static void copyPath(WorkspaceStore &store, const QString &path, const Clipboard &clipboard);

private:
    QString m_path;
    std::weak_ptr<WorkspaceStore> m_store;
    PathSummary *m_summary;
    QPushButton *m_reveal;
    QPushButton *m_copy;
};

} // namespace parvel
