/*
 * Writes test rows into a shop database through small builders. Each table's builder is a Row that
 * collects column and value pairs through chained setters, and insert() turns such a Row into one
 * INSERT. ShopRows does not touch a database while it is being filled: it queues steps, and
 * apply() runs them in the order they were added. The ready-made shops at the end are such queues,
 * and a test can extend them before applying.
 */
#include "support/TestShops.h"

#include "data/Enums.h"
#include "db/DbConnection.h"

namespace test_shop {

// Columns and values are parallel lists, matched by index. Setting a column again replaces its
// value in place, so Client(...).balance(-490) overrides the constructor's 0 instead of naming
// _BALANCE twice in the INSERT. The comparison is case-sensitive: "_ID" and "_id" would count as
// two columns.
Row& Row::set(const QString& column, const QVariant& value) {
    const int at = m_columns.indexOf(column);
    if (at >= 0) {
        m_values[at] = value;
    } else {
        m_columns << column;
        m_values << value;
    }
    return *this;
}

// Values are bound, not pasted into the text: a row with _ID and _NAME becomes "(_ID, _NAME)
// VALUES (:v0, :v1)". Columns that were never set are not mentioned and are left to the database.
// Table and column names go in as they are, so they must come from the code.
qint64 insert(DbConnection& c, const Row& row) {
    QStringList names;
    QVariantMap params;
    for (int i = 0; i < row.columns().size(); ++i) {
        const QString name = QStringLiteral("v%1").arg(i);
        names << QLatin1Char(':') + name;
        params.insert(name, row.values().at(i));
    }
    return c.insert(QStringLiteral("INSERT INTO ") + row.table() + QStringLiteral(" (") +
                        row.columns().join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        names.join(QStringLiteral(", ")) + QLatin1Char(')'),
                    params);
}

Category::Category(int id, const QString& name, int parent) : Row(QStringLiteral("_CATALOG")) {
    set(QStringLiteral("_ID"), id);
    set(QStringLiteral("_NAME"), name);
    set(QStringLiteral("_ID_PARENT"), parent);
    set(QStringLiteral("_ACTIVE"), 1);
}
Category& Category::active(bool on) {
    set(QStringLiteral("_ACTIVE"), on ? 1 : 0);
    return *this;
}

Material::Material(int id) : Row(QStringLiteral("_MATERIALS")) {
    // With 0 or less the _ID column is left out, and the database has to supply the number.
    if (id > 0)
        set(QStringLiteral("_ID"), id);
}

// `name` must be UTF-8, as the Russian literals below are. The setters return a reference to the
// temporary Material, which is copied into the result before it goes.
Material catalogMaterial(int id, int category, int art, const char* name, int unit, double optH,
                         double optV, double rozn, double count, bool active) {
    return Material(id)
        .in(category)
        .art(art)
        .name(QString::fromUtf8(name))
        .unit(unit)
        .prices(optH, optV, rozn)
        .stock(count)
        .active(active);
}
Material& Material::in(int category) {
    set(QStringLiteral("_ID_PARENT"), category);
    return *this;
}
Material& Material::art(int article) {
    set(QStringLiteral("_ART"), article);
    return *this;
}
Material& Material::name(const QString& text) {
    set(QStringLiteral("_NAME"), text);
    return *this;
}
Material& Material::unit(int dimension) {
    set(QStringLiteral("_ID_DIMENSION"), dimension);
    return *this;
}
Material& Material::prices(double optH, double optV, double rozn) {
    set(QStringLiteral("_PRICE_OPT_H"), optH);
    set(QStringLiteral("_PRICE_OPT_V"), optV);
    set(QStringLiteral("_PRICE_ROZN"), rozn);
    return *this;
}
// Changes the retail price alone; called after prices(), it keeps the two wholesale values.
Material& Material::retail(double rozn) {
    set(QStringLiteral("_PRICE_ROZN"), rozn);
    return *this;
}
Material& Material::barcode(const QString& code) {
    set(QStringLiteral("_BARCODE"), code);
    return *this;
}
Material& Material::stock(double count) {
    set(QStringLiteral("_COUNT"), count);
    return *this;
}
Material& Material::active(bool on) {
    set(QStringLiteral("_ACTIVE"), on ? 1 : 0);
    return *this;
}
Material& Material::description(const QString& text) {
    set(QStringLiteral("_DESCRIPTION"), text);
    return *this;
}
Material& Material::image(const QString& fileName) {
    set(QStringLiteral("_IMAGE"), fileName);
    return *this;
}

// The balance starts at 0 so that the column is always written; balance() replaces it.
Client::Client(int id, const QString& name) : Row(QStringLiteral("_CLIENTS")) {
    set(QStringLiteral("_ID"), id);
    set(QStringLiteral("_USER"), name);
    set(QStringLiteral("_BALANCE"), 0);
}
// For clients whose number the database gives; _ID is not part of the INSERT.
Client::Client(const QString& name) : Row(QStringLiteral("_CLIENTS")) {
    set(QStringLiteral("_USER"), name);
    set(QStringLiteral("_BALANCE"), 0);
}
Client& Client::phone(const QString& text) {
    set(QStringLiteral("_PHONE"), text);
    return *this;
}
Client& Client::address(const QString& text) {
    set(QStringLiteral("_ADDRESS"), text);
    return *this;
}
Client& Client::email(const QString& text) {
    set(QStringLiteral("_EMAIL"), text);
    return *this;
}
Client& Client::balance(double value) {
    set(QStringLiteral("_BALANCE"), value);
    return *this;
}

Sale::Sale(int id, int client, const QString& when, int typePay) : Row(QStringLiteral("_sales")) {
    // As with Material, an id of 0 or less leaves the number to the database.
    if (id > 0)
        set(QStringLiteral("_ID"), id);
    set(QStringLiteral("_ID_USER"), client);
    set(QStringLiteral("_DATE_TIME"), when);
    set(QStringLiteral("_TYPE_PAY"), typePay);
    set(QStringLiteral("_ostatok"), 0);
}
// Sets only this sale's open amount. The client's balance is a separate row and must be given to
// match, as withSales() does.
Sale& Sale::remainder(double value) {
    set(QStringLiteral("_ostatok"), value);
    return *this;
}
Sale& Sale::address(const QString& text) {
    set(QStringLiteral("_ADDRESS"), text);
    return *this;
}
Sale& Sale::warehouse(int id) {
    set(QStringLiteral("_ID_SKLAD"), id);
    return *this;
}
Sale& Sale::closed(const QString& when) {
    set(QStringLiteral("_date_close"), when);
    return *this;
}

// The line refers to its sale by number, so that sale needs an explicit id. Name and unit are not
// looked up from the product; they are written only if name() and unit() are called.
SaleLine::SaleLine(int sale, int product, double count, double price)
    : Row(QStringLiteral("_ORDERS_MATERIALS")) {
    set(QStringLiteral("_ID_SALE"), sale);
    set(QStringLiteral("_ID_PRODUCT"), product);
    set(QStringLiteral("_COUNT"), count);
    set(QStringLiteral("_PRICE"), price);
}
SaleLine& SaleLine::id(int value) {
    set(QStringLiteral("_ID"), value);
    return *this;
}
SaleLine& SaleLine::name(const QString& text) {
    set(QStringLiteral("_NAME"), text);
    return *this;
}
SaleLine& SaleLine::unit(int dimension) {
    set(QStringLiteral("_ID_DIMENSION"), dimension);
    return *this;
}
// Fills the second pair of count and price columns and leaves _COUNT and _PRICE alone. Without
// this call, or clientPrice() for the price, the pair is not written.
SaleLine& SaleLine::client(double count, double price) {
    set(QStringLiteral("_COUNT_CLIENT"), count);
    set(QStringLiteral("_PRICE_CLIENT"), price);
    return *this;
}
SaleLine& SaleLine::clientPrice(double price) {
    set(QStringLiteral("_PRICE_CLIENT"), price);
    return *this;
}

// Lines of one open order share the same _TEMP_ID; nothing here creates that order.
OrderLine::OrderLine(int tempId, int product, const QString& name, double count, double price)
    : Row(QStringLiteral("_ORDER")) {
    set(QStringLiteral("_TEMP_ID"), tempId);
    set(QStringLiteral("_ID_PRODUCT"), product);
    set(QStringLiteral("_NAME"), name);
    set(QStringLiteral("_COUNT"), count);
    set(QStringLiteral("_PRICE"), price);
}

Arrival::Arrival(int id, int material, const QString& when)
    : Row(QStringLiteral("_ARRIVAL_MATERIALS")) {
    set(QStringLiteral("_ID"), id);
    set(QStringLiteral("_ID_MATERIAL"), material);
    set(QStringLiteral("_CREATE"), when);
}
Arrival& Arrival::supplier(const QString& text) {
    set(QStringLiteral("_SUPPLIER"), text);
    return *this;
}
Arrival& Arrival::event(const QString& text) {
    set(QStringLiteral("_EVENT"), text);
    return *this;
}
// An arrival has one wholesale price, where a material has two.
Arrival& Arrival::prices(double opt, double rozn) {
    set(QStringLiteral("_PRICE_OPT"), opt);
    set(QStringLiteral("_PRICE_ROZN"), rozn);
    return *this;
}
Arrival& Arrival::count(double value) {
    set(QStringLiteral("_COUNT"), value);
    return *this;
}

// The lambda holds its own copy of the row, so a temporary builder may be passed and later changes
// to the original have no effect.
ShopRows& ShopRows::add(const Row& row) {
    m_steps << [row](DbConnection& c) { insert(c, row); };
    return *this;
}

// Runs at its place in the queue, so it sees the rows added before it and none added after.
ShopRows& ShopRows::statement(const QString& sql) {
    m_steps << [sql](DbConnection& c) { c.exec(sql); };
    return *this;
}

// Copies the other queue's steps behind the present ones; the other one stays usable.
ShopRows& ShopRows::append(const ShopRows& other) {
    m_steps << other.m_steps;
    return *this;
}

// The queue is kept, so the same rows can be written to several databases. No transaction is
// opened here: if a step throws, the following steps do not run, and what the earlier ones wrote
// is not taken back.
void ShopRows::apply(DbConnection& c) const {
    for (const auto& step : m_steps)
        step(c);
}

} // namespace test_shop

namespace TestShops {

using namespace test_shop;

// The category goes in before the materials that name it as parent. The last four numbers are the
// two wholesale prices, the retail price and the stock: the paint costs 100, 110 and 120, with 20
// in stock.
ShopRows catalog() {
    ShopRows rows;
    rows.category(Category(Paints, QStringLiteral("Краски")))
        .material(catalogMaterial(Paint, Paints, 5, "Краска белая", 7, 100, 110, 120, 20))
        .material(catalogMaterial(Putty, Paints, 12, "Шпаклевка", 9, 300, 310, 350, 10))
        .material(catalogMaterial(Primer, Paints, 7, "Грунт", 7, 50, 55, 60, 5));
    return rows;
}

ShopRows withClients() {
    ShopRows rows = catalog();
    rows.client(Client(Ivanov, QStringLiteral("Иванов")));
    return rows;
}

ShopRows withSales() {
    ShopRows rows = catalog();
    // The balance is the sum of the open debts below, negated: 350 of sale 2 and 140 of sale 3
    // make -490. Change a remainder and this number has to follow.
    rows.client(Client(Ivanov, QStringLiteral("Иванов")).balance(-490));
    const auto line = [](int sale, int material, const QString& name, int unit, double count,
                         double price) {
        return SaleLine(sale, material, count, price).name(name).unit(unit);
    };
    const QString paint = QStringLiteral("Краска белая");
    // Sale 1 is paid, so its 2 x 120 = 240 leave nothing open. Sale 2 owes its full 350. Sale 3
    // also comes to 240 but has 140 left, a debt partly paid. Sale 4 is an estimate: its 60 appear
    // neither as a remainder nor in the balance. Each sale is queued before its line.
    rows.sale(Sale(1, Ivanov, QStringLiteral("2024-03-01 10:00:00.000"), toInt(PayType::Paid)))
        .line(line(1, Paint, paint, 7, 2, 120))
        .sale(Sale(2, Ivanov, QStringLiteral("2024-03-01 11:00:00.000"), toInt(PayType::Debt))
                  .remainder(350))
        .line(line(2, Putty, QStringLiteral("Шпаклевка"), 9, 1, 350))
        .sale(Sale(3, Ivanov, QStringLiteral("2024-03-02 10:00:00.000"), toInt(PayType::Debt))
                  .remainder(140))
        .line(line(3, Paint, paint, 7, 2, 120))
        .sale(Sale(4, Ivanov, QStringLiteral("2024-03-02 11:00:00.000"), toInt(PayType::Estimate)))
        .line(line(4, Primer, QStringLiteral("Грунт"), 7, 1, 60));
    return rows;
}

ShopRows withArrivals() {
    ShopRows rows;
    rows.category(Category(Paints, QStringLiteral("Краски")));
    // The third material is inactive and has no stock, so lists that leave such goods out can be
    // told from those that show them.
    rows.material(catalogMaterial(Paint, Paints, 5, "Краска белая", 7, 100, 110, 120, 20))
        .material(catalogMaterial(Putty, Paints, 12, "Шпаклевка", 9, 300, 310, 350, 10))
        .material(catalogMaterial(103, Paints, 13, "Олифа снятая", 7, 1, 1, 1, 0, false));
    // `when` is read as Latin-1, enough for the digits of a date; Russian texts come in as
    // QString.
    const auto booked = [](int id, int material, const char* when, const QString& supplier,
                           const QString& event, double opt, double rozn, double count) {
        return Arrival(id, material, QString::fromLatin1(when))
            .supplier(supplier)
            .event(event)
            .prices(opt, rozn)
            .count(count);
    };
    const QString in = QStringLiteral("Приход");
    // The times sit on the edges of days: arrival 1 is the last millisecond of 9 March, 2 and 3
    // are the first and last of 10 March, and 4 the first of 11 March. A filter for 10 March
    // therefore holds exactly 2 and 3. The counts 1 to 5 all differ, so a total shows which rows
    // went in: 2 + 3 = 5 for that day, 2 + 4 + 5 = 11 for the supplier of arrivals 2, 4 and 5.
    rows.arrival(
            booked(1, Paint, "2026-03-09 23:59:59.999", QStringLiteral("Гамма"), in, 100, 120, 1))
        .arrival(
            booked(2, Paint, "2026-03-10 00:00:00.000", QStringLiteral("Альфа"), in, 100, 120, 2))
        .arrival(
            booked(3, Putty, "2026-03-10 23:59:59.999", QStringLiteral("Бета"), in, 300, 350, 3))
        .arrival(booked(4, Paint, "2026-03-11 00:00:00.000", QStringLiteral("Альфа"),
                        QStringLiteral("Новый товар"), 100, 120, 4))
        .arrival(
            booked(5, Putty, "2026-03-12 12:00:00.000", QStringLiteral("Альфа"), in, 300, 350, 5));
    return rows;
}

} // namespace TestShops
