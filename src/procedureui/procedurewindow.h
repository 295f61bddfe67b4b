// The Procedure window: pick one of the installed procedures (the package's and the user's own
// folder) or open a file, name the operator, Start; the steps as a table
// with their status, measured value, limit and time, the current step's detail; the confirm
// questions answered here (yes, no or a note); Abort (nothing further is sent), Retry a failed
// step, Skip it with a reason; Save result… writes the result with its signature. A headless run
// (--procedure with the window open) is shown here live, step by step, its buttons its own.
// The teardown's steps follow the steps under their own heading, with how the teardown ended.
// Closing the window while its own run is under way or halted at a failure aborts it, so its
// teardown runs first; the window closes once it has ended. The session (and its history) is
// given each run of the window once, when it has ended: a failure it is halted at is no end, the
// Retry, Skip or Abort after it belong to the same run.
#pragma once

#include "modulewindow.h"
#include "procedurerunner.h"

#include <QPointer>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace bms {

class WindowCatalog;

// A procedure file found in one of the folders procedures are installed in.
struct InstalledProcedure {
    QString path;
    QString name;    // the procedure's own
    bool own = false;   // the user's folder, not the package's
};
// The package's procedures folder (beside a portable copy, or share/bmsdesk/procedures of the
// installation or build tree) and the user's own ($XDG_DATA_HOME/bmsdesk/procedures), in that order.
QStringList procedureFolders();
// The files of those folders that load as procedures, by folder and name.
QList<InstalledProcedure> installedProcedures(const QStringList& folders = procedureFolders());

class ProcedureWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Makes what the steps act on, a child of `parent`; nullptr when there is nothing.
    using ResolverFactory = std::function<ProcedureResolver*(AppContext& context, QObject* parent)>;

    ProcedureWindow(AppContext& context, ResolverFactory resolvers);
    ~ProcedureWindow() override;

    // Loads FILE in place of the one before; a file that will not do goes to the error notice.
    bool openProcedure(const QString& path);
    // The run the table shows: the window's own, or the headless one it watches.
    ProcedureRunner* runner() const { return m_watched ? m_watched.data() : m_runner.get(); }
    // Shows a headless run of the procedure at `path` as it goes; nothing here acts on it.
    void watch(const QString& path, ProcedureRunner* runner, const QString& operatorName);
    // Lists the installed procedures again.
    void refreshInstalled();
    QTableWidget* steps() const { return m_steps; }
    // The table's row of the runner's step `index` (the teardown's come after their heading).
    int rowOf(int index) const;
    // The row of the teardown's heading, or -1 when the procedure has no teardown.
    int teardownHeadingRow() const;
    // Why it could not be saved, or empty.
    QString saveResult(const QString& path);

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void start();
    void showStep(int index);
    void updateButtons();
    void listInstalled(UiLanguage language);
    void showSigned(UiLanguage language);
    void showTeardown(UiLanguage language);
    // The window's own run, sealed and handed to the session (whose history keeps it), once.
    void keepRun();
    const ProcedureStep& stepAt(int index) const;
    int stepTotal() const;

    ResolverFactory m_resolvers;
    std::optional<Procedure> m_procedure;
    std::unique_ptr<ProcedureRunner> m_runner;
    QPointer<ProcedureRunner> m_watched;
    std::optional<ProcedureResult> m_sealed;   // the run as the session was given it, signed
    QObject* m_resolverOwner = nullptr;
    bool m_closeAfterTeardown = false;   // a close waits for the teardown it began
    QComboBox* m_installed;
    QLineEdit* m_file;
    QLineEdit* m_operator;
    QTableWidget* m_steps;
    QLabel* m_detail;
    QLabel* m_signed;
    QLineEdit* m_answer;
    QPushButton* m_start;
    QPushButton* m_abort;
    QPushButton* m_retry;
    QPushButton* m_skip;
    QPushButton* m_yes;
    QPushButton* m_no;
    QPushButton* m_note;
    QPushButton* m_save;
};

void registerProcedureWindows(WindowCatalog& catalog, ProcedureWindow::ResolverFactory resolvers);

} // namespace bms
