#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

// Sizes of a generated shop.
struct ShopSize {
    int materials = 100000;
    int categories = 1000; // sections under the root plus categories under them
    int clients = 10000;
    int sales = 200000;
    int lines = 1000000;
    int arrivals = 100000;
    int photoPercent = 10;
    // The sales are spread evenly over `days` days from `firstDay` on.
    QDate firstDay = QDate(2021, 1, 1);
    int days = 3 * 365;

    // Everything in proportion to `materials` (at least a few of each).
    static ShopSize scaled(int materials);
    // The shop to try the program on: 3 000 materials, 300 clients, the year up to `today`.
    static ShopSize demo(const QDate& today);
};

// Writes a complete, realistic shop database: Russian building-material names in mixed case
// (with ё and sizes such as "12.5мм") under sections and categories of a building-materials
// shop with fitting units, clients, a history of sales of every payment type with returns and
// debts partly paid off, arrivals and generated photos.
//
// The figures agree with each other as the program keeps them: every unit sold came in by an
// arrival first (stock never falls below 0 at any point of the history), each material's stock
// is what its arrivals brought minus what its sales still hold, a debt sale owes its total less
// what returns and payments took off, and every client's balance is minus what his debt sales
// still owe. Returns and payments go through the program's own return and PayToDebtOff, the
// balances through RefreshBalance. Bulk rows go in with prepared statements inside one
// transaction; the search index is built at the end so that the file opens ready.
class ShopGenerator {
public:
    // Creates the shop at `path` (an existing file is replaced).
    static void generate(const QString& path, const ShopSize& size = ShopSize(),
                         quint32 seed = 20240501);
    // One realistic material name for index i (the generator's own vocabulary).
    static QString materialName(quint32 seed);
};
