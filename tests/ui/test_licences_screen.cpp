// The open-source licences screen in the booted app, with the real
// catalogue: every entry has its row, a row opens its text by keyboard and
// by a screen reader's press, and Escape comes back to the row; and pictures
// of the list and of an opened licence in both themes and in Arabic
// (<build>/screenshots, for review). The view's own behaviour is tested
// with stand-in entries in tst_licences_view.qml.

#include "booted_panel.h"
#include "route_stack.h"

#include "providers/licences_provider.h"

using namespace halyard;
using namespace halyard::test;

namespace {

const QString kScreen = QStringLiteral(R"({routeName: "/licences"})");

QQuickItem *findVisual(QQuickItem *item, const QString &name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findVisual(child, name))
            return found;
    return nullptr;
}

// Within the page on top (a page popped a moment ago may not be gone yet), by
// the visual tree: a Repeater's rows are not QObject children of the page.
QQuickItem *findItem(Panel &panel, const QString &name)
{
    return findVisual(routeStack(panel)->property("currentItem").value<QQuickItem *>(), name);
}

} // namespace

class TestLicencesScreen : public QObject {
    Q_OBJECT

private slots:
    void everyEntryOpensByKeyboardAndReader()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QList<SoftwareLicence> licences = panel.engine.bootstrap()->scope()->read<LicencesProvider>()->licences();
        QVERIFY(!licences.isEmpty());

        QVERIFY(pushView(panel, QStringLiteral("LicencesScreen.qml"), kScreen));
        QVERIFY(settled(panel, 2));
        QTRY_VERIFY(findAccessible(window, QAccessible::Heading, QStringLiteral("Open-source licences")));

        for (const SoftwareLicence &licence : licences) {
            const QString rowName = QStringLiteral("licence_") + licence.id;
            QVERIFY2(findItem(panel, rowName), qPrintable(rowName));
            const bool byReader = licence.kind == QLatin1String("font");
            if (byReader) {
                QAccessibleInterface *row = findAccessible(window, QAccessible::Button,
                                                           licence.name + QStringLiteral(", ") + licence.licenceName);
                QVERIFY2(row, qPrintable(licence.id));
                QVERIFY(pressAccessible(row));
            } else {
                findItem(panel, rowName)->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(window, Qt::Key_Return);
            }
            QVERIFY2(settled(panel, 3), qPrintable(licence.id));
            QCOMPARE(currentRoute(panel), QStringLiteral("/licence"));
            QObject *page = routeStack(panel)->property("currentItem").value<QObject *>();
            QCOMPARE(page->property("licenceId").toString(), licence.id);
            // The text as the catalogue holds it, for a screen reader a text to
            // read and select, not a field to type in.
            QAccessibleInterface *text = findAccessible(window, QAccessible::StaticText,
                                                        licence.name + QStringLiteral(", ") + licence.licenceName);
            QVERIFY2(text, qPrintable(licence.id));
            QVERIFY(text->state().readOnly && !text->state().editable);
            QCOMPARE(text->textInterface() ? text->textInterface()->characterCount() > 500 : false, true);

            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(settled(panel, 2));
            QCOMPARE(currentRoute(panel), QStringLiteral("/licences"));
            // Back on the row it was opened from.
            if (!byReader)
                QTRY_COMPARE(activeFocusName(window), rowName);
        }
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
    }

    void pictures()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        const QString suffix = language == QLatin1String("ar") ? QStringLiteral("ar") : theme;
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        // Tall enough for the whole list at the panel's width.
        panel.view->resize(272, 980);
        QVERIFY(panel.themeArrived());
        const auto shoot = [&](const QString &name) {
            QVERIFY(waitForBehaviours(panel.view.get()));
            QTest::qWait(450);
            QVERIFY(!panel.shot(name + QStringLiteral("_") + suffix).isNull());
        };

        QVERIFY(pushView(panel, QStringLiteral("LicencesScreen.qml"), kScreen));
        QVERIFY(settled(panel, 2));
        shoot(QStringLiteral("licences"));

        // A licence with its notice above the text, at the panel's own height.
        panel.view->resize(272, 428);
        findItem(panel, QStringLiteral("licence_nghttp2"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.view.get(), Qt::Key_Return);
        QVERIFY(settled(panel, 3));
        shoot(QStringLiteral("licence_nghttp2"));
        QTest::keyClick(panel.view.get(), Qt::Key_Escape);
        QVERIFY(settled(panel, 2));

        // A long one, read by keyboard a few pages down.
        findItem(panel, QStringLiteral("licence_gcc-runtime"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(panel.view.get(), Qt::Key_Return);
        QVERIFY(settled(panel, 3));
        QQuickItem *text = findItem(panel, QStringLiteral("licenceText"));
        QVERIFY(text);
        text->forceActiveFocus(Qt::TabFocusReason);
        // A reader's keys come after the page has settled on the focus.
        QTest::qWait(50);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(panel.view.get(), Qt::Key_PageDown);
        shoot(QStringLiteral("licence_gcc_paged"));
    }
};

QTEST_MAIN(TestLicencesScreen)
#include "test_licences_screen.moc"
