// The panel's cost, on each scene graph the program can draw with (GL, as
// on a GPU, and Qt Quick's software one, which it picks where OpenGL would be
// a software rasteriser): CPU time with the home panel hidden, shown in its
// steady state (protection off) and shown with the desktop asking for
// reduced motion, with the frames drawn meanwhile; the time from process
// start to the first frame with the peak RSS; and the time from a click on
// the tray item to the panel's first painted frame, on the first open and on
// later ones, with the resident memory while the panel was never shown, once
// shown and once hidden again, and whether GL drivers (LLVM for llvmpipe) are
// mapped. Each is set next to a bare 272 x 428 Qt Quick window with a trivial
// scene on the same display and scene graph. Each measurement runs in a
// child process of its own so start-up and memory are its alone.
// Prints figures; asserts nothing about them. Needs an X display.
//
//   bench_panel [--quick]          the whole comparison (quick: 2 s CPU windows)
//   bench_panel --child MODE GRAPH one measurement on GRAPH (gl | software):
//                                  bare | panel | idle SECONDS | open OPENS
//                                  | bare-open OPENS

#include "main.h"
#include "menu_bar_controller.h"
#include "panel_window.h"
#include "providers/settings_provider.h"
#include "scene_graph_choice.h"
#include "ui/system_appearance.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace halyard;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Seconds since this process started, from the kernel's own record.
double secondsSinceProcessStart()
{
    FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return -1;
    char buffer[2048] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    const QList<QByteArray> fields = QByteArray(buffer, qsizetype(read)).split(')').last().trimmed().split(' ');
    // Field 22 (starttime) is the 20th after the command's closing parenthesis.
    const double start = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    FILE *uptimeFile = std::fopen("/proc/uptime", "r");
    double uptime = 0;
    if (uptimeFile) {
        if (std::fscanf(uptimeFile, "%lf", &uptime) != 1)
            uptime = 0;
        std::fclose(uptimeFile);
    }
    return uptime - start;
}

int firstFrame(QQuickWindow *window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("first-frame %.3f rss-kib %ld\n", secondsSinceProcessStart(), peakRssKiB());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return QCoreApplication::exec();
}

// The resident set now, from the kernel's own accounting.
long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// How many GL driver libraries are mapped: Mesa's GLX/EGL vendors, its
// gallium drivers and the LLVM that llvmpipe compiles shaders with.
int glLibrariesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QByteArray path = line.mid(line.indexOf('/'));
        for (const char *name : {"libLLVM", "libGLX_mesa", "libEGL_mesa", "libgallium", "_dri.so"})
            if (path.contains(name))
                libraries.insert(path);
    }
    return int(libraries.size());
}

// The graph a child draws with, set before its first window.
bool useGraph(const QString &graph)
{
    if (graph == QLatin1String("gl"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    else if (graph == QLatin1String("software"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else
        return false;
    return true;
}

// What the desktop's settings portal says when the user turns animations off
// (or on again), handed to the engine's appearance as the portal's signal
// would be: the bench has no portal to ask.
void announceAnimations(QQmlEngine &engine, bool enabled)
{
    auto *appearance = engine.singletonInstance<SystemAppearance *>(qmlTypeId("Halyard", 1, 0, "SystemAppearance"));
    QDBusMessage changed =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(enabled))));
    if (!appearance || !QMetaObject::invokeMethod(appearance, "onPortalSettingChanged", Q_ARG(QDBusMessage, changed)))
        std::fprintf(stderr, "bench_panel: cannot tell the appearance about animations\n");
}

// A preference store past the consent: the home panel is what the user sees every day.
std::shared_ptr<SettingsPreferenceStore> homeStore(const QTemporaryDir &dir)
{
    auto store = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
    QCoro::waitFor(store->setString(QStringLiteral("accepted_terms_version"),
                                    QString::fromLatin1(SettingsProvider::kTermsVersion)));
    return store;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from `open` (the click) to the window's next swapped frame;
// -1 when none comes within 20 s.
double openToFirstFrame(QQuickWindow *window, const std::function<void()> &open)
{
    QEventLoop loop;
    QElapsedTimer clock;
    double swappedAt = -1;
    // frameSwapped comes from the render thread where there is one: read the
    // clock there, then end the wait on this thread.
    const QMetaObject::Connection swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            if (swappedAt < 0)
                swappedAt = double(clock.nsecsElapsed()) / 1e6;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    clock.start();
    open();
    loop.exec();
    QObject::disconnect(swapped);
    return swappedAt;
}

// "open-first MS", "open-later MS…", "rss-kib BEFORE SHOWN HIDDEN" and
// "gl-libs BEFORE AFTER" for one window that `open` shows and `close` hides.
void measureOpens(QQuickWindow *window, int opens, const std::function<void()> &open,
                  const std::function<void()> &close)
{
    const long before = rssKiB();
    const int glBefore = glLibrariesMapped();
    QStringList later;
    double first = -1;
    long shown = -1;
    long hidden = -1;
    for (int i = 0; i < opens; ++i) {
        const double ms = openToFirstFrame(window, open);
        if (i == 0) {
            first = ms;
            // What the open keeps once it has settled, not its passing peak.
            wait(300);
            shown = rssKiB();
        } else {
            later << QString::number(ms, 'f', 1);
        }
        wait(150);
        close();
        wait(300);
        if (i == 0)
            hidden = rssKiB();
    }
    std::printf("open-first %.1f\nopen-later %s\nrss-kib %ld %ld %ld\ngl-libs %d %d\n", first,
                qPrintable(later.join(QLatin1Char(' '))), before, shown, hidden, glBefore, glLibrariesMapped());
    std::fflush(stdout);
}

// The reference: a window of the panel's size with a trivial scene.
bool loadBareScene(QQuickView &view, const QTemporaryDir &dir)
{
    view.resize(272, 428);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QByteArray qml("import QtQuick\nRectangle { color: \"black\"; Text { anchors.centerIn: parent; "
                         "color: \"white\"; text: \"Halyard\" } }\n");
    const QString file = dir.filePath(QStringLiteral("bare.qml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(qml) != qml.size())
        return false;
    out.close();
    view.setSource(QUrl::fromLocalFile(file));
    return true;
}

int childBare()
{
    QQuickView view;
    QTemporaryDir dir;
    if (!loadBareScene(view, dir))
        return 1;
    view.show();
    return firstFrame(&view);
}

struct Panel {
    QTemporaryDir dir;
    UiEngine engine{QStringLiteral("halyard")};
    host::MenuBarController menuBar;
    Panel()
    {
        engine.registerPreferenceStore(homeStore(dir));
        engine.run(halyard::halyardMain);
        menuBar.attach(engine, /*trayAvailable=*/false); // a plain window: shown at once
    }
};

// A bare window of the panel's size with a trivial scene, created hidden
// like the panel, shown and hidden again.
int childBareOpens(int opens)
{
    QQuickView view;
    QTemporaryDir dir;
    if (!loadBareScene(view, dir))
        return 1;
    wait(1000);
    measureOpens(
        &view, opens, [&view] { view.show(); }, [&view] { view.hide(); });
    return 0;
}

// The tray panel as the user meets it: the program has started and booted,
// then a click on the tray item opens the panel and another one closes it.
int childTrayOpens(int opens)
{
    QTemporaryDir dir;
    UiEngine engine{QStringLiteral("halyard")};
    engine.registerPreferenceStore(homeStore(dir));
    engine.run(halyard::halyardMain);
    host::MenuBarController menuBar;
    menuBar.attach(engine, /*trayAvailable=*/true);
    QElapsedTimer clock;
    clock.start();
    while (engine.bootstrap()->status() == BootstrapController::Booting && clock.elapsed() < 15000)
        wait(50);
    // Whatever start-up leaves to do after the boot gets its chance before the click.
    wait(1500);
    auto click = [&menuBar] { emit menuBar.trayIcon()->activated(QSystemTrayIcon::Trigger); };
    measureOpens(menuBar.panel(), opens, click, click);
    return 0;
}

int childPanel()
{
    Panel panel;
    return firstFrame(panel.menuBar.panel());
}

// CPU over `seconds` with the home panel hidden, then shown (protection off,
// after a second to settle), then shown with the desktop asking for reduced
// motion, once it has booted; with the frames drawn in each.
int childIdle(double seconds)
{
    Panel panel;
    host::PanelWindow *window = panel.menuBar.panel();
    QElapsedTimer clock;
    clock.start();
    while (panel.engine.bootstrap()->status() == BootstrapController::Booting && clock.elapsed() < 15000)
        wait(50);
    // frameSwapped comes from the render thread where there is one.
    std::atomic<int> frames = 0;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);

    auto measure = [&](const char *label) {
        wait(1000);
        frames = 0;
        const double before = cpuSeconds();
        wait(int(seconds * 1000));
        std::printf("%s cpu %.3f s over %.1f s, %d frames\n", label, cpuSeconds() - before, seconds, frames.load());
        std::fflush(stdout);
    };
    window->hide();
    measure("hidden");
    window->show();
    measure("shown");
    announceAnimations(panel.engine.qmlEngine(), false);
    measure("reduced");
    return 0;
}

QString runChild(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's graph is its argument's, not the caller's environment's.
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return QString();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList given = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (given.value(0) == QLatin1String("--child") && !useGraph(given.value(2)))
        return 2;
    QApplication app(argc, argv);
    if (given.value(0) == QLatin1String("--child")) {
        const QString mode = given.value(1);
        const QString arg = given.value(3);
        if (mode == QLatin1String("bare"))
            return childBare();
        if (mode == QLatin1String("panel"))
            return childPanel();
        if (mode == QLatin1String("idle"))
            return childIdle(arg.toDouble());
        if (mode == QLatin1String("open"))
            return childTrayOpens(arg.toInt());
        if (mode == QLatin1String("bare-open"))
            return childBareOpens(arg.toInt());
        return 2;
    }

    const bool quick = given.contains(QStringLiteral("--quick"));
    const double window = quick ? 2.0 : 10.0;
    const int rounds = quick ? 1 : 3;
    const host::SceneGraphChoice picked = host::chooseSceneGraph(host::observeRenderFacts());
    std::printf("bench_panel: %d round(s), CPU windows of %.0f s\n", rounds, window);
    std::printf("the program would draw with the %s scene graph here (%s)\n",
                picked.graph == host::SceneGraph::Software ? "software" : "default (GL)", picked.reason);

    auto field = [](const QString &lines, const char *name) {
        for (const QString &line : lines.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String(name) + QLatin1Char(' ')))
                return line.mid(int(qstrlen(name)) + 1);
        }
        return QString();
    };
    auto mib = [](const QString &kib) { return QString::number(kib.toDouble() / 1024, 'f', 1); };
    int failures = 0;
    for (const QString &graph : {QStringLiteral("gl"), QStringLiteral("software")}) {
        std::printf("\n== %s scene graph ==\n", qPrintable(graph));
        for (int round = 0; round < rounds; ++round) {
            const QString bare = runChild({QStringLiteral("bare"), graph});
            const QString panel = runChild({QStringLiteral("panel"), graph});
            if (bare.isEmpty() || panel.isEmpty()) {
                std::fprintf(stderr, "bench_panel: a child did not reach its first frame\n");
                ++failures;
                continue;
            }
            auto value = [](const QString &line, int index) { return line.split(' ').value(index).toDouble(); };
            std::printf("bare view : first frame %.3f s, peak RSS %.1f MiB\n", value(bare, 1), value(bare, 3) / 1024);
            std::printf("home panel: first frame %.3f s, peak RSS %.1f MiB  (%.2fx time, %.2fx memory; goal 1.5x)\n",
                        value(panel, 1), value(panel, 3) / 1024, value(panel, 1) / value(bare, 1),
                        value(panel, 3) / value(bare, 3));
        }

        const QString opens = QString::number(quick ? 3 : 6);
        const QString bareOpens = runChild({QStringLiteral("bare-open"), graph, opens});
        const QString panelOpens = runChild({QStringLiteral("open"), graph, opens});
        if (bareOpens.isEmpty() || panelOpens.isEmpty()) {
            std::fprintf(stderr, "bench_panel: a click-to-frame measurement did not finish\n");
            ++failures;
        } else {
            for (const auto &[name, lines] :
                 {std::pair{"bare window", bareOpens}, std::pair{"tray panel ", panelOpens}}) {
                const QStringList rss = field(lines, "rss-kib").split(QLatin1Char(' '));
                const QStringList gl = field(lines, "gl-libs").split(QLatin1Char(' '));
                std::printf("%s: click to first frame %s ms on the first open, later %s ms\n", name,
                            qPrintable(field(lines, "open-first")), qPrintable(field(lines, "open-later")));
                std::printf("%s: RSS never shown %s MiB, shown %s MiB, hidden again %s MiB; GL libraries mapped "
                            "%s before, %s after\n",
                            name, qPrintable(mib(rss.value(0))), qPrintable(mib(rss.value(1))),
                            qPrintable(mib(rss.value(2))), qPrintable(gl.value(0)), qPrintable(gl.value(1)));
            }
        }

        const QString idle = runChild({QStringLiteral("idle"), graph, QString::number(window)});
        if (idle.isEmpty()) {
            std::fprintf(stderr, "bench_panel: the CPU measurement did not finish\n");
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(idle));
        }
    }
    return failures == 0 ? 0 : 1;
}
