// The panel's cost: CPU time with the panel hidden and shown (protection
// off), the time from process start to the first frame with the peak RSS,
// and the time from a click on the tray item to the panel's first painted
// frame, on the first open and on later ones, with the resident memory before
// and after the first open. Each is set next to a bare 272 x 428 Qt Quick
// window with a trivial scene on the same display. Each measurement runs in a
// child process of its own so start-up and memory are its alone.
// Prints figures; asserts nothing about them. Needs an X display.
//
//   bench_panel [--quick]        the whole comparison (quick: 2 s CPU windows)
//   bench_panel --child MODE     one measurement: bare | panel | idle SECONDS
//                                | open OPENS | bare-open OPENS

#include "main.h"
#include "menu_bar_controller.h"
#include "panel_window.h"
#include "providers/settings_provider.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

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

// "open-first MS", "open-later MS…", "rss-kib BEFORE AFTER" for one window
// that `open` shows and `close` hides.
void measureOpens(QQuickWindow *window, int opens, const std::function<void()> &open,
                  const std::function<void()> &close)
{
    const long before = rssKiB();
    QStringList later;
    double first = -1;
    long after = -1;
    for (int i = 0; i < opens; ++i) {
        const double ms = openToFirstFrame(window, open);
        if (i == 0) {
            first = ms;
            // What the open keeps once it has settled, not its passing peak.
            wait(300);
            after = rssKiB();
        } else {
            later << QString::number(ms, 'f', 1);
        }
        wait(150);
        close();
        wait(300);
    }
    std::printf("open-first %.1f\nopen-later %s\nrss-kib %ld %ld\n", first, qPrintable(later.join(QLatin1Char(' '))),
                before, after);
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
        engine.registerPreferenceStore(
            std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))));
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
    auto store = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
    // Past the consent: the home panel is what a click opens every day.
    QCoro::waitFor(store->setString(QStringLiteral("accepted_terms_version"),
                                    QString::fromLatin1(SettingsProvider::kTermsVersion)));
    UiEngine engine{QStringLiteral("halyard")};
    engine.registerPreferenceStore(store);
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

// CPU over `seconds` with the panel hidden, then shown, once it has booted.
int childIdle(double seconds)
{
    Panel panel;
    host::PanelWindow *window = panel.menuBar.panel();
    QElapsedTimer clock;
    clock.start();
    while (panel.engine.bootstrap()->status() == BootstrapController::Booting && clock.elapsed() < 15000) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }

    auto measure = [seconds](const char *label) {
        const double before = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("%s cpu %.3f s over %.1f s\n", label, cpuSeconds() - before, seconds);
        std::fflush(stdout);
    };
    window->hide();
    measure("hidden");
    window->show();
    measure("shown");
    return 0;
}

QString runChild(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return QString();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child")) {
        const QString mode = args.value(1);
        if (mode == QLatin1String("bare"))
            return childBare();
        if (mode == QLatin1String("panel"))
            return childPanel();
        if (mode == QLatin1String("idle"))
            return childIdle(args.value(2).toDouble());
        if (mode == QLatin1String("open"))
            return childTrayOpens(args.value(2).toInt());
        if (mode == QLatin1String("bare-open"))
            return childBareOpens(args.value(2).toInt());
        return 2;
    }

    const bool quick = args.contains(QStringLiteral("--quick"));
    const double window = quick ? 2.0 : 10.0;
    const int rounds = quick ? 1 : 3;
    std::printf("bench_panel: %d round(s), CPU windows of %.0f s\n", rounds, window);
    for (int round = 0; round < rounds; ++round) {
        const QString bare = runChild({QStringLiteral("bare")});
        const QString panel = runChild({QStringLiteral("panel")});
        if (bare.isEmpty() || panel.isEmpty()) {
            std::fprintf(stderr, "bench_panel: a child did not reach its first frame\n");
            return 1;
        }
        auto value = [](const QString &line, int index) { return line.split(' ').value(index).toDouble(); };
        std::printf("bare view : first frame %.3f s, peak RSS %.1f MiB\n", value(bare, 1), value(bare, 3) / 1024);
        std::printf("home panel: first frame %.3f s, peak RSS %.1f MiB  (%.2fx time, %.2fx memory; goal 1.5x)\n",
                    value(panel, 1), value(panel, 3) / 1024, value(panel, 1) / value(bare, 1),
                    value(panel, 3) / value(bare, 3));
    }

    const QString opens = QString::number(quick ? 3 : 6);
    const QString bareOpens = runChild({QStringLiteral("bare-open"), opens});
    const QString panelOpens = runChild({QStringLiteral("open"), opens});
    if (bareOpens.isEmpty() || panelOpens.isEmpty()) {
        std::fprintf(stderr, "bench_panel: a click-to-frame measurement did not finish\n");
        return 1;
    }
    auto field = [](const QString &lines, const char *name) {
        for (const QString &line : lines.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String(name) + QLatin1Char(' ')))
                return line.mid(int(qstrlen(name)) + 1);
        }
        return QString();
    };
    auto mib = [](const QString &kib) { return QString::number(kib.toDouble() / 1024, 'f', 1); };
    for (const auto &[name, lines] : {std::pair{"bare window", bareOpens}, std::pair{"tray panel ", panelOpens}}) {
        const QStringList rss = field(lines, "rss-kib").split(QLatin1Char(' '));
        std::printf("%s: click to first frame %s ms on the first open, later %s ms; RSS %s -> %s MiB\n", name,
                    qPrintable(field(lines, "open-first")), qPrintable(field(lines, "open-later")),
                    qPrintable(mib(rss.value(0))), qPrintable(mib(rss.value(1))));
    }

    const QString idle = runChild({QStringLiteral("idle"), QString::number(window)});
    if (idle.isEmpty()) {
        std::fprintf(stderr, "bench_panel: the CPU measurement did not finish\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(idle));
    return 0;
}
