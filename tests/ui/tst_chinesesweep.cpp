// Every window of the catalog in a Chinese session: the tool's own hints (tool tips, placeholder
// texts) are never English only, whether a window was opened in Chinese or followed a switch
// while open; the Procedure window follows the main window's switch like the windows that the
// language rule lists.
#include "allwindows.h"
#include "modulewindow.h"
#include "shellfixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

using namespace bms;
using bms::test::ShellFixture;

namespace {

// Latin letters and no Chinese character: an English text (a unit alone is none of ours here).
bool englishOnly(const QString& text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    return text.contains(latin) && !text.contains(chinese);
}

// "window object: text" for each hint under `root` that is English only.
QStringList englishHints(const QString& window, QWidget* root)
{
    QStringList found;
    const auto check = [&](QWidget* w, const QString& text) {
        if (englishOnly(text))
            found << QStringLiteral("%1 %2: %3").arg(window, w->objectName(), text);
    };
    check(root, root->toolTip());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        check(w, w->toolTip());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            check(w, edit->placeholderText());
    }
    return found;
}

struct FullCatalog : ShellFixture {
    FullCatalog()
    {
        catalog = WindowCatalog{};
        registerAllWindows(catalog);
        writeFile(QStringLiteral("FactoryMode.txt"), "on\n");
        create();
    }
    std::map<QString, ModuleWindow*> openAll()
    {
        std::map<QString, ModuleWindow*> open;
        for (const WindowEntry& e : catalog.entries())
            if (ModuleWindow* w = window->openWindow(e.shortName))
                open[e.shortName] = w;
        return open;
    }
};

QStringList headers(QTableWidget* table)
{
    QStringList h;
    for (int i = 0; i < table->columnCount(); ++i)
        h << table->horizontalHeaderItem(i)->text();
    return h;
}

} // namespace

class TstChineseSweep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hintsInChinese_data()
    {
        QTest::addColumn<bool>("switchedWhileOpen");
        QTest::newRow("opened in Chinese") << false;
        QTest::newRow("switched to Chinese while open") << true;
    }
    void hintsInChinese()
    {
        QFETCH(bool, switchedWhileOpen);
        FullCatalog f;
        f.window->onEnglishClicked();
        if (!switchedWhileOpen)
            f.window->onChineseClicked();
        const std::map<QString, ModuleWindow*> open = f.openAll();
        QCOMPARE(int(open.size()), int(f.catalog.entries().size()));
        if (switchedWhileOpen)
            f.window->onChineseClicked();
        QStringList found = englishHints(QStringLiteral("main"), f.window.get());
        for (const auto& [name, w] : open)
            if (!switchedWhileOpen || name == u"console" || name == u"procedure")
                found << englishHints(name, w);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void procedureWindowFollowsTheSwitch()
    {
        FullCatalog f;
        f.window->onEnglishClicked();
        auto* w = f.window->openWindow(QStringLiteral("procedure"));
        QVERIFY(w);
        auto* steps = w->findChild<QTableWidget*>(QStringLiteral("步骤表格"));
        QVERIFY(steps);
        QCOMPARE(headers(steps).value(2), QStringLiteral("Status"));
        f.window->onChineseClicked();
        QCOMPARE(w->windowTitle(), QStringLiteral("调试流程"));
        QCOMPARE(headers(steps), QStringList({"步骤", "类型", "状态", "测量值", "限值", "时间"}));
        f.window->onEnglishClicked();
        QCOMPARE(headers(steps).value(2), QStringLiteral("Status"));
    }
};

QTEST_MAIN(TstChineseSweep)
#include "tst_chinesesweep.moc"
