/*
 * Builds the multi-line text of the quantity question from a material summary or straight from a
 * dataset row. The overloads chain: the current row goes to the row version, which reads a summary
 * and hands it to the version that puts the lines together. Nothing is kept between calls.
 */
#include "widgets/QuantityPrompt.h"

#include "base/Money.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"

#include <QStringList>

namespace QuantityPrompt {

namespace {

// An absent column gives an invalid QVariant: toInt() makes it 0, toString() an empty string, and
// isNull() is true for it, so text() leaves out the line instead of showing a zero price or stock.
QVariant field(const Dataset& ds, int row, const QString& name) {
    return ds.fieldIndex(name) < 0 ? QVariant() : ds.value(row, name);
}

} // namespace

QString text(const Materials::Summary& material) {
    QStringList lines;
    if (!material.name.isEmpty())
        lines << material.name;
    const QString unit = material.unit.trimmed();
    if (!unit.isEmpty())
        lines << QStringLiteral("Единица: %1").arg(unit);
    if (!material.priceRozn.isNull())
        lines << QStringLiteral("Цена: %1").arg(Money::text(material.priceRozn.toDouble()));
    if (!material.stock.isNull())
        lines << QStringLiteral("Остаток: %1")
                     .arg(BoundGrid::formatValue(material.stock, BoundGrid::Kind::Number));
    lines << QStringLiteral("Укажите кол-во:");
    return lines.join(QLatin1Char('\n'));
}

Materials::Summary summary(const Dataset& materials, int row) {
    Materials::Summary m;
    m.id = field(materials, row, QStringLiteral("_ID")).toInt();
    m.name = field(materials, row, QStringLiteral("_NAME")).toString();
    m.unit = field(materials, row, QStringLiteral("_dimension")).toString();
    m.priceRozn = field(materials, row, QStringLiteral("_PRICE_ROZN"));
    m.stock = field(materials, row, QStringLiteral("_COUNT"));
    return m;
}

QString text(const Dataset& materials, int row) {
    return text(summary(materials, row));
}

QString text(const Dataset& materials) {
    return text(materials, materials.currentRow());
}

} // namespace QuantityPrompt
