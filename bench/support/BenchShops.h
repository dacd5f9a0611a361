#pragma once

#include "shopgen/ShopGenerator.h"

#include <QString>

// The generated shops of the benchmarks, made once under the build tree and reused.
namespace BenchShops {

// The large shop of the default size.
QString cachedLargeShop();
// cachedLargeShop(), printing its path and how long making it ready took (benchmarks call this
// first so that generation stays out of the figures).
QString prepareLargeShop();
// A copy of the cached large shop at `path` (benchmarks that write work on a copy).
void copyLargeShopTo(const QString& path);
// Points the application and instance folders into `root` ("app", "inst") and puts a copy of
// the cached large shop where the program looks for its data file; attaching it is left to the
// caller (some change the copy first). On the benchmark server (BenchServer::wanted) the
// instance names this program's copy of the shop there instead, attached already.
void installLargeShopIn(const QString& root);
// Attaches the installed copy as the first start does (nothing to do on the server).
void attachInstalledShop();
// A shop of `materials` materials (categories and arrivals in proportion, few sales): the
// catalog figures at other sizes.
QString cachedCatalog(int materials);

} // namespace BenchShops
