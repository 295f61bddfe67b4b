// "Port ID": the system's serial ports with description, maker and whether the user may open
// them, and how to get the permission on Linux.
#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

namespace bms {

class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(bool chinese, QWidget* parent = nullptr);
    void refresh();

Q_SIGNALS:
    void refreshed();

private:
    bool m_chinese;
    QTableWidget* m_table;
    QLabel* m_hint;
};

} // namespace bms
