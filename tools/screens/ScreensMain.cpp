// Renders the application's windows and sheets to PNG files, offscreen and without a
// display, so a change can be looked at before it ships:
//     screens [--out DIR] [--list] [NAME-PREFIX...]
// Writes to the build's screens/ folder by default.

#include "SceneRegistry.h"

#include "design/ParvelDesign.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace parvel::screens {

// The list is a function-local static, built on the first call, so a registrar constructed during
// static initialisation finds it ready whatever order the translation units start in.
std::vector<Scene> &scenes()
{
    static std::vector<Scene> all;
    return all;
}

SceneRegistrar::SceneRegistrar(const char *name, QList<QSize> sizes, SceneBuilder build)
{
    scenes().push_back({ QString::fromUtf8(name), std::move(sizes), std::move(build) });
}

// Handling one event can post others, such as layout and then paint, so the queue is drained
// several times. Each turn returns early once nothing is pending, and the 20 ms limit stops a
// steady stream of events from holding it.
void settle()
{
    for (int turn = 0; turn < 6; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace parvel::screens

namespace {

// The first size gets the plain name and later ones carry their dimensions: a scene "home" with
// sizes 800x600 and 400x300 gives home.png and home-400x300.png. Index 0 never reads the list,
// which may be empty.
QString fileName(const parvel::screens::Scene &scene, int index)
{
    if (index == 0)
        return scene.name + QStringLiteral(".png");
    const QSize size = scene.sizes.at(index);
    return scene.name + QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
}

bool render(const parvel::screens::Scene &scene, int index, const QString &outDir,
            const QString &workRoot)
{
    using namespace parvel::screens;
    SceneContext context;
    context.workDirectory = workRoot + QLatin1Char('/') + scene.name + QString::number(index);
    QDir().mkpath(context.workDirectory);
    std::unique_ptr<QWidget> widget = scene.build(context);
    if (!widget)
        return false;
    // A scene registered without sizes falls back to 1280x820 here, because value() tolerates an
    // index outside the list.
    const QSize size = scene.sizes.value(index, QSize(1280, 820));
    widget->resize(size);
    widget->show();
    settle();
    // The hook sees a widget that is already shown and has had its events processed; the second
    // settle lets its own changes reach the picture.
    if (context.afterShow) {
        context.afterShow(widget.get());
        settle();
    }
    // Chosen only after the hook has run; without a target the whole widget is grabbed.
    QWidget *subject = context.grabTarget ? context.grabTarget.data() : widget.get();
    const QPixmap picture = subject->grab();
    const bool saved = picture.save(outDir + QLatin1Char('/') + fileName(scene, index), "PNG");
    if (context.cleanup)
        context.cleanup();
    // The widget is destroyed after the cleanup hook, and its leftover events are drained before
    // the next scene is built.
    widget.reset();
    settle();
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen, with a configuration folder of its own and marked as a test host, so no
    // scene touches the user's saved state and no update check starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XCTestBundlePath", "parvel-screens");
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/parvel-screens-XXXXXX"));
    if (!config.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path() + QStringLiteral("/config")));

    // Qt picks its platform plugin here, so the environment must be set by now. Being declared
    // after the temporary folder, the application is destroyed before that folder is removed.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Parvel"));
    parvel::ParvelDesign::installApplicationStyle();

    QString outDir = QStringLiteral(PARVEL_SCREENS_DIR);
    QStringList prefixes;
    bool list = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--out") && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == QStringLiteral("--list"))
            list = true;
        else
            prefixes << args[i];
    }

    auto &all = parvel::screens::scenes();
    // Registration order can vary with linking; sorting keeps the output order stable.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    QTextStream out(stdout);
    if (list) {
        for (const auto &scene : all)
            out << scene.name << Qt::endl;
        return 0;
    }
    QDir().mkpath(outDir);
    int failures = 0;
    int written = 0;
    for (const auto &scene : all) {
        if (!prefixes.isEmpty()
            && std::none_of(prefixes.cbegin(), prefixes.cend(),
                            [&](const QString &p) { return scene.name.startsWith(p); }))
            continue;
        // At least one pass, so a scene with no sizes still yields a picture.
        for (int i = 0; i < std::max<int>(1, int(scene.sizes.size())); ++i) {
            if (render(scene, i, outDir, config.path() + QStringLiteral("/work"))) {
                ++written;
                out << outDir << QLatin1Char('/') << fileName(scene, i) << Qt::endl;
            } else {
                ++failures;
                out << "failed: " << scene.name << Qt::endl;
            }
        }
    }
    out << written << " pictures, " << failures << " failed" << Qt::endl;
    return failures == 0 ? 0 : 1;
}
