#pragma once
// What changed in a shop between two of its runs: the items that are new, the
// items that are gone, and the items whose price or counters moved, each in a
// tab of its own. A double-click opens the item's page.
#include <QDialog>

#include "history/HistoryTypes.h"
#include "history/RunChanges.h"

class QTabWidget;
class QTableWidget;

namespace rongfan {

class ComparisonWindow : public QDialog {
    Q_OBJECT
public:
    ComparisonWindow(const history::RunInfo& older, const history::RunInfo& newer, const history::RunChanges& changes,
                     QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return m_tabs; }
    QTableWidget* Added() const { return m_added; }
    QTableWidget* Removed() const { return m_removed; }
    QTableWidget* Changed() const { return m_changed; }

private:
    QTabWidget* m_tabs;
    QTableWidget* m_added;
    QTableWidget* m_removed;
    QTableWidget* m_changed;
};

}  // namespace rongfan
