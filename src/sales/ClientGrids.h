#pragma once

#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"

#include <QAbstractButton>
#include <QFont>
#include <QHeaderView>
#include <QPushButton>
#include <QString>
#include <QTableView>

// What the grids of the clients and debts windows share: read-only lists, several rows
// selectable, the selected rows in bold Tahoma.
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

} // namespace client_grids
