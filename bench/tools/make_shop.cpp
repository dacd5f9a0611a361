// Writes a generated shop database, e.g. a small demo shop for trying the program by hand:
//   qv_make_shop <file> [materials]
#include "support/ShopGenerator.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

// Turns the command line into a shop size and generates the file; without a count the default size
// is used. Bad arguments end with code 2 before anything is written.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qv_make_shop <file> [materials]\n");
        return 2;
    }
    ShopSize size;
    if (args.size() > 2) {
        // Text that is not a number gives 0, so the check below rejects it too.
        const int materials = args.at(2).toInt();
        if (materials <= 0) {
            std::fprintf(stderr, "materials must be a positive number\n");
            return 2;
        }
        // Taken before size.materials is overwritten. For 1000 materials k is 0.01: clients become
        // 100, while categories come to 10 and are raised to 20.
        const double k = double(materials) / size.materials;
        size.materials = materials;
        size.categories = qMax(20, int(size.categories * k));
        size.clients = qMax(20, int(size.clients * k));
        size.sales = qMax(50, int(size.sales * k));
        size.lines = qMax(200, int(size.lines * k));
        size.arrivals = qMax(100, int(size.arrivals * k));
    }
    ShopGenerator::generate(args.at(1), size);
    return 0;
}
