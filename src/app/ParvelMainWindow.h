#pragma once

#include <QMainWindow>

#include <functional>

class QScrollArea;
class QStackedWidget;

namespace parvel {

class LegalAcceptanceStore;
class ParvelCommands;
class ProjectSessionRegistry;

// The main window: the desktop's own title bar and frame, a standard menu bar, and a content
// area chosen by the legal gate: the legal-terms view until the terms of the shipped release
// are accepted, then the workspace content, switched in the same window at once. Opens at
// 1280 × 820 and keeps its content at least 900 × 620, both within the screen's available
// area: on a smaller screen the window yields and the content scrolls.
class ParvelMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize { 1280, 820 };
    static constexpr QSize minimumContentSize { 900, 620 };
    // Room left on the available area for the desktop's title bar and frame.
    static constexpr QSize frameAllowance { 16, 48 };

    struct WindowSizes {
        QSize first;
        QSize minimum;

        friend bool operator==(const WindowSizes &, const WindowSizes &) = default;
    };
    // The window's first and minimum sizes (content plus a menu bar `menuHeight` high) on a
    // screen whose available area is `available`.
    static WindowSizes windowSizes(const QSize &available, int menuHeight);

    ParvelMainWindow(LegalAcceptanceStore *legal, std::function<ProjectSessionRegistry *()> registryAccess,
                     ParvelCommands *commands, std::function<void()> quit, QWidget *parent = nullptr);

    // The legal view, or the workspace content once the gate is open.
    QWidget *content() const;
    bool showsWorkspace() const { return m_workspace != nullptr; }

private:
    void showGatedContent();

    LegalAcceptanceStore *m_legal;
    std::function<ProjectSessionRegistry *()> m_registryAccess;
    std::function<void()> m_quit;
    QScrollArea *m_scroll = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_legalView = nullptr;
    QWidget *m_workspace = nullptr;
};

} // namespace parvel
