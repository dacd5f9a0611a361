/*
 * Presents the table view inside a BoundGrid to assistive technology as a table of the shown
 * columns, with their captions as heads. install() registers factory() with Qt, factory() builds a
 * Table for a grid's view, and the Table makes HeaderCell and Cell objects when they are first
 * asked for. Heads and cells store a position among the shown columns, not a model column, and
 * translate it through shownColumns() when questioned. The Table remembers the ids of the
 * interfaces it registered in two caches and deletes those interfaces when it is destroyed.
 */
#include "widgets/GridAccessible.h"

#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "widgets/BoundGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <algorithm>

namespace GridAccessible {

namespace {

// Gives null unless the object is a table view whose direct parent is a BoundGrid that names it as
// its view(). The rest leans on this test: factory() picks the views to serve with it, and a
// Table, head or cell is valid only while it holds.
BoundGrid* gridOf(QObject* view) {
    auto* tv = qobject_cast<QTableView*>(view);
    auto* grid = tv ? qobject_cast<BoundGrid*>(tv->parentWidget()) : nullptr;
    return grid && grid->view() == tv ? grid : nullptr;
}

// The model columns the grid shows, left to right.
QList<int> shownColumns(const BoundGrid* grid) {
    // Walks the visual positions and maps each to its logical section, which is the model column,
    // so moved columns come out in screen order. If the header shows model columns 2, 0, 1 in that
    // order and 0 is hidden, the result is [2, 1], and position 1 means model column 1.
    QList<int> out;
    const QHeaderView* h = grid->view()->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int mc = h->logicalIndex(v);
        if (!h->isSectionHidden(mc))
            out << mc;
    }
    return out;
}

QString fieldOf(const BoundGrid* grid, int modelColumn) {
    return grid->dataset() ? grid->dataset()->fieldName(modelColumn) : QString();
}

// A column without a caption falls back on its field name, so a head is not left nameless while
// the dataset knows the field.
QString captionOf(const BoundGrid* grid, int modelColumn) {
    const QString field = fieldOf(grid, modelColumn);
    const QString caption = grid->columnCaption(field);
    return caption.isEmpty() ? field : caption;
}

// A negative index stands for a field the grid has no column for; it must be ruled out before
// column(i) is read.
bool isCheck(const BoundGrid* grid, const QString& field) {
    const int i = grid->columnIndex(field);
    return i >= 0 && grid->column(i).kind == BoundGrid::Kind::Check;
}

class Table;

// What a header cell and a cell have alike: a leaf of the grid's table, without children.
class Leaf : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    explicit Leaf(QTableView* view) : m_view(view) {}

    // The view is held by QPointer, which turns null when the view is destroyed, so a leaf that
    // outlives its view gets null here and reports itself invalid.
    BoundGrid* grid() const { return m_view ? gridOf(m_view) : nullptr; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        // Asks Qt for the view's interface instead of holding a Table pointer. Qt caches one
        // interface per object, so this gives back the same Table, which indexOfChild() relies on
        // when it compares addresses.
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    // The cast has to go through the table cell base: with two base classes that part sits at
    // another address than the object's first base, and the caller reads the void pointer as the
    // cell interface.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

protected:
    QPointer<QTableView> m_view;
};

// A column's head: the caption over the cells of the column.
class HeaderCell : public Leaf {
public:
    HeaderCell(QTableView* view, int column) : Leaf(view), m_column(column) {}

    // Looks the position up again at each call, so after a column is moved or hidden the same head
    // answers for the column now standing there. With shown columns [2, 1], position 1 gives model
    // column 1 and position 2 gives -1, which makes the head invalid.
    int modelColumn() const {
        BoundGrid* g = grid();
        if (!g)
            return -1;
        const QList<int> cols = shownColumns(g);
        return m_column < cols.size() ? cols.at(m_column) : -1;
    }

    bool isValid() const override { return modelColumn() >= 0; }
    QString text(QAccessible::Text t) const override {
        const int mc = modelColumn();
        if (mc < 0 || (t != QAccessible::Name && t != QAccessible::Description))
            return QString();
        return captionOf(grid(), mc);
    }
    QRect rect() const override {
        const int mc = modelColumn();
        if (mc < 0)
            return QRect();
        const QHeaderView* h = m_view->horizontalHeader();
        // The section position already allows for horizontal scrolling, so the rectangle follows
        // the header as it scrolls.
        const QRect r(h->sectionViewportPosition(mc), 0, h->sectionSize(mc), h->height());
        return QRect(h->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !m_view || !m_view->horizontalHeader()->isVisible();
        return s;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    // Heads lie above row 0; indexOfChild() uses the same -1 for them.
    int rowIndex() const override { return -1; }

private:
    int m_column;
};

// One cell, named by the text the grid draws in it.
class Cell : public Leaf {
public:
    Cell(QTableView* view, int row, int column) : Leaf(view), m_row(row), m_column(column) {}

    // The gate for what a cell answers: the index is invalid when the grid is gone, the row is
    // past the end or the position no longer has a shown column. The methods below test it first,
    // and a valid index also means that m_view and grid() are not null.
    QModelIndex index() const {
        BoundGrid* g = grid();
        if (!g || m_row >= g->model()->rowCount())
            return QModelIndex();
        const QList<int> cols = shownColumns(g);
        return m_column < cols.size() ? g->model()->index(m_row, cols.at(m_column)) : QModelIndex();
    }

    bool isValid() const override { return index().isValid(); }
    QString text(QAccessible::Text t) const override {
        const QModelIndex idx = index();
        if (!idx.isValid() || t != QAccessible::Name)
            return QString();
        BoundGrid* g = grid();
        const QString field = fieldOf(g, idx.column());
        // A check column answers with a word for yes or no, taken from the model's value; other
        // columns give the grid's formatted text.
        if (isCheck(g, field))
            return idx.data().toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
        return g->cellText(m_row, field);
    }
    QRect rect() const override {
        const QModelIndex idx = index();
        if (!idx.isValid())
            return QRect();
        const QRect r = m_view->visualRect(idx);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex idx = index();
        if (!idx.isValid()) {
            // Returns before m_view is touched, since it may be null by now.
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        // Needs both the keyboard focus on the view and the current index, so at most one cell of
        // the grid reports focus.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == idx;
        const QRect r = m_view->visualRect(idx);
        // A cell scrolled out of sight stays valid but is marked invisible. In a viewport 300
        // pixels high, a cell whose rectangle starts at y = 340 does not meet the viewport's
        // rectangle.
        s.invisible = !r.intersects(m_view->viewport()->rect());
        BoundGrid* g = grid();
        if (isCheck(g, fieldOf(g, idx.column()))) {
            s.checkable = true;
            s.checked = idx.data().toBool();
        }
        if (idx.flags() & Qt::ItemIsEditable)
            s.editable = true;
        return s;
    }

    bool isSelected() const override {
        const QModelIndex idx = index();
        return idx.isValid() && m_view->selectionModel()->isSelected(idx);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }

private:
    int m_row;
    int m_column;
};

// The grid's view as a table of the shown columns, with their heads. Cells are made on demand and
// kept by position; each reads the grid when asked, so a re-run, a hidden column or a new caption
// is read right without the interfaces being rebuilt.
class Table : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit Table(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // Qt's accessibility cache holds the registered heads and cells under their ids and would keep
    // them after the table is gone, so they are deleted here.
    ~Table() override {
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : std::as_const(m_heads))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTableView* view() const { return static_cast<QTableView*>(widget()); }
    BoundGrid* grid() const { return gridOf(object()); }

    // Many methods below use grid() without a null check, so they count on this being true when a
    // client calls them.
    bool isValid() const override { return QAccessibleWidget::isValid() && grid(); }

    // Takes a position among the shown columns. The first request creates the head and registers
    // it with Qt, which then owns it; only the id is kept here, and later requests find the object
    // through it.
    HeaderCell* head(int column) const {
        if (column < 0 || column >= columnCount())
            return nullptr;
        auto it = m_heads.constFind(column);
        if (it != m_heads.constEnd())
            return static_cast<HeaderCell*>(QAccessible::accessibleInterface(*it));
        auto* h = new HeaderCell(view(), column);
        m_heads.insert(column, QAccessible::registerAccessibleInterface(h));
        return h;
    }

    // Children are numbered as Qt's table view numbers them in the events it sends (current
    // cell, selection): a slot per model column plus the row header's, the head row first. A
    // slot of a hidden column or of the row header holds no child.
    int slotsPerRow() const { return grid()->model()->columnCount() + 1; }

    // QAccessibleInterface
    int childCount() const override {
        // With 5 model columns a row takes 6 slots, so 10 rows give 6 * 11 = 66, the extra row
        // being the heads. The zero test comes first because columnCount() copes with a missing
        // grid and slotsPerRow() does not.
        return columnCount() == 0 ? 0 : slotsPerRow() * (rowCount() + 1);
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // With 5 model columns the width is 6, so index 15 gives row 15 / 6 - 1 = 1 and model
        // column 15 % 6 - 1 = 2, which is then turned into its shown position. The first slot of a
        // row gives -1, which matches no column, so it holds no child.
        const int width = slotsPerRow();
        const int row = index / width - 1;
        const int column = shownColumns(grid()).indexOf(index % width - 1);
        if (column < 0)
            return nullptr;
        return row < 0 ? head(column) : cellAt(row, column);
    }
    int indexOfChild(const QAccessibleInterface* iface) const override {
        if (!iface || iface->parent() != this)
            return -1;
        const auto* cell = const_cast<QAccessibleInterface*>(iface)->tableCellInterface();
        if (!cell)
            return -1;
        const QList<int> cols = shownColumns(grid());
        const int column = cell->columnIndex();
        if (column < 0 || column >= cols.size())
            return -1;
        const int row = iface->role() == QAccessible::ColumnHeader ? -1 : cell->rowIndex();
        // The inverse of child(): with 5 model columns, row 1 and model column 2 give (1 + 1) * 6
        // + 2 + 1 = 15, and the head of that column gives 0 * 6 + 2 + 1 = 3. The two must change
        // together, or a client is led to the wrong cell.
        return (row + 1) * slotsPerRow() + cols.at(column) + 1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Clients pass screen coordinates, while indexAt() expects those of the viewport. A point
        // in the empty area below the last row finds no index and so no child.
        const QPoint p = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex idx = view()->indexAt(p);
        if (!idx.isValid())
            return nullptr;
        const int col = shownColumns(grid()).indexOf(idx.column());
        return col < 0 ? nullptr : cellAt(idx.row(), col);
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex cur = view()->currentIndex();
        if (!cur.isValid())
            return nullptr;
        // The current index may sit in a hidden column, which has no position here; then no child
        // is reported as focused.
        const int col = shownColumns(grid()).indexOf(cur.column());
        return col < 0 ? nullptr : cellAt(cur.row(), col);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        // The row fills the upper 32 bits and the column position the lower ones: row 3, position
        // 2 gives 3 * 2^32 + 2. modelChange() gets the row back by shifting right by 32, so both
        // places must agree on the layout.
        const quint64 key = (quint64(quint32(row)) << 32) | quint32(column);
        auto it = m_cells.constFind(key);
        if (it != m_cells.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* c = new Cell(view(), row, column);
        m_cells.insert(key, QAccessible::registerAccessibleInterface(c));
        return c;
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> out;
        const QList<int> cols = shownColumns(grid());
        // The selection model also lists cells of hidden columns when whole rows are selected;
        // they have no position among the shown ones and are passed over.
        for (const QModelIndex& i : view()->selectionModel()->selectedIndexes()) {
            const int c = cols.indexOf(i.column());
            if (c >= 0)
                if (QAccessibleInterface* cell = cellAt(i.row(), c))
                    out << cell;
        }
        return out;
    }
    QString columnDescription(int column) const override {
        const QList<int> cols = shownColumns(grid());
        return column >= 0 && column < cols.size() ? captionOf(grid(), cols.at(column)) : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    // Zero without a grid or a dataset, as in rowCount(). The range checks in head(), cellAt() and
    // child() then turn down any position.
    int columnCount() const override {
        BoundGrid* g = grid();
        return g && g->dataset() ? int(shownColumns(g).size()) : 0;
    }
    int rowCount() const override {
        BoundGrid* g = grid();
        return g && g->dataset() ? g->model()->rowCount() : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        // Qt lists here the rows that are selected in full, so a single selected cell in a wider
        // row does not count. The order follows the selection ranges, hence the sort.
        for (const QModelIndex& i : view()->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return view()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        // Keeps the current column, so choosing a row does not move the current cell sideways.
        // With no current cell the column is -1 and column 0 is used instead.
        const QModelIndex idx = grid()->model()->index(
            row, view()->currentIndex().column() < 0 ? 0 : view()->currentIndex().column());
        view()->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (row < 0 || row >= rowCount())
            return false;
        // Column 0 serves only to name the row; the Rows flag widens the change to the whole of
        // it.
        view()->selectionModel()->select(grid()->model()->index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {
        // Positions stay meaningful (each cell reads the grid when asked); only cells past the
        // new end are dropped, so that no client keeps a cell of a row that is gone.
        const int rows = rowCount();
        // When a re-run shrinks the table from 100 rows to 40, cells of rows 40 to 99 go and those
        // of rows 0 to 39 stay. erase() returns the next entry, so the iterator is advanced by
        // hand only when nothing was removed.
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            if (int(it.key() >> 32) >= rows) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_cells.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // Mutable because Qt declares the lookups const, yet they fill these caches. Both are keyed by
    // shown position, which is why hiding or moving a column needs no clearing.
    mutable QHash<quint64, QAccessible::Id> m_cells;
    mutable QHash<int, QAccessible::Id> m_heads;
};

// Stands after Table because it needs the complete class. The validity test comes before head(),
// which reads the grid's columns, and a position no longer shown gives an empty list.
QList<QAccessibleInterface*> Cell::columnHeaderCells() const {
    auto* t = dynamic_cast<Table*>(parent());
    if (!t || !t->isValid())
        return {};
    HeaderCell* h = t->head(m_column);
    return h ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
}

// Qt tries the class names of an object from its own class up through its bases, so a subclass of
// QTableView reaches this test too. Null leaves the object to Qt's other factories, so table views
// outside a BoundGrid keep their usual interface.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QTableView") && gridOf(object))
        return new Table(static_cast<QTableView*>(object));
    return nullptr;
}

} // namespace

void install() {
    // A function-local static is initialised once per process, so each further call passes
    // straight through.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace GridAccessible
