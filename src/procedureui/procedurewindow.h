// The Procedure window: open a procedure file, name the operator, Start; the steps as a table
// with their status, measured value, limit and time, the current step's detail; the confirm
// questions answered here (yes, no or a note); Abort (nothing further is sent), Retry a failed
// step, Skip it with a reason; Save result… writes the result with its signature.
#pragma once

#include "modulewindow.h"
#include "procedurerunner.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace bms {

class WindowCatalog;

class ProcedureWindow : public ModuleWindow {
    Q_OBJECT
public:
    // Makes what the steps act on, a child of `parent`; nullptr when there is nothing.
    using ResolverFactory = std::function<ProcedureResolver*(AppContext& context, QObject* parent)>;

    ProcedureWindow(AppContext& context, ResolverFactory resolvers);
    ~ProcedureWindow() override;

    // Loads FILE in place of the one before; a file that will not do goes to the error notice.
    bool openProcedure(const QString& path);
    ProcedureRunner* runner() const { return m_runner.get(); }
    QTableWidget* steps() const { return m_steps; }
    // Why it could not be saved, or empty.
    QString saveResult(const QString& path);

protected:
    std::span<const Caption> captionTable() const override;
    void languageApplied(UiLanguage language) override;

private:
    void start();
    void showStep(int index);
    void updateButtons();

    ResolverFactory m_resolvers;
    std::optional<Procedure> m_procedure;
    std::unique_ptr<ProcedureRunner> m_runner;
    std::optional<ProcedureResult> m_sealed;   // the finished run, signed
    QObject* m_resolverOwner = nullptr;
    QLineEdit* m_file;
    QLineEdit* m_operator;
    QTableWidget* m_steps;
    QLabel* m_detail;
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
