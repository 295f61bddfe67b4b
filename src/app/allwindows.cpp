/*
 * Registers the window families in one catalog and supplies the hooks that join them: the History
 * window's device read, its write-back, and the resolver for procedure steps. Each hook looks up
 * its window when it is called, through the shell of the asking context, so registering needs no
 * open window. Reads and writes run on after the call returns and answer through `done`. A write
 * passes through two objects in turn, a WriteBackup and then a ParameterSetWriter, and the second
 * is created only when the first has succeeded.
 */
#include "allwindows.h"

#include "auxiliarywindows.h"
#include "bmsdebugwindow.h"
#include "bmsregistration.h"
#include "consolewindow.h"
#include "emswindow.h"
#include "historywindow.h"
#include "mainwindow.h"
#include "meterwindows.h"
#include "parametercompare.h"
#include "parameterset.h"
#include "powermodulewindow.h"
#include "procedurewindow.h"
#include "windowcatalog.h"
#include "windowresolver.h"
#include "writebackup.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace bms {

namespace {

// Null at any step ends in null: a receiver that is no ModuleWindow, a shell that is no
// MainWindow, or no BMS window. Callers must test the result.
BmsDebugWindow* openBmsWindow(QObject* receiver)
{
    // the History window asks; the BMS window is the one its context's shell opened
    auto* history = qobject_cast<ModuleWindow*>(receiver);
    auto* main = history ? qobject_cast<MainWindow*>(history->context().shell()) : nullptr;
    return main ? dynamic_cast<BmsDebugWindow*>(main->moduleWindow(WindowKind::Bms)) : nullptr;
}

// The History window's "device now": every parameter row read through the open BMS window, as
// Save parameters reads them; without one open it says so.
void readDeviceParameters(QObject* receiver, std::function<void(const QList<HistorySnapshotRow>&)> done)
{
    BmsDebugWindow* bms = openBmsWindow(receiver);
    if (!bms) {
        // An empty list stands for "nothing read". Here `done` runs before this function returns,
        // while a real read calls it later, so callers must cope with both.
        done({});
        return;
    }
    if (!bms->context().link().connected()) {
        // `done` carries rows but no reason, so the error has to be raised here.
        bms->context().raiseError(bms->context().tr2(QStringLiteral("The device can be read only while the link runs"),
                                                    QStringLiteral("连接运行时才能读取设备参数")));
        done({});
        return;
    }
    auto* reader = new ParameterSetReader(*bms, receiver);
    // With `receiver` as the connection's context, `done` is not called once the History window is
    // destroyed. The connection precedes start(), so an early finish is not missed.
    QObject::connect(reader, &ParameterSetReader::finished, receiver, [reader, done](bool) {
        // The reader is still emitting its signal, so it is deleted a turn later; its result can
        // still be read on the next line.
        reader->deleteLater();
        done(parameterRowsOf(reader->result()));
    });
    reader->start();
}

// The History window's write-back: the rows through the open BMS window's verified writer, after
// their backup (a write of many rows like any other); a backup that fails writes nothing.
void writeDeviceParameters(QObject* receiver, const QList<HistorySnapshotRow>& rows, const QString& source,
                           std::function<void(bool, const QString&)> done)
{
    BmsDebugWindow* bms = openBmsWindow(receiver);
    if (!bms || !bms->context().link().connected()) {
        const UiLanguage language = bms ? bms->language() : UiLanguage::English;
        // Without a BMS window there is no language to ask for, so that message carries both.
        done(false, bms ? tr2(language, QStringLiteral("The device can be written only while the link runs"),
                              QStringLiteral("连接运行时才能写入设备参数"))
                        : QStringLiteral("Open the BMS window to write to the device / 请先打开BMS窗口再写入设备"));
        return;
    }
    std::vector<ParameterSetWriter::Item> items;
    QSet<QString> objects;
    // A repeated object gives two items to write but one name to back up, since `objects` is a
    // set.
    for (const HistorySnapshotRow& r : rows) {
        items.push_back({.object = r.object, .value = r.value});
        objects.insert(r.object);
    }
    // The window may close while the backup reads; the pointer then turns null and is tested
    // before use.
    QPointer<BmsDebugWindow> window(bms);
    auto* backup = new WriteBackup(*bms, source, receiver);
    QObject::connect(backup, &WriteBackup::finished, receiver, [receiver, backup, window, items, done](bool ok) {
        if (!ok || !window) {
            backup->deleteLater();
            done(false, window ? tr2(window->language(), QStringLiteral("Nothing written: %1"), QStringLiteral("未写入：%1"))
                                     .arg(backup->failure(window->language()))
                               : QStringLiteral("the BMS window closed / BMS窗口已关闭"));
            return;
        }
        auto* writer = new ParameterSetWriter(*window, items, receiver);
        // The backup has to last until writeEnded(). As the writer's child it is then deleted
        // along with the writer.
        backup->setParent(writer);
        QObject::connect(writer, &ParameterSetWriter::finished, receiver, [writer, backup, window, done](bool) {
            using O = ParameterSetWriter::Outcome;
            backup->writeEnded();
            writer->deleteLater();
            const int total = int(writer->items().size());
            const QString chinese = QStringLiteral("%1 行：写入 %2，校验通过 %3，不一致 %4，被拒 %5，未知 %6，无应答 %7")
                                        .arg(total)
                                        .arg(writer->written())
                                        .arg(writer->count(O::Verified))
                                        .arg(writer->count(O::Mismatched))
                                        .arg(writer->count(O::Refused))
                                        .arg(writer->count(O::Missing))
                                        .arg(writer->count(O::Unanswered));
            // Success means that each item was verified: 11 verified of 12 gives false, whatever
            // became of the twelfth.
            done(writer->count(O::Verified) == total,
                 window ? tr2(window->language(), writer->summary(), chinese) : writer->summary());
        });
        // Marked before start(), so that writeEnded() cannot come first even if the writer
        // finishes at once.
        backup->writeStarted();
        writer->start();
    });
    backup->start(objects);
}

} // namespace

void registerAllWindows(WindowCatalog& catalog)
{
    registerConsoleWindows(catalog);
    registerBmsWindows(catalog);
    registerHistoryWindows(catalog, readDeviceParameters, writeDeviceParameters);
    // the steps act on the main window's windows
    registerProcedureWindows(catalog, [](AppContext& context, QObject* parent) -> ProcedureResolver* {
        // A shell that is not a MainWindow has no windows for the steps to act on, so the resolver
        // is null.
        auto* main = qobject_cast<MainWindow*>(context.shell());
        return main ? new WindowResolver(*main, context, parent) : nullptr;
    });
    registerEmsWindows(catalog);
    registerPowerModuleWindows(catalog);
    registerMeterWindows(catalog);
    registerAuxiliaryWindows(catalog);
}

} // namespace bms
