#pragma once

// The picture program's scenes. Each area registers its scenes from its own file
// (tools/screens/Scenes<Area>.cpp) with a static `SceneRegistrar`; nothing shared is edited.
//
//     static const parvel::screens::SceneRegistrar chromeEmpty {
//         "context-bar-empty", { QSize(1280, 96) },
//         [](parvel::screens::SceneContext &) { return std::make_unique<MyWidget>(); } };
//
// The program shows each scene's widget offscreen at every size given (the first is the
// default), lets it settle, and writes <name>.png (and <name>-<w>x<h>.png for the others).

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace parvel::screens {

struct SceneContext {
    // A private folder for the scene's files (projects, datasets), removed after the run.
    QString workDirectory;
    // What to photograph instead of the returned widget (for example a sheet it opened).
    QPointer<QWidget> grabTarget;
    // Called after the widget is shown and laid out, before the picture is taken.
    std::function<void(QWidget *)> afterShow;
    // Called once the picture is taken, before the widget goes (for example to close a sheet).
    std::function<void()> cleanup;
};

using SceneBuilder = std::function<std::unique_ptr<QWidget>(SceneContext &)>;

struct Scene {
    QString name;
    QList<QSize> sizes;
    SceneBuilder build;
};

std::vector<Scene> &scenes();

struct SceneRegistrar {
    SceneRegistrar(const char *name, QList<QSize> sizes, SceneBuilder build);
};

// Lets queued refreshes, layouts and paints run (a few event-loop turns).
void settle();

} // namespace parvel::screens
