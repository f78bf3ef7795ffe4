#pragma once
// The report-style list of MainWindow: grid lines, whole-row selection of one
// row or several, 30-pixel rows, fixed column alignments, no editing. A click
// on a header sorts by that column (a view: the rows under it keep their
// harvest order); a menu on the headers shows or hides any column. A
// double-click anywhere on it and the popup item "打开链接" ask for the
// selected row's address to be opened; the popup also copies.
#include <QList>
#include <QMenu>
#include <QTableView>

#include "app/ResultModel.h"
#include "app/ResultSortModel.h"

namespace rongfan {

class ResultList : public QTableView {
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    static constexpr int ThumbnailRowHeight = 64;

    explicit ResultList(QWidget* parent = nullptr);

    ResultModel* Model() const { return m_model; }
    ResultSortModel* SortModel() const { return m_sorted; }
    QMenu* ContextMenu() const { return m_menu; }
    QMenu* HeaderMenu() const { return m_headerMenu; }

    // Columns count as ResultModel's, the thumbnail column included. A hidden
    // column is 0 wide; a width of 0 hides a column, any other shows it.
    int ColumnWidth(int column) const;  // 0 for a column that does not exist
    void SetColumnWidth(int column, int width);
    // The width a column takes when it is shown again.
    int ShownWidth(int column) const;
    QList<bool> ShownColumns() const;
    void SetShownColumns(const QList<bool>& shown);
    QList<int> ShownWidths() const;
    void SetShownWidths(const QList<int>& widths);

    // The harvest-order row of the selected row the user acted on (the
    // current one, else the first selected in view order); -1 when none.
    int CurrentSelection() const;
    // Harvest-order rows of every selected row, in the view's order.
    QList<int> SelectedRows() const;

    // The selected rows as tab-separated text under a header line, the shown
    // columns in their order, lines ended by a line break: what a spreadsheet
    // takes when pasted.
    QString SelectionAsText() const;
    void CopySelection() const;
    // One column of the selected rows, a line each (网址 or 图片地址).
    void CopyColumnOfSelection(int column) const;

    void SetThumbnailsShown(bool shown);
    bool ThumbnailsShown() const { return !isColumnHidden(ResultModel::ThumbnailColumn); }

signals:
    // Double-click on the list, or "打开链接" chosen.
    void OpenRequested();
    // The user showed or hid a column from the header's menu, or dragged a
    // column's edge: what is worth remembering.
    void ColumnsChosen();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMenu(const QPoint& position);
    void showHeaderMenu(const QPoint& position);

    ResultModel* m_model;
    ResultSortModel* m_sorted;
    QMenu* m_menu;
    QMenu* m_headerMenu;
    QList<int> m_shownWidths;  // each column's width when last shown
    int m_programmatic = 0;    // inside a change the program made, not the user
};

}  // namespace rongfan
