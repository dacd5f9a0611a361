#pragma once

// What the tests of the clients and debts windows share: a shop with several clients and sales
// of every payment type, and ways to drive a grid and a modal window through their widgets.

#include "support/SaleShop.h"
#include "widgets/BoundGrid.h"

#include <QDialog>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace client_windows {

// Double-clicks the row of a grid (on the cell of `field`).
inline void doubleClickRow(BoundGrid* grid, int row, const QString& field) {
    QTableView* v = grid->view();
    const QModelIndex idx = grid->model()->index(row, grid->model()->columnOf(field));
    v->scrollTo(idx);
    const QPoint at = v->visualRect(idx).center();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Runs `start`, which is to show `window` modally; once it is up, `whileOpen` runs, and a window
// still open after it is closed. False when the window never showed.
inline bool whileModal(QDialog* window, const std::function<void()>& whileOpen,
                       const std::function<void()>& start) {
    bool shown = false;
    QTimer::singleShot(0, window, [&] {
        shown = window->isVisible();
        if (shown)
            whileOpen();
        if (window->isVisible())
            window->reject();
    });
    start();
    return shown;
}

// Rows of a dataset whose field has this value (-1 when none).
inline int rowOf(Dataset* ds, const QString& field, const QVariant& value) {
    ds->fetchAll();
    for (int r = 0; r < ds->rowCount(); ++r)
        if (ds->value(r, field) == value)
            return r;
    return -1;
}

} // namespace client_windows
