/*
 * Counts what an import would delete and puts the figures into one yes/no question. It makes the
 * backup only after a yes, so a refusal leaves no copy behind.
 */
#include "exchange/CatalogReplacing.h"

#include "data/TSQL.h"
#include "widgets/Dialogs.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace CatalogReplacing {

namespace {

QString counted(const QString& what, int n) {
    return what + QStringLiteral(" — ") + QLocale().toString(n);
}

} // namespace

QString incomingText(int categories, int materials) {
    return counted(QStringLiteral("категорий"), categories) + QStringLiteral(", ") +
           counted(QStringLiteral("материалов"), materials);
}

std::optional<QString> confirm(QWidget* parent, TSQL& sql, CatalogTransfer::Clearing clearing,
                               const QString& file, const QString& incoming) {
    const CatalogTransfer::Contents old = CatalogTransfer::contentsToReplace(sql, clearing);
    // An empty string is still a permission to go on; only nullopt stops the import.
    if (old.isEmpty())
        return QString();
    // These two counts are listed even when zero, the next two only when positive. With 120
    // materials, 2 categories, no orders and 3 arrival lines, the list has three entries.
    QStringList lost{counted(QStringLiteral("материалов"), old.materials),
                     counted(QStringLiteral("категорий"), old.categories)};
    if (old.orders > 0)
        lost << counted(QStringLiteral("текущих заказов"), old.orders);
    if (old.arrivalLines > 0)
        lost << counted(QStringLiteral("строк подготовленного прихода"), old.arrivalLines);
    // The three texts go in by one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    const QString text =
        QStringLiteral("Загрузка из файла \"%1\" заменит весь каталог.\n"
                       "Будут удалены: %2.\n"
                       "В файле: %3.\n\n"
                       "Перед очисткой текущая база данных будет сохранена в резервную копию.\n"
                       "Продолжить?")
            .arg(QFileInfo(file).fileName(), lost.join(QStringLiteral(", ")), incoming);
    if (!Dialogs::instance().confirm(parent, text))
        return std::nullopt;
    return sql.CreateTimedBackup();
}

} // namespace CatalogReplacing
