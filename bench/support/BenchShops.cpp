/*
 * Builds generated shop files once, keeps them in the benchmark cache folder and installs copies
 * for benchmarks to write to. The files come from cached(), which generates only when no file of
 * that name exists. With BenchServer::wanted() the same calls lead to the server, and
 * prepareLargeShop() must then run before installLargeShopIn(), because it starts the server that
 * largeShopCopy() clones on.
 */
#include "support/BenchShops.h"

#include "data/AppPaths.h"
#include "data/LocalInstance.h"
#include "data/ShopFiles.h"
#include "db/DbError.h"
#include "support/BenchServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Generates into a side file and renames it, so that an interrupted run leaves no half shop.
QString cached(const QString& name, const ShopSize& size) {
    const QString dir = QStringLiteral(QV_BENCH_CACHE_DIR);
    QDir().mkpath(dir);
    // The name is the only key: an existing file is returned without comparing it with `size`, so
    // a changed size or generator needs a new version in the name.
    const QString path = dir + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return path;
    const QString tmp = path + QStringLiteral(".part");
    ShopGenerator::generate(tmp, size);
    // SQLite finds these side files by the database's name, so under the .part name they would not
    // belong to the renamed shop.
    QFile::remove(tmp + QStringLiteral("-wal"));
    QFile::remove(tmp + QStringLiteral("-shm"));
    if (!QFile::rename(tmp, path))
        throw DbError(QStringLiteral("Не удалось сохранить сгенерированный магазин: ") + path);
    return path;
}

} // namespace

namespace BenchShops {

QString cachedLargeShop() {
    return cached(QStringLiteral("large-shop-v3.mdf"), ShopSize());
}

QString cachedCatalog(int materials) {
    ShopSize size;
    // Taken before size.materials is overwritten, or the ratio would be 1. The minimums of 20 and
    // 100 keep small catalogs from ending up with hardly any categories or arrivals.
    const double k = double(materials) / size.materials;
    size.materials = materials;
    size.categories = qMax(20, int(size.categories * k));
    size.arrivals = qMax(100, int(size.arrivals * k));
    size.clients = 100;
    size.sales = 1000;
    size.lines = 5000;
    return cached(QStringLiteral("catalog-%1-v2.mdf").arg(materials), size);
}

void copyLargeShopTo(const QString& path) {
    const QString src = cachedLargeShop();
    // QFile::copy() does not overwrite, and an old -wal beside the new file could be taken for its
    // journal.
    for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        QFile::remove(f);
    if (!QFile::copy(src, path))
        throw DbError(QStringLiteral("Не удалось скопировать магазин в ") + path);
    // The copy inherits the permissions of the cached file; this makes it writable in any case.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString prepareLargeShop() {
    QElapsedTimer t;
    t.start();
    const QString path = cachedLargeShop();
    std::printf("large shop: %s (%.1f s to make ready)\n", qPrintable(path),
                double(t.elapsed()) / 1000.0);
    if (BenchServer::wanted())
        BenchServer::prepare(path);
    return path;
}

void installLargeShopIn(const QString& root) {
    QDir(root).mkpath(QStringLiteral("app"));
    QDir(root).mkpath(QStringLiteral("inst"));
    // Set first, since the target of the copy below is asked from AppPaths.
    AppPaths::setAppDir(root + QStringLiteral("/app"));
    AppPaths::setInstancesRoot(root + QStringLiteral("/inst"));
    if (BenchServer::wanted()) {
        // The instance names this program's copy of the shop on the benchmark server.
        if (!LocalInstance::create(ShopFiles::instanceName()))
            throw DbError(QStringLiteral("Не удалось создать экземпляр базы данных"));
        LocalInstance::attachServer(ShopFiles::instanceName(), ShopFiles::databaseName(),
                                    BenchServer::largeShopCopy());
        return;
    }
    copyLargeShopTo(AppPaths::dataFile());
}

void attachInstalledShop() {
    if (!BenchServer::wanted())
        ShopFiles::prepareFirstStart();
}

} // namespace BenchShops
