// The panel's cost: CPU time with the panel hidden and shown (protection
// off), and the time from process start to the first frame with the peak RSS,
// next to a bare 272 x 428 QQuickView showing one Text. Each measurement runs
// in a child process of its own so start-up and memory are its alone.
// Prints figures; asserts nothing about them. Needs an X display.
//
//   bench_panel [--quick]        the whole comparison (quick: 2 s CPU windows)
//   bench_panel --child MODE     one measurement: bare | panel | idle SECONDS

#include "main.h"
#include "menu_bar_controller.h"
#include "panel_window.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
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

int childBare()
{
    QQuickView view;
    view.resize(272, 428);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QByteArray qml("import QtQuick\nRectangle { color: \"black\"; Text { anchors.centerIn: parent; color: \"white\"; "
                   "text: \"Halyard\" } }\n");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bare.qml"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(qml) != qml.size())
        return 1;
    out.close();
    view.setSource(QUrl::fromLocalFile(file));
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
    const QString idle = runChild({QStringLiteral("idle"), QString::number(window)});
    if (idle.isEmpty()) {
        std::fprintf(stderr, "bench_panel: the CPU measurement did not finish\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(idle));
    return 0;
}
