// A parameter set next to what the device showed: whose set it is beside the connected BMS, one
// table row per parameter with the set's value, the device's last read value and a mark where
// they differ. "Write selected" writes the chosen rows through their own Save path and marks each
// verified (green) or not (red) after reading it back; a set of another device or firmware is
// written only after the question is answered yes. Nothing is written without that press.
// Loaded from a file or from a preset.
#pragma once

#include "parameterset.h"
#include "writebackup.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace bms {

class ParameterSetDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { Select, Parameter, FileValue, DeviceValue, State, kColumns };

    ParameterSetDialog(BmsDebugWindow& window, const QString& source, ParameterSet set);

    QTableWidget* table() const { return m_table; }
    // The rows that are ticked (the differing ones start ticked).
    std::vector<ParameterSetWriter::Item> selected() const;
    void writeSelected();
    // The chosen rows are read first (WriteBackup) and kept in the history; when that read fails
    // the dialog asks whether to write without the backup.
    bool writing() const { return (m_writer && m_writer->running()) || (m_backup && m_backup->running()); }
    // How the set's device and firmware differ from the connected BMS's; empty when they agree.
    QString identityDifference() const;

private:
    void startWriter();
    void showOutcomes();
    void showIdentity();
    BmsDebugWindow& m_window;
    ParameterSet m_set;
    std::vector<ParameterSetWriter::Item>& m_items;
    QLabel* m_identity;
    QTableWidget* m_table;
    QProgressBar* m_progress;
    QPushButton* m_write;
    QPushButton* m_cancel;
    QString m_source;
    QPointer<ParameterSetWriter> m_writer;
    QPointer<WriteBackup> m_backup;
    std::vector<int> m_writtenRows;   // table rows of the items being written
    std::vector<ParameterSetWriter::Item> m_toWrite;
};

} // namespace bms
