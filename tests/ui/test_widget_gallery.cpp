#include "main.h"
#include "screenshot.h"
#include "ui/ui_engine.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace halyard;

namespace {

// One gallery page in the app's engine, shown in a theme and given time for
// the theme's colour animation and the icon cross-fades to settle.
struct Gallery {
    UiEngine engine{QStringLiteral("halyard")};
    QQuickView view{&engine.qmlEngine(), nullptr};

    Gallery(const QTemporaryDir &dir, const QString &file, const QString &theme)
    {
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(dir.filePath("p.conf")));
        engine.run(halyard::halyardMain);
        // The view was made before run(); it only needs the engine's types when it loads.
        view.setInitialProperties({{QStringLiteral("themeMode"), theme}});
        view.setSource(QUrl::fromLocalFile(QStringLiteral(HALYARD_GALLERY_DIR "/") + file));
        view.show();
    }
    bool ready() { return view.status() == QQuickView::Ready && QTest::qWaitForWindowExposed(&view); }
};

} // namespace

class TestWidgetGallery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    static bool near(QColor a, QColor b)
    {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    }

private slots:
    void orbsInEveryStateAndTheme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void orbsInEveryStateAndTheme()
    {
        QFETCH(QString, theme);
        Gallery gallery(m_dir, QStringLiteral("OrbGallery.qml"), theme);
        QVERIFY2(gallery.ready(), qPrintable(gallery.view.errors().value(0).toString()));
        QQuickView &view = gallery.view;
        const QImage shot = test::saveScreenshot(&view, QStringLiteral("orbs_") + theme);

        // The protected orb's shield is filled with its accent; the others are outlined,
        // so their centre shows the glow, not the accent.
        const qreal dpr = view.devicePixelRatio();
        auto centre = [&](int index) { return shot.pixelColor(QPoint(int((index * 100 + 50) * dpr), int(50 * dpr))); };
        // Each orb's accent is its state's role in the gallery's theme (the QML tests check which).
        const QStringList states{QStringLiteral("off"), QStringLiteral("preparing"), QStringLiteral("starting"),
                                 QStringLiteral("on"),  QStringLiteral("stopping"),  QStringLiteral("error")};
        // Repeater delegates are children in the item tree, not QObject children.
        std::function<const QQuickItem *(const QQuickItem *, const QString &)> find = [&](const QQuickItem *item,
                                                                                          const QString &name) {
            if (item->objectName() == name)
                return item;
            for (const QQuickItem *child : item->childItems())
                if (const QQuickItem *found = find(child, name))
                    return found;
            return static_cast<const QQuickItem *>(nullptr);
        };
        auto accent = [&](int index) {
            const QQuickItem *orb = find(view.rootObject(), QStringLiteral("orb_") + states[index]);
            return orb ? orb->property("accent").value<QColor>() : QColor();
        };
        QVERIFY2(near(centre(3), accent(3)), qPrintable(centre(3).name()));
        for (int i : {0, 1, 2, 4, 5})
            QVERIFY2(accent(i).isValid() && !near(centre(i), accent(i)), qPrintable(states[i]));
    }

    void controlsUnderABlurringBar_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void controlsUnderABlurringBar()
    {
        QFETCH(QString, theme);
        Gallery gallery(m_dir, QStringLiteral("ControlsGallery.qml"), theme);
        QVERIFY2(gallery.ready(), qPrintable(gallery.view.errors().value(0).toString()));
        QQuickView &view = gallery.view;
        const QImage shot =
            test::saveScreenshot(&view, QStringLiteral("controls_") + theme).convertToFormat(QImage::Format_RGB32);

        // Largest jump in brightness between neighbouring pixels along a row.
        const qreal dpr = view.devicePixelRatio();
        auto sharpness = [&](int y) {
            int worst = 0;
            for (int x = int(40 * dpr); x < int(300 * dpr); ++x)
                worst =
                    std::max(worst, qAbs(qGray(shot.pixel(x, int(y * dpr))) - qGray(shot.pixel(x + 1, int(y * dpr)))));
            return worst;
        };
        const int belowBar = sharpness(62); // stripes in the clear
        const int underBar = sharpness(45); // the same stripes behind the glass, away from the title
        QVERIFY2(belowBar > 200, qPrintable(QString::number(belowBar)));
        QVERIFY2(underBar < belowBar / 3, qPrintable(QStringLiteral("%1 vs %2").arg(underBar).arg(belowBar)));
    }
};

QTEST_MAIN(TestWidgetGallery)
#include "test_widget_gallery.moc"
