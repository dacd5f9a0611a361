#pragma once

// Header only: what every benchmark over the data module repeats (a copy of the large shop
// opened, the sale the documents are made of, the clock); WindowSession.h adds the windows'.

#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/BenchShops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Milliseconds on `t` so far.
inline double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the pending events (the paints among them).
inline void settle() {
    QCoreApplication::processEvents();
}

// The data module created on a copy of the large shop installed under `root`; a module that
// is not ready ends the program.
inline std::unique_ptr<TSQL> openLargeShopCopy(const QString& root, TSQL::Host* host) {
    BenchShops::installLargeShopIn(root);
    BenchShops::attachInstalledShop();
    auto sql = std::make_unique<TSQL>(host);
    sql->DataModuleCreate();
    if (!sql->DatabaseReady) {
        std::fprintf(stderr, "data module not ready\n");
        std::abort();
    }
    return sql;
}

// A checkout of 50 lines (materials 50001 to 50050, two of each) saved for the first client:
// the order editor's buffer holds the new sale. `extra` adds to SaveOrder's arguments.
inline ProcResultSet saveSaleOf50(TSQL& sql, const QVariantMap& extra = {}) {
    DbConnection& c = *sql.SQL_Connection;
    sql.CurrentTempId = c.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
    if (sql.CurrentTempId == 0) {
        Dataset* list = sql.Q_OrderList;
        list->append();
        list->setFieldValue(QStringLiteral("_DATE"), QDateTime::currentDateTime());
        list->post();
        sql.CurrentTempId = c.scalar(QStringLiteral("SELECT MAX(_id) FROM _ORDER_NUMS")).toInt();
    }
    for (int id = 50001; id <= 50050; ++id)
        sql.AddProduct(id, 2);
    const int client = c.scalar(QStringLiteral("SELECT MIN(_ID) FROM _CLIENTS")).toInt();
    QVariantMap args{{QStringLiteral("id_user"), client},
                     {QStringLiteral("type_pay"), 2},
                     {QStringLiteral("lift"), true},
                     {QStringLiteral("id_temp"), sql.CurrentTempId}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        args.insert(it.key(), it.value());
    return sql.call(QStringLiteral("SaveOrder"), args);
}

// The session of a benchmark program: made by the first benchmark that asks for it, kept for
// the others, ended by main() while the application still exists.
template <class S> struct SharedSession {
    static std::unique_ptr<S>& instance() {
        static std::unique_ptr<S> s;
        return s;
    }
    static S& get() {
        auto& s = instance();
        if (!s)
            s = std::make_unique<S>();
        return *s;
    }
};
