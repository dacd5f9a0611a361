#pragma once

#include "support/TestShops.h"

#include <QList>
#include <QString>

// One counter of a shop that several sell from at once, as its own process: the code of the
// child program of the concurrency test and of the counters' benchmark. Each counter makes its
// own data module on the shop the parent attached, waits for the others, and runs `rounds`
// rounds on the same twenty materials and three clients: a checkout (six in ten), a return of one
// piece of a line of one of its own sales, or a payment of the newest debt with something left,
// whoever sold it; then, after a second meeting point, kLastSales debt sales each to one client.
namespace selling_counter {

constexpr int kCounters = 4;
constexpr int kRounds = 150;
constexpr int kLastSales = 5;
constexpr int kMaterials = 20;
constexpr int kFirstMaterial = 201;
constexpr double kStartStock = 100000;
const QList<int>& clients();

// The shop they sell from: the clients and the twenty materials, each with kStartStock.
test_shop::ShopRows sellingShop();

// Prints what it did, one line each: "SALE <id> <material> <count> ...", "TIME <microseconds the
// checkout took>", "RET <sale> <material> <count> <amount> <debt reduced>", "PAY <sale> <sum>",
// "REFUSED <text>" for a refusal the data allowed (a debt another counter paid meanwhile),
// "ERR <text>" for any other error the user would have been shown, "BEGIN <ms>" and
// "END <ms>" (the clock since the epoch when the counters met and when this one was done) and
// "DONE" at the end. Returns the process's exit code.
int runCounter(const QString& appDir, const QString& instances, int counter, int rounds = kRounds);

} // namespace selling_counter
