#pragma once

#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"

#include <QAbstractButton>
#include <QFont>
#include <QHeaderView>
#include <QPushButton>
#include <QString>
#include <QTableView>

// What the grids of the clients and debts windows share: read-only lists, several rows
// selectable, the selected rows in bold Tahoma, Tab leaving the list, their lists read again
// each time they show.
namespace client_grids {

inline QFont boldFont(int px = 13) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    f.setBold(true);
    return f;
}

inline BoundGrid* listGrid(QWidget* parent, const QString& objectName, const QString& name,
                           const QString& emptyText) {
    auto* g = new BoundGrid(parent);
    g->setObjectName(objectName);
    g->setAccessibleName(name);
    g->view()->setAccessibleName(name);
    g->setMultiSelect(true);
    g->setSelectionFont(boldFont());
    g->setEmptyText(emptyText);
    g->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the window's buttons: walking the cells would move the client or the debt
    // the buttons act on one row at the end of each row.
    g->view()->setTabKeyNavigation(false);
    // The corner button selects every row.
    for (QAbstractButton* corner : g->view()->findChildren<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Выделить все строки"));
    return g;
}

inline QPushButton* button(QWidget* parent, const QString& objectName, const QString& text) {
    QPushButton* b = namedButton(parent, objectName, text);
    b->setMinimumHeight(30);
    b->setAutoDefault(false);
    return b;
}

// The list read again in place when open (the current record kept), else opened.
inline void reread(Dataset* list) {
    if (list->isActive())
        list->refresh();
    else
        list->open();
}

// Makes the list's first row current and scrolls the grid to it (also while the window is hidden:
// the view keeps its scroll position until it is shown again).
inline void firstRowInView(Dataset* list, BoundGrid* grid) {
    if (!list->isActive() || list->isEmpty())
        return;
    list->setCurrentRow(0);
    grid->view()->scrollToTop();
}

// Shows a list window with its list read again; one already shown comes to the front.
inline void showList(QWidget* window, Dataset* list) {
    reread(list);
    if (window->isVisible()) {
        window->showMaximized();
        window->raise();
        window->activateWindow();
    } else {
        window->show();
    }
}

} // namespace client_grids
