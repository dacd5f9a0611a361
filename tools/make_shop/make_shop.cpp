// Writes a generated shop database:
//   qv_make_shop <file> [materials]   a shop of that many materials (100 000 by default)
//   qv_make_shop --demo <file>        the shop to try the program on: 3 000 materials, 300
//                                     clients and the year up to today
// It refuses to write over an existing file. Prints how long the making took.
#include "db/DbError.h"
#include "shopgen/ShopGenerator.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: qv_make_shop <file> [materials]\n"
                         "       qv_make_shop --demo <file>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The photos are painted and encoded with Qt's image plugins; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const bool demo = !args.isEmpty() && args.first() == QLatin1String("--demo");
    if (demo)
        args.removeFirst();
    if (args.isEmpty() || args.size() > (demo ? 1 : 2))
        return usage();
    const QString file = args.at(0);
    ShopSize size;
    if (demo) {
        size = ShopSize::demo(QDate::currentDate());
    } else if (args.size() > 1) {
        bool ok = false;
        const int materials = args.at(1).toInt(&ok);
        if (!ok || materials <= 0) {
            std::fprintf(stderr, "materials must be a positive number\n");
            return 2;
        }
        size = ShopSize::scaled(materials);
    }
    if (QFileInfo::exists(file)) {
        std::fprintf(stderr, "%s already exists: remove it first\n", qPrintable(file));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    try {
        ShopGenerator::generate(file, size);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::printf("%s: %d materials, %d clients, %d sales (%.1f s)\n", qPrintable(file),
                size.materials, size.clients, size.sales, double(t.elapsed()) / 1000.0);
    return 0;
}
