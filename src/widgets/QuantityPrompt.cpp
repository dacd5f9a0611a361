#include "widgets/QuantityPrompt.h"

#include "base/Money.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"

#include <QStringList>

namespace QuantityPrompt {

namespace {

QVariant field(const Dataset& ds, int row, const QString& name) {
    return ds.fieldIndex(name) < 0 ? QVariant() : ds.value(row, name);
}

} // namespace

QString text(const Dataset& materials, int row) {
    QStringList lines;
    const QString name = field(materials, row, QStringLiteral("_NAME")).toString();
    if (!name.isEmpty())
        lines << name;
    const QString unit = field(materials, row, QStringLiteral("_dimension")).toString().trimmed();
    if (!unit.isEmpty())
        lines << QStringLiteral("Единица: %1").arg(unit);
    const QVariant price = field(materials, row, QStringLiteral("_PRICE_ROZN"));
    if (!price.isNull())
        lines << QStringLiteral("Цена: %1").arg(Money::text(price.toDouble()));
    const QVariant stock = field(materials, row, QStringLiteral("_COUNT"));
    if (!stock.isNull())
        lines << QStringLiteral("Остаток: %1")
                     .arg(BoundGrid::formatValue(stock, BoundGrid::Kind::Number));
    lines << QStringLiteral("Укажите кол-во:");
    return lines.join(QLatin1Char('\n'));
}

QString text(const Dataset& materials) {
    return text(materials, materials.currentRow());
}

} // namespace QuantityPrompt
