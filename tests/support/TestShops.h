#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class DbConnection;

// The rows a test shop starts with, written by row builders instead of SQL text: each builder
// names only the columns the test gives, so every other column keeps the table's default, as
// an INSERT naming those columns would leave it. The rows go in in the order they were added.
//
//   ShopRows rows = TestShops::catalog();
//   rows.client(Client(8, "Петров").phone("123"));
//   ShopFixture shop(rows);
namespace test_shop {

// One row of a table: the columns in the order given and their values.
class Row {
public:
    explicit Row(const QString& table) : m_table(table) {}
    Row& set(const QString& column, const QVariant& value);
    const QString& table() const { return m_table; }
    const QStringList& columns() const { return m_columns; }
    const QVariantList& values() const { return m_values; }

private:
    QString m_table;
    QStringList m_columns;
    QVariantList m_values;
};

// A section or category of the catalog (_CATALOG); the root is 1.
struct Category : Row {
    Category(int id, const QString& name, int parent = 1);
    Category& active(bool on);
};

// A material (_MATERIALS; id 0: the next id).
struct Material : Row {
    explicit Material(int id);
    Material& in(int category);
    Material& art(int article);
    Material& name(const QString& text);
    Material& unit(int dimension);
    // Wholesale H, wholesale V and retail.
    Material& prices(double optH, double optV, double rozn);
    Material& retail(double rozn);
    Material& stock(double count);
    Material& active(bool on);
    Material& description(const QString& text);
    Material& image(const QString& fileName);
    Material& barcode(const QString& code);
};

// A material with the columns the catalog windows show: category, article, name, unit, the three
// prices and the stock.
Material catalogMaterial(int id, int category, int art, const char* name, int unit, double optH,
                         double optV, double rozn, double count, bool active = true);

// A client (_CLIENTS).
struct Client : Row {
    Client(int id, const QString& name);
    explicit Client(const QString& name); // the next id
    Client& phone(const QString& text);
    Client& address(const QString& text);
    Client& email(const QString& text);
    Client& balance(double value);
};

// A recorded sale (_sales; id 0: the next id); its lines are added with SaleLine.
struct Sale : Row {
    Sale(int id, int client, const QString& when, int typePay);
    Sale& remainder(double value); // _ostatok
    Sale& address(const QString& text);
    Sale& warehouse(int id);
    Sale& closed(const QString& when); // _date_close
};

// A line of a recorded sale (_ORDERS_MATERIALS).
struct SaleLine : Row {
    SaleLine(int sale, int product, double count, double price);
    SaleLine& id(int value);
    SaleLine& name(const QString& text);
    SaleLine& unit(int dimension);
    SaleLine& client(double count, double price); // _COUNT_CLIENT, _PRICE_CLIENT
    SaleLine& clientPrice(double price);
};

// A line of a temporary order (_ORDER).
struct OrderLine : Row {
    OrderLine(int tempId, int product, const QString& name, double count, double price);
};

// A booked arrival (_ARRIVAL_MATERIALS).
struct Arrival : Row {
    Arrival(int id, int material, const QString& when);
    Arrival& supplier(const QString& text);
    Arrival& event(const QString& text);
    Arrival& prices(double opt, double rozn);
    Arrival& count(double value);
};

class ShopRows {
public:
    ShopRows() = default;

    ShopRows& add(const Row& row);
    ShopRows& category(const Category& c) { return add(c); }
    ShopRows& material(const Material& m) { return add(m); }
    ShopRows& client(const Client& c) { return add(c); }
    ShopRows& sale(const Sale& s) { return add(s); }
    ShopRows& line(const SaleLine& l) { return add(l); }
    ShopRows& arrival(const Arrival& a) { return add(a); }
    // A statement as it is, for a row whose raw shape is what the test is about.
    ShopRows& statement(const QString& sql);
    ShopRows& append(const ShopRows& other);

    void apply(DbConnection& c) const;
    bool isEmpty() const { return m_steps.isEmpty(); }

private:
    QVector<std::function<void(DbConnection&)>> m_steps;
};

// Writes one row at once (a test adding rows to a shop already open); the new row's id.
qint64 insert(DbConnection& c, const Row& row);

} // namespace test_shop

Q_DECLARE_METATYPE(test_shop::ShopRows)

// The named test shops. Each is a fresh value the test may extend.
namespace TestShops {

enum Id {
    Paints = 2,   // category "Краски"
    Paint = 101,  // "Краска белая": art 5, unit 7, 100/110/120, stock 20
    Putty = 102,  // "Шпаклевка": art 12, unit 9, 300/310/350, stock 10
    Primer = 103, // "Грунт": art 7, unit 7, 50/55/60, stock 5
    Ivanov = 7,   // client "Иванов", balance 0
};

// A category with three materials, priced and in stock.
test_shop::ShopRows catalog();
// The catalog and the client "Иванов".
test_shop::ShopRows withClients();
// The catalog and the client with one sale of each kind (ids 1..4, lines at retail prices):
// 1 paid (2 Paint), 2 a debt of 350 (1 Putty) nothing paid, 3 a debt of 240 (2 Paint) of which
// 100 is paid, 4 an estimate (1 Primer). The client's balance is −(350 + 140).
test_shop::ShopRows withSales();
// The catalog and booked arrivals on two days around midnight (ids 1..5, March 2026), the ends
// of the days included.
test_shop::ShopRows withArrivals();

} // namespace TestShops
