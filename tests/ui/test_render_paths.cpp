// The panel as each scene graph draws it: the home panel and a screen whose
// content has scrolled under the frosted bar, in both themes and in Arabic,
// pictured to <screenshots>/render/<graph>_<screen>_<look>.png so the two
// paths can be set side by side. Run once on the default scene graph and
// once on the software one (QT_QUICK_BACKEND=software), which draws no
// shader effects: there the bar must be a solid tint that hides what lies
// under it, and the light cards' shadow a stack of shapes.

#include "route_stack.h"

#include <QSGRendererInterface>

#include <algorithm>

using namespace halyard;
using namespace halyard::test;

namespace {

const QString kDnsValues = QStringLiteral(R"({routeName: "/stand-in",
    catalogue: [{id: "quad9", name: "Quad9", descriptionKey: "dnsProviderQuad9"},
                {id: "cloudflare", name: "Cloudflare", descriptionKey: "dnsProviderCloudflare"},
                {id: "google", name: "Google", descriptionKey: "dnsProviderGoogle"}],
    providerId: "cloudflare", providerName: "Cloudflare",
    benchmarks: [{provider: {id: "cloudflare", name: "Cloudflare"}, ok: true, latencyMs: 14},
                 {provider: {id: "quad9", name: "Quad9"}, ok: true, latencyMs: 29},
                 {provider: {id: "google", name: "Google"}, ok: false, latencyMs: -1}],
    hasLastTest: true, lastTest: {ok: true, latencyMs: 21, transport: "doh", error: ""}})");

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name)
        found << root;
    for (QQuickItem *child : root->childItems())
        found << itemsNamed(child, name);
    return found;
}

int visibleCount(const QList<QQuickItem *> &items)
{
    return int(std::count_if(items.begin(), items.end(), [](const QQuickItem *item) { return item->isVisible(); }));
}

bool near(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestRenderPaths : public QObject {
    Q_OBJECT

private slots:
    void thePanelOnThisSceneGraph_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
    }

    void thePanelOnThisSceneGraph()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        QVERIFY(panel.themeArrived());
        QQuickWindow *window = panel.view.get();
        const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        const QString prefix =
            QStringLiteral("render/") + (software ? QStringLiteral("software_") : QStringLiteral("gl_"));
        const QString look = language == QLatin1String("ar") ? QStringLiteral("ar") : theme;

        const QImage home = panel.shot(prefix + QStringLiteral("home_") + look);
        QVERIFY(!home.isNull());
        // The orb is drawn: its arc or rings differ from the card behind them.
        const QRectF orb = panel.sceneRect(QStringLiteral("shieldOrb"));
        const qreal dpr = window->devicePixelRatio();
        QSet<QRgb> colours;
        for (int x = int(orb.left()); x < int(orb.right()); x += 2)
            colours.insert(home.pixel(int(x * dpr), int(orb.center().y() * dpr)));
        QVERIFY2(colours.size() > 4, "the orb drew nothing");

        // A screen scrolled so its cards pass under the bar.
        QVERIFY(pushView(panel, QStringLiteral("DnsView.qml"), kDnsValues));
        QVERIFY(settled(panel, 2));
        QQuickItem *top = nullptr;
        for (QQuickItem *bar : itemsNamed(window->contentItem(), QStringLiteral("appBar")))
            if (bar->isVisible())
                top = bar;
        QVERIFY(top);
        auto *body = top->parentItem()->findChild<QQuickItem *>(QStringLiteral("screenBody"));
        QVERIFY(body);
        body->setProperty("contentY", body->property("contentY").toReal() + 90);
        QVERIFY(waitForBehaviours(window));
        QTest::qWait(300);

        QCOMPARE(visibleCount(itemsNamed(top, QStringLiteral("appBarSolidGlass"))), software ? 1 : 0);
        const int stackedShadows = visibleCount(itemsNamed(window->contentItem(), QStringLiteral("cardStackedShadow")));
        if (software && theme == QLatin1String("light"))
            QVERIFY(stackedShadows > 0);
        else
            QCOMPARE(stackedShadows, 0);

        const QImage dns = panel.shot(prefix + QStringLiteral("dns_scrolled_") + look);
        QVERIFY(!dns.isNull());
        if (software) {
            // Beside the back control, over the scrolled cards, the bar shows
            // its tint and next to nothing of what lies under it.
            const QColor tint = panel.role("glassSolid");
            const QPointF inBar = top->mapToScene(QPointF(top->width() / 2, 6));
            const QColor seen = dns.pixelColor(int(inBar.x() * dpr), int(inBar.y() * dpr));
            QVERIFY2(near(seen, tint, 20), qPrintable(seen.name() + QStringLiteral(" vs ") + tint.name()));
        }
    }
};

QTEST_MAIN(TestRenderPaths)
#include "test_render_paths.moc"
