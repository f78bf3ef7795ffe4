#pragma once
// The runs the history keeps, of the shop on the list or of every shop, newest
// first. An old run's rows open in the list; two runs of a shop are compared
// (new, removed and changed items). Reads with its own connection, so it may
// stay open while a search records.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace rongfan {

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // `file` is the history file (UTF-8); `currentShop` gives the base address
    // of the shop the window is about (empty: none).
    HistoryWindow(std::string file, std::function<std::string()> currentShop, QWidget* parent = nullptr);

    QTableWidget* Runs() const { return m_runs; }
    QComboBox* Scope() const { return m_scope; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* CompareButton() const { return m_compare; }
    QLabel* Note() const { return m_note; }

    // Reads the runs again.
    void Reload();
    // The run ids of the selected lines, newest first.
    std::vector<std::int64_t> SelectedRuns() const;
    // The comparison of the two selected runs, in a window of its own.
    void CompareSelected();

signals:
    // "在列表中打开" on a run.
    void OpenRun(std::int64_t run);

private:
    void selectionChanged();

    std::string m_file;
    std::function<std::string()> m_currentShop;
    QComboBox* m_scope;
    QTableWidget* m_runs;
    QLabel* m_note;
    QPushButton* m_open;
    QPushButton* m_compare;
};

}  // namespace rongfan
