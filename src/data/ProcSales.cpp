// Procedures of sales: checkout, the edit buffer, returns, debts and clients.
//
// Stock bookkeeping: the stock of a material (_MATERIALS._COUNT) already reflects every line of
// every sale that is not an estimate. Checkout books the lines; a return is booked by the sale
// document itself (it lowers the line and raises the stock) and only its money reaches SaleBack;
// writing the edit buffer back books the difference between what a line holds now and what was
// booked for it. The buffer carries that booking per row: _COUNT_APPLIED is what has been booked
// for the row (the sale editor adds to it what it books when it adds a material; a row it adds
// with _COUNT_APPLIED left NULL counts as booked in full), _ID_LINE and _COUNT_COPIED tie the row
// to its sale line and to what that line had booked when it was copied.
#include "base/Money.h"
#include "data/Enums.h"
#include "data/ProcSupport.h"
#include "data/Schema.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSqlQuery>

#include <cmath>

using namespace ProcSupport;

namespace {

using Result = QVector<ProcResultSet>;

struct SaleRow {
    int id = 0;
    int client = 0;
    int typePay = 0;
    double remainder = 0;
};

SaleRow loadSale(DbConnection& c, int saleId) {
    // Its remainder is written from what is read here.
    lockRows(c, QStringLiteral("SELECT _ID FROM _sales WHERE _ID = :s"), {{"s", saleId}});
    QSqlQuery q = c.exec(
        QStringLiteral("SELECT _ID, _ID_USER, _TYPE_PAY, _ostatok FROM _sales WHERE _ID = :s"),
        {{"s", saleId}});
    if (!q.next())
        refuse(QStringLiteral("Накладная № %1 не найдена.").arg(saleId));
    SaleRow s;
    s.id = q.value(0).toInt();
    s.client = q.value(1).toInt();
    s.typePay = q.value(2).toInt();
    s.remainder = q.value(3).toDouble();
    return s;
}

// Estimates never move stock, so nothing is booked for their lines.
double bookedFactor(int typePay) {
    return typePay == toInt(PayType::Estimate) ? 0.0 : 1.0;
}

// A digest of everything the write-back would write over: each line's identity, material, name,
// unit and the shop's and the client's figures.
QString linesDigest(DbConnection& c, int saleId) {
    QSqlQuery q =
        c.exec(QStringLiteral(
                   "SELECT _ID, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE, _COUNT_CLIENT,"
                   " _PRICE_CLIENT FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s ORDER BY _ID"),
               {{"s", saleId}});
    QCryptographicHash h(QCryptographicHash::Sha256);
    while (q.next()) {
        for (int i = 0; i < 8; ++i) {
            const QVariant v = q.value(i);
            h.addData(v.isNull() ? QByteArrayLiteral("\x01") : v.toString().toUtf8());
            h.addData(QByteArrayLiteral("\x1f"));
        }
        h.addData(QByteArrayLiteral("\x1e"));
    }
    return QString::fromLatin1(h.result().toHex());
}

void rememberSource(DbConnection& c, int saleId) {
    const int counter = counterOf(c);
    c.exec(QStringLiteral("DELETE FROM _ORDER_EDIT_SOURCE WHERE _COUNTER = :counter"),
           {{"counter", counter}});
    c.exec(QStringLiteral("INSERT INTO _ORDER_EDIT_SOURCE (_COUNTER, _ID_SALE, _LINES)"
                          " VALUES (:counter, :s, :d)"),
           {{"counter", counter}, {"s", saleId}, {"d", linesDigest(c, saleId)}});
}

// The digest the buffer was filled with when it holds this sale; empty when it was filled by an
// earlier program or holds another sale.
QString filledFrom(DbConnection& c, int saleId) {
    return c
        .scalar(QStringLiteral("SELECT _LINES FROM _ORDER_EDIT_SOURCE WHERE _ID_SALE = :s"
                               " AND _COUNTER = :counter"),
                {{"s", saleId}, {"counter", counterOf(c)}})
        .toString();
}

// Empties the counter's edit buffer (what the editor booked beyond the sale goes back to stock)
// and forgets what it was filled from.
void clearBuffer(DbConnection& c) {
    const QVariantMap p{{"counter", counterOf(c)}};
    c.exec(QStringLiteral("DELETE FROM _order_edit WHERE _COUNTER = :counter"), p);
    c.exec(QStringLiteral("DELETE FROM _ORDER_EDIT_SOURCE WHERE _COUNTER = :counter"), p);
}

// Fills the edit buffer with a copy of the sale's lines; the buffer of a counter holds one sale
// at a time.
void copyToBuffer(DbConnection& c, const SaleRow& sale) {
    const int counter = counterOf(c);
    c.exec(QStringLiteral("DELETE FROM _order_edit WHERE _COUNTER = :counter"),
           {{"counter", counter}});
    c.exec(QStringLiteral(
               "INSERT INTO _order_edit (_ID_SALE, _TEMP_ID, _ID_PRODUCT, _NAME, _ID_DIMENSION, "
               "_COUNT, _PRICE,"
               " _COUNT_CLIENT, _PRICE_CLIENT, _COUNT_APPLIED, _ID_LINE, _COUNT_COPIED, _COUNTER)"
               " SELECT _ID_SALE, NULL, _ID_PRODUCT, COALESCE(_NAME, ''), COALESCE(_ID_DIMENSION, "
               "0), _COUNT,"
               " COALESCE(_PRICE, 0), _COUNT_CLIENT, _PRICE_CLIENT, :k * _COUNT, _ID, :k * _COUNT,"
               " :counter FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s ORDER BY _ID"),
           {{"s", sale.id}, {"k", bookedFactor(sale.typePay)}, {"counter", counter}});
    rememberSource(c, sale.id);
}

void applyStock(DbConnection& c, const QMap<int, double>& deltas) {
    for (auto it = deltas.cbegin(); it != deltas.cend(); ++it) {
        if (it.key() <= 0 || it.value() == 0)
            continue;
        c.exec(QStringLiteral("UPDATE _MATERIALS SET _COUNT = _COUNT + :d WHERE _ID = :id"),
               {{"d", it.value()}, {"id", it.key()}});
    }
}

// Writes the edit buffer back into the sale: lines updated, added and deleted, stock moved by the
// difference to what was booked, a debt moved by the change of the total. Afterwards the buffer
// matches the sale, so writing it back again changes nothing.
void writeBack(DbConnection& c, int saleId) {
    const SaleRow sale = loadSale(c, saleId);
    const double k = bookedFactor(sale.typePay);

    struct BufRow {
        int id;
        int product;
        QVariant name, dimension, count, price, countClient, priceClient, applied, line, copied;
    };
    QVector<BufRow> buf;
    {
        QSqlQuery q = c.exec(
            QStringLiteral(
                "SELECT _ID, _ID_PRODUCT, _NAME, _ID_DIMENSION, _COUNT, _PRICE, _COUNT_CLIENT,"
                " _PRICE_CLIENT, _COUNT_APPLIED, _ID_LINE, _COUNT_COPIED"
                " FROM _order_edit WHERE _ID_SALE = :s AND _COUNTER = :counter ORDER BY _ID"),
            {{"s", saleId}, {"counter", counterOf(c)}});
        while (q.next())
            buf.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2), q.value(3),
                           q.value(4), q.value(5), q.value(6), q.value(7), q.value(8), q.value(9),
                           q.value(10)});
    }
    // A buffer that holds another sale says nothing about this one.
    if (buf.isEmpty() &&
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM _order_edit WHERE _COUNTER = :counter"
                                " AND (_ID_SALE IS NULL OR _ID_SALE <> :s)"),
                 {{"s", saleId}, {"counter", counterOf(c)}})
                .toInt() > 0)
        return;

    struct Line {
        int product;
        double count;
    };
    QHash<int, Line> lines;
    {
        QSqlQuery q = c.exec(
            QStringLiteral(
                "SELECT _ID, _ID_PRODUCT, _COUNT FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s"),
            {{"s", saleId}});
        while (q.next())
            lines.insert(q.value(0).toInt(), {q.value(1).toInt(), q.value(2).toDouble()});
    }
    const double oldTotal = saleTotal(c, saleId);

    QMap<int, double> stock;
    QSet<int> claimed;
    for (const BufRow& r : buf) {
        const double count = r.count.toDouble();
        const int lineId = r.line.isNull() ? 0 : r.line.toInt();
        const bool linked = lineId != 0 && lines.contains(lineId) && !claimed.contains(lineId);
        // What is booked for this row now: the sale line's own booking plus what the editor
        // booked since the copy.
        double extra;
        if (r.line.isNull())
            extra = r.applied.isNull() ? count : r.applied.toDouble();
        else {
            const double copied = r.copied.isNull() ? (linked ? k * lines.value(lineId).count : 0.0)
                                                    : r.copied.toDouble();
            extra = (r.applied.isNull() ? copied : r.applied.toDouble()) - copied;
        }
        if (linked) {
            const Line old = lines.value(lineId);
            stock[old.product] += k * old.count;
            claimed.insert(lineId);
        }
        const double target = k * count;
        stock[r.product] -= target - extra;

        const QVariantMap values{{"p", r.product},
                                 {"name", r.name},
                                 {"dim", r.dimension.toInt() == 0 ? QVariant() : r.dimension},
                                 {"n", count},
                                 {"price", r.price},
                                 {"nc", r.countClient},
                                 {"pc", r.priceClient},
                                 {"s", saleId}};
        int writtenId = lineId;
        if (linked) {
            QVariantMap v = values;
            v.insert("id", lineId);
            c.exec(QStringLiteral(
                       "UPDATE _ORDERS_MATERIALS SET _ID_PRODUCT = :p, _NAME = :name, "
                       "_ID_DIMENSION = :dim,"
                       " _COUNT = :n, _PRICE = :price, _COUNT_CLIENT = :nc, _PRICE_CLIENT = :pc"
                       " WHERE _ID = :id AND _ID_SALE = :s"),
                   v);
        } else {
            writtenId =
                int(c.insert(QStringLiteral("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, "
                                            "_NAME, _ID_DIMENSION, _COUNT,"
                                            " _PRICE, _COUNT_CLIENT, _PRICE_CLIENT) VALUES (:s, "
                                            ":p, :name, :dim, :n, :price, :nc, :pc)"),
                             values));
            claimed.insert(writtenId);
        }
        c.exec(
            QStringLiteral(
                "UPDATE _order_edit SET _ID_LINE = :line, _COUNT_APPLIED = :b, _COUNT_COPIED = :b"
                " WHERE _ID = :id"),
            {{"line", writtenId}, {"b", target}, {"id", r.id}});
    }
    // Lines removed in the editor go back to stock.
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        if (claimed.contains(it.key()))
            continue;
        stock[it.value().product] += k * it.value().count;
        c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID = :id"), {{"id", it.key()}});
    }
    applyStock(c, stock);

    if (isDebtType(sale.typePay)) {
        const double newTotal = saleTotal(c, saleId);
        setRemainder(c, saleId, sale.remainder + (newTotal - oldTotal), newTotal);
    }
    refreshBalance(c, sale.client);
}

// SaveOrder(id_user, type_pay, adr, lift, parking, porch, floor, id_temp, sklad, ostatok):
// records the temporary order as a sale and removes the order. `ostatok` is not taken from the
// caller: the debt is the sale's total for the debt types and 0 otherwise. One row: _SALE_ID.
Result saveOrder(DbConnection& c, const ProcArgs& a) {
    const int tempId = requireInt(a, "id_temp", QStringLiteral("Не выбран заказ."));
    const int client = requireInt(a, "id_user", QStringLiteral("Не выбран клиент."));
    const int typePay = requireInt(a, "type_pay", QStringLiteral("Не выбран тип оплаты!"));
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _CLIENTS WHERE _ID = :id"), {{"id", client}})
            .toInt() == 0)
        refuse(QStringLiteral("Клиент с кодом %1 не найден.").arg(client));
    if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM _TYPE_PAY WHERE _ID = :id"),
                 {{"id", typePay}})
            .toInt() == 0)
        refuse(QStringLiteral("Неизвестный тип оплаты: %1.").arg(typePay));
    // Another counter's order is none of this counter's: it has nothing to record here.
    if (c.scalar("SELECT COUNT(*) FROM _ORDER WHERE _TEMP_ID = :t AND " +
                     notAnotherCountersOrder(":t"),
                 {{"t", tempId}, {"counter", counterOf(c)}})
            .toInt() == 0)
        refuse(QStringLiteral("В заказе нет ни одной позиции: сохранять нечего."));
    const QString tooLong = Schema::textTooLong(
        QStringLiteral("_sales"), QStringLiteral("_ADDRESS"), a.get("adr").toString());
    if (!tooLong.isEmpty())
        refuse(tooLong);

    const int saleId = int(c.insert(
        QStringLiteral(
            "INSERT INTO _sales (_ID_USER, _DATE_TIME, _ID_SKLAD, _TYPE_PAY, _ADDRESS, _LIFT, "
            "_FLOOR,"
            " _PARKING, _PORCH, _ostatok) VALUES (:u, :dt, :sklad, :tp, :adr, :lift, :floor, :park,"
            " :porch, 0)"),
        {{"u", client},
         {"dt", nowText()},
         {"sklad", a.get("sklad")},
         {"tp", typePay},
         {"adr", a.get("adr")},
         {"lift", a.get("lift")},
         {"floor", a.get("floor")},
         {"park", a.get("parking")},
         {"porch", a.get("porch")}}));
    // The sale is summed once, not once per line.
    Schema::addSaleLines(c, saleId, [&] {
        c.exec(
            QStringLiteral("INSERT INTO _ORDERS_MATERIALS (_ID_SALE, _ID_PRODUCT, _NAME, "
                           "_ID_DIMENSION, _COUNT, _PRICE)"
                           " SELECT :s, o._ID_PRODUCT, o._NAME, m._ID_DIMENSION, o._COUNT, o._PRICE"
                           " FROM _ORDER o LEFT JOIN _MATERIALS m ON m._ID = o._ID_PRODUCT"
                           " WHERE o._TEMP_ID = :t ORDER BY o._ID"),
            {{"s", saleId}, {"t", tempId}});
    });
    if (typePay != toInt(PayType::Estimate)) {
        c.exec(QStringLiteral(
                   "UPDATE _MATERIALS SET _COUNT = _COUNT - (SELECT SUM(o._COUNT) FROM "
                   "_ORDERS_MATERIALS o"
                   " WHERE o._ID_SALE = :s AND o._ID_PRODUCT = _MATERIALS._ID)"
                   " WHERE _ID IN (SELECT _ID_PRODUCT FROM _ORDERS_MATERIALS WHERE _ID_SALE = :s)"),
               {{"s", saleId}});
    }
    if (isDebtType(typePay)) {
        const double total = saleTotal(c, saleId);
        setRemainder(c, saleId, total, total);
    }
    const SaleRow sale = loadSale(c, saleId);
    copyToBuffer(c, sale);
    c.exec(QStringLiteral("DELETE FROM _ORDER WHERE _TEMP_ID = :t"), {{"t", tempId}});
    c.exec(QStringLiteral("DELETE FROM _ORDER_NUMS WHERE _id = :t"), {{"t", tempId}});
    ensureTempOrder(c);
    refreshBalance(c, client);
    return {singleRow({"_SALE_ID"}, {saleId})};
}

// EditSale(_id_sale): the edit buffer holds a copy of the sale's lines. One row: RETURN_VALUE 0.
Result editSale(DbConnection& c, const ProcArgs& a) {
    const int saleId = requireInt(a, "_id_sale", QStringLiteral("Не указана накладная."));
    copyToBuffer(c, loadSale(c, saleId));
    return {singleRow({"RETURN_VALUE"}, {0})};
}

// SaveChangesSale / SaveChangesOrder(_id_sale): the buffer written back into the sale, unless the
// sale's lines changed since the buffer was filled (a return or a deleted line: writing the old
// copy would undo them) or the sale is gone. Then nothing is written: the buffer is filled afresh
// from the sale as it is (what the editor booked goes back to stock) and the result says why.
// One row: _WRITTEN (1 or 0) and _MESSAGE (empty when written).
Result saveChanges(DbConnection& c, const ProcArgs& a) {
    const int saleId = requireInt(a, "_id_sale", QStringLiteral("Не указана накладная."));
    const QString filled = filledFrom(c, saleId);
    const QStringList columns{QStringLiteral("_WRITTEN"), QStringLiteral("_MESSAGE")};
    if (!filled.isEmpty()) {
        const bool exists =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM _sales WHERE _ID = :s"), {{"s", saleId}})
                .toInt() > 0;
        if (!exists) {
            clearBuffer(c);
            return {singleRow(columns, {0, QStringLiteral("Накладная №  %1 удалена: изменения "
                                                          "редактора не сохранены.")
                                               .arg(saleId)})};
        }
        if (filled != linesDigest(c, saleId)) {
            copyToBuffer(c, loadSale(c, saleId));
            return {singleRow(
                columns,
                {0, QStringLiteral("Накладная №  %1 изменилась, пока была открыта в редакторе "
                                   "(возврат или удаление позиции). Изменения редактора не "
                                   "сохранены, чтобы не отменить их: откройте накладную в "
                                   "редакторе снова.")
                        .arg(saleId)})};
        }
    }
    writeBack(c, saleId);
    if (!filled.isEmpty())
        rememberSource(c, saleId);
    return {singleRow(columns, {1, QString()})};
}

// SaleBack(sale, sum, type, payout, deleted): the money of a return. The sale document has
// already lowered the line and raised the stock; here the debt of the sale drops by the sum,
// never below 0. `payout` is what the shop hands back to the client (NULL: nothing), `deleted`
// says the return was a deleted line. Both reach the payment history: what the debt actually
// went down by and the payout, each as a return's or a deleted line's. `type` is accepted and
// not used. No result.
Result saleBack(DbConnection& c, const ProcArgs& a) {
    const SaleRow sale =
        loadSale(c, requireInt(a, "sale", QStringLiteral("Не указана накладная.")));
    const double sum = a.isNull("sum") ? 0.0 : a.get("sum").toDouble();
    const bool deleted = !a.isNull("deleted") && a.get("deleted").toBool();
    if (isDebtType(sale.typePay)) {
        setRemainder(c, sale.id, sale.remainder - sum, saleTotal(c, sale.id));
        const double now =
            c.scalar(QStringLiteral("SELECT _ostatok FROM _sales WHERE _ID = :s"), {{"s", sale.id}})
                .toDouble();
        recordPayment(c, sale.client, sale.id, Money::round(sale.remainder) - Money::round(now),
                      toInt(deleted ? PaymentKind::DeleteDebt : PaymentKind::ReturnDebt));
    }
    const double payout = a.isNull("payout") ? 0.0 : a.get("payout").toDouble();
    if (!std::isfinite(payout) || payout < 0)
        refuse(QStringLiteral("Сумма выплаты должна быть неотрицательным числом."));
    recordPayment(c, sale.client, sale.id, payout,
                  toInt(deleted ? PaymentKind::DeletePayout : PaymentKind::ReturnPayout));
    refreshBalance(c, sale.client);
    return {};
}

// RefreshBalance(id_user): NULL recomputes every client. No result.
Result refreshBalanceProc(DbConnection& c, const ProcArgs& a) {
    refreshBalance(c, a.isNull("id_user") ? 0 : a.get("id_user").toInt());
    return {};
}

// PayToDebtOff(id_user, id_sale, sum): one payment against a debt, kept in the payment history.
// No result.
// The cashier sees the remainder rounded to the kopeck (1079.535 shows as 1 079,54 ₽) and pays
// what is shown: an amount within half a kopeck of the remainder closes the debt, and what a part
// payment leaves is stored in whole kopecks, so that the amount shown next always pays it off.
Result payToDebtOff(DbConnection& c, const ProcArgs& a) {
    const SaleRow sale =
        loadSale(c, requireInt(a, "id_sale", QStringLiteral("Не указана накладная.")));
    if (!a.isNull("id_user") && a.get("id_user").toInt() != sale.client)
        refuse(QStringLiteral("Накладная № %1 не принадлежит этому клиенту.").arg(sale.id));
    if (a.isNull("sum"))
        refuse(QStringLiteral("Не указана сумма оплаты."));
    const double sum = a.get("sum").toDouble();
    if (!std::isfinite(sum))
        refuse(QStringLiteral("Сумма оплаты должна быть числом."));
    if (sum < 0 && !Money::same(sum, 0))
        refuse(QStringLiteral("Сумма оплаты не может быть отрицательной."));
    if (Money::same(sum, 0))
        return {};
    const double owed = Money::round(sale.remainder);
    if (sum > owed && !Money::same(sum, owed))
        refuse(QStringLiteral("Сумма оплаты %1 превышает остаток долга %2 по накладной № %3.")
                   .arg(Money::text(sum), Money::text(owed))
                   .arg(sale.id));
    const double left = Money::same(sum, owed) ? 0.0 : Money::round(owed - sum);
    setRemainder(c, sale.id, left, saleTotal(c, sale.id));
    recordPayment(c, sale.client, sale.id, owed - left, toInt(PaymentKind::DebtPayment));
    refreshBalance(c, sale.client);
    return {};
}

// DeleteClient(_id): the client and all their sales with their lines and payments; stock stays
// as it is. No result.
Result deleteClient(DbConnection& c, const ProcArgs& a) {
    const int client = requireInt(a, "_id", QStringLiteral("Не указан клиент."));
    // The client's sales carry the debt: deleting them would write it off unpaid. The balance
    // alone is not trusted, it is only as fresh as the last recount: every debt sale with
    // something left to pay counts. Less than half a kopeck shows as 0,00 and is no debt.
    QSqlQuery who = c.exec(QStringLiteral("SELECT _USER, _BALANCE FROM _CLIENTS WHERE _ID = :u"),
                           {{"u", client}});
    if (who.next()) {
        double open = 0;
        QSqlQuery debts =
            c.exec(QStringLiteral("SELECT _TYPE_PAY, _ostatok FROM _sales WHERE _ID_USER = :u"),
                   {{"u", client}});
        while (debts.next()) {
            const double left = Money::round(debts.value(1).toDouble());
            if (isDebtType(debts.value(0).toInt()) && left > 0)
                open += left;
        }
        const double owed = open > 0 ? open : -Money::round(who.value(1).toDouble());
        if (owed > 0)
            refuse(QStringLiteral("Клиент «%1» должен магазину %2. Удалить клиента можно только "
                                  "после погашения долга.")
                       .arg(who.value(0).toString(), Money::text(owed)));
    }
    const QString ofClient = QStringLiteral("(SELECT _ID FROM _sales WHERE _ID_USER = :u)");
    c.exec(QStringLiteral("DELETE FROM _ORDERS_MATERIALS WHERE _ID_SALE IN ") + ofClient,
           {{"u", client}});
    c.exec(QStringLiteral("DELETE FROM _order_edit WHERE _ID_SALE IN ") + ofClient,
           {{"u", client}});
    c.exec(QStringLiteral("DELETE FROM _PAYMENTS WHERE _ID_USER = :u OR _ID_SALE IN ") + ofClient,
           {{"u", client}});
    c.exec(QStringLiteral("DELETE FROM _sales WHERE _ID_USER = :u"), {{"u", client}});
    c.exec(QStringLiteral("DELETE FROM _CLIENTS WHERE _ID = :u"), {{"u", client}});
    return {};
}

} // namespace

void registerSalesProcs(ProcRegistry& r) {
    r.add("SaveOrder",
          {{"id_user", QMetaType::Int},
           {"type_pay", QMetaType::Int},
           {"adr", QMetaType::QString},
           {"lift", QMetaType::Bool},
           {"parking", QMetaType::Bool},
           {"porch", QMetaType::Int},
           {"floor", QMetaType::Int},
           {"id_temp", QMetaType::Int},
           {"sklad", QMetaType::Int},
           {"ostatok", QMetaType::Double}},
          saveOrder);
    r.add("EditSale", {{"_id_sale", QMetaType::Int}}, editSale);
    r.add("SaveChangesSale", {{"_id_sale", QMetaType::Int}}, saveChanges);
    r.add("SaveChangesOrder", {{"_id_sale", QMetaType::Int}}, saveChanges);
    r.add("SaleBack",
          {{"sale", QMetaType::Int},
           {"sum", QMetaType::Double},
           {"type", QMetaType::Bool},
           {"payout", QMetaType::Double},
           {"deleted", QMetaType::Bool}},
          saleBack);
    r.add("RefreshBalance", {{"id_user", QMetaType::Int}}, refreshBalanceProc);
    r.add("PayToDebtOff",
          {{"id_user", QMetaType::Int}, {"id_sale", QMetaType::Int}, {"sum", QMetaType::Double}},
          payToDebtOff);
    r.add("DeleteClient", {{"_id", QMetaType::Int}}, deleteClient);
}
