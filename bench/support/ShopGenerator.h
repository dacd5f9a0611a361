#pragma once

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
};

// Writes a complete, realistic shop database: Russian building-material names in mixed case
// (with ё and sizes such as "12.5мм"), a two-level catalog, clients, sales with lines, arrivals
// and small real photos. Rows go in with prepared statements inside one transaction; the
// search index is built at the end so that the file opens ready.
class ShopGenerator {
public:
    // Creates the shop at `path` (an existing file is replaced).
    static void generate(const QString& path, const ShopSize& size = ShopSize(),
                         quint32 seed = 20240501);
    // The large shop of the default size, generated once under the build tree and reused.
    static QString cachedLargeShop();
    // cachedLargeShop(), printing its path and how long making it ready took (benchmarks call
    // this first so that generation stays out of the figures).
    static QString prepareLargeShop();
    // A copy of the cached large shop at `path` (benchmarks that write work on a copy).
    static void copyLargeShopTo(const QString& path);
    // Points the application and instance folders into `root` ("app", "inst") and puts a copy
    // of the cached large shop where the program looks for its data file; attaching it is left
    // to the caller (some change the copy first).
    static void installLargeShopIn(const QString& root);
    // A shop of `materials` materials (categories and arrivals in proportion, few sales),
    // generated once under the build tree: the catalog figures at other sizes.
    static QString cachedCatalog(int materials);
    // One realistic material name for index i (the generator's own vocabulary).
    static QString materialName(quint32 seed);
};
