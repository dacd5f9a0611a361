#pragma once

// A shop for the tests of the windows that edit a recorded sale: a few materials with stock, a
// client (TestShops::withClients()), and sales made through the data module's own checkout
// procedure (SaveOrder), which leaves the new sale's lines in the edit buffer as the counter's
// checkout does.

#include "data/Enums.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"
#include "support/Typing.h"
#include "widgets/BoundGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPair>
#include <QTableView>
#include <QVector>
#include <QtTest>

namespace sale_shop {

enum Material { Paint = 101, Putty = 102, Primer = 103 };

// Opens the in-place editor of a cell, types the text and presses Enter; false when no editor
// opened.
inline bool editCell(BoundGrid* grid, int row, const QString& field, const QString& text) {
    const QModelIndex idx = grid->model()->index(row, grid->model()->columnOf(field));
    QApplication::setActiveWindow(grid->window());
    grid->view()->setCurrentIndex(idx);
    grid->view()->edit(idx);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->view()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    if (!editor)
        return false;
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    return true;
}

// Controls of a window without an accessible name (buttons, boxes, grids), by object name.
inline QStringList unnamedControls(QWidget* window) {
    QStringList unnamed;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QTableView*>(w);
        if (control && w->accessibleName().isEmpty())
            unnamed << w->objectName() + QLatin1Char('(') +
                           QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
    }
    return unnamed;
}

class SaleShop {
public:
    // The catalog and the client of TestShops::withClients() unless the test names its rows.
    explicit SaleShop(TSQL::Host* host, const test_shop::ShopRows& rows = TestShops::withClients())
        : m_fixture(rows, host) {
        m_fixture.connect();
        sql().setSearchAll(true);
    }
    SaleShop(const test_shop::ShopRows& rows, TSQL::Host* host) : SaleShop(host, rows) {}

    TSQL& sql() const { return m_fixture.sql(); }
    ShopFixture& fixture() { return m_fixture; }
    DbConnection& db() const { return *sql().SQL_Connection; }

    QVariant scalar(const QString& statement, const QVariantMap& p = {}) const {
        return db().scalar(statement, p);
    }
    double stock(int material) const {
        return scalar(QStringLiteral("SELECT _COUNT FROM _MATERIALS WHERE _ID = :id"),
                      {{"id", material}})
            .toDouble();
    }
    // A value of the sale's line of a material (0 = the first other-goods line).
    QVariant line(int sale, int material, const QString& column) const {
        return scalar(QStringLiteral("SELECT ") + column +
                          QStringLiteral(" FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s AND "
                                         "_ID_PRODUCT = :p ORDER BY _ID"),
                      {{"s", sale}, {"p", material}});
    }
    int lineCount(int sale) const {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s"),
                      {{"s", sale}})
            .toInt();
    }
    // Every line of the sale as text, to compare states.
    QString snapshot(int sale) const {
        QSqlQuery q = db().exec(
            QStringLiteral("SELECT _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE, "
                           "_COUNT_CLIENT, _PRICE_CLIENT FROM _ORDERS_MATERIALS WHERE _ID_SALE "
                           "= :s ORDER BY _ID"),
            {{"s", sale}});
        QStringList rows;
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < 7; ++i)
                r << q.value(i).toString();
            rows << r.join(QLatin1Char('|'));
        }
        for (int m : {Paint, Putty, Primer})
            rows << QString::number(stock(m));
        rows << scalar(QStringLiteral("SELECT _BALANCE FROM _CLIENTS WHERE _ID = 7")).toString();
        return rows.join(QLatin1Char('\n'));
    }

    // CurrentTempId on the newest temporary order, made first when there is none (the order
    // area does that at start).
    void useNewestOrder() {
        sql().CurrentTempId = scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
        if (sql().CurrentTempId != 0)
            return;
        Dataset* list = sql().Q_OrderList;
        list->append();
        list->setFieldValue(QStringLiteral("_DATE"), QDateTime::currentDateTime());
        list->post();
        sql().CurrentTempId = scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
    }

    // An order of these lines checked out for the client; the buffer holds the new sale.
    int checkout(const QVector<QPair<int, double>>& lines, PayType pay = PayType::Paid) {
        useNewestOrder();
        for (const auto& l : lines)
            sql().AddProduct(l.first, l.second);
        const ProcResultSet r =
            sql().call(QStringLiteral("SaveOrder"), {{"id_user", 7},
                                                     {"type_pay", toInt(pay)},
                                                     {"adr", QStringLiteral("ул. Ленина, 1")},
                                                     {"lift", true},
                                                     {"parking", false},
                                                     {"id_temp", sql().CurrentTempId}});
        sql().LastSaleID = r.value(0, QStringLiteral("_SALE_ID")).toInt();
        sql().CurrentTempId = scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
        return sql().LastSaleID;
    }

    // The buffer row of a material (its row in Q_Edit_Order), -1 when none.
    int bufferRow(int material) const {
        Dataset* b = sql().Q_Edit_Order;
        b->fetchAll();
        for (int r = 0; r < b->rowCount(); ++r)
            if (b->value(r, QStringLiteral("_ID_PRODUCT")).toInt() == material)
                return r;
        return -1;
    }

private:
    ShopFixture m_fixture;
};

} // namespace sale_shop
