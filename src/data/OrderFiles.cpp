// Order files: the current order written as an ".idb" text file, and ".idb" or JSON orders
// read into the current temporary order.

#include "data/TSQL.h"

#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <cmath>

namespace {

const QString OrderErrorCaption = QStringLiteral("Ошибка обработки заказа");

// Quantity as written into an ".idb" file: always with a decimal point and without trailing
// zeros, so that the reader (which only accepts digits and points) reads it back whole.
QString quantityText(double count) {
    QString s = QString::number(count, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString notFoundText(const QString& article) {
    return QStringLiteral("Товар с артикулом - ") + article + QStringLiteral(". Не найден!");
}

QString readWholeFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не удалось открыть файл заказа \"%1\": %2")
                          .arg(QDir::toNativeSeparators(fileName), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// Quantities of an ".idb" line are money values with four decimals: beyond this a count cannot
// be stored as one.
constexpr double kLargestCount = 922337203685477.0;

QString countText(double count) {
    return QString::number(count, 'g', 15);
}

// The JSON "art" of an element: an integer (a fraction is cut toward zero), or a text holding
// one. False when it is neither or lies outside the article's range.
bool jsonArticle(const QJsonValue& v, int* article) {
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0)
            return false;
        *article = static_cast<int>(d);
        return true;
    }
    if (v.isString()) {
        bool ok = false;
        *article = v.toString().trimmed().toInt(&ok);
        return ok;
    }
    return false;
}

QString jsonText(const QJsonValue& v) {
    if (v.isDouble())
        return countText(v.toDouble());
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return QString();
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The JSON "count": a number, or a text holding one with a decimal point or comma; anything
// else is 0. Used as a whole number (cut toward zero) by the caller.
double jsonCount(const QJsonValue& v) {
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d =
            v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? d : 0.0;
    }
    return 0.0;
}

void addMessage(TSQL::OrderFileResult& r, const QString& text, bool error) {
    r.messages.push_back({text, error ? OrderErrorCaption : QString(), error});
}

} // namespace

void TSQL::SaveOrderToFile(const QString& fileName) {
    Dataset* lines = Q_Order_Materials;
    lines->fetchAll();
    // The file names materials by their article, the number the reader looks up. One entry per
    // article, in the order of first appearance; a later line replaces the earlier entry's
    // quantity in place. A line whose material no longer exists has no article to write.
    QHash<qint64, QVariant> articleOf;
    QStringList names;
    QHash<QString, QString> values;
    for (int row = 0; row < lines->rowCount(); ++row) {
        const qint64 product = lines->value(row, QStringLiteral("_ID_PRODUCT")).toLongLong();
        auto art = articleOf.constFind(product);
        if (art == articleOf.constEnd())
            art = articleOf.insert(
                product, SQL_Connection->scalar(
                             QStringLiteral("SELECT _ART FROM _MATERIALS WHERE _ID = :id"),
                             {{QStringLiteral("id"), product}}));
        if (!art->isValid() || art->isNull())
            continue;
        const QString name = QString::number(art->toLongLong()) + QLatin1Char(';');
        if (!values.contains(name))
            names << name;
        values.insert(name,
                      QLatin1Char(';') +
                          quantityText(lines->value(row, QStringLiteral("_COUNT")).toDouble()));
    }

    QByteArray text;
    for (const QString& name : std::as_const(names))
        text += (name + QLatin1Char('=') + values.value(name)).toUtf8() + "\r\n";

    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        throw DbError(QStringLiteral("Не удалось записать файл заказа \"%1\": %2")
                          .arg(QDir::toNativeSeparators(fileName), f.errorString()));
}

// Every line is added inside one transaction and the order's lines are re-read once at the end:
// a long file costs one procedure call per line, whatever the order already holds.
TSQL::OrderFileResult TSQL::LoadOrderFromFile(const QString& fileName) {
    const QString content = readWholeFile(fileName);
    OrderFileResult result;

    if (fileName.endsWith(QLatin1String(".idb"))) {
        // Article -> id of the first material (by _ID, active or not) carrying it; 0 = none.
        QHash<qint64, int> byArticle;
        auto materialOf = [&](qint64 article) {
            auto it = byArticle.constFind(article);
            if (it == byArticle.constEnd())
                it = byArticle.insert(
                    article,
                    SQL_Connection
                        ->scalar(QStringLiteral("SELECT _ID FROM _MATERIALS WHERE _ART = :art"
                                                " ORDER BY _ID LIMIT 1"),
                                 {{QStringLiteral("art"), article}})
                        .toInt());
            return it.value();
        };

        static const QRegularExpression articleRe(QStringLiteral("([0-9.]+);"));
        static const QRegularExpression countRe(QStringLiteral(";([0-9.]+)"));
        const QLocale locale;

        DbConnection::Transaction t(*SQL_Connection);
        const QStringList fileLines = content.split(QLatin1Char('\n'));
        for (QString line : fileLines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty() || line.at(0) < QLatin1Char('0') || line.at(0) > QLatin1Char('9'))
                continue;

            const QRegularExpressionMatch am = articleRe.match(line);
            bool articleOk = false;
            const qint64 article = am.hasMatch() ? am.captured(1).toLongLong(&articleOk) : 0;
            if (!articleOk) {
                addMessage(result,
                           QStringLiteral("Ошибка в строке - ( ") + line +
                               QStringLiteral(" ), артикул не распознан, строка пропущена"),
                           true);
                continue;
            }
            const int material = materialOf(article);
            if (material == 0) {
                addMessage(result, notFoundText(QString::number(article)), false);
                continue;
            }

            double count = 0;
            const QRegularExpressionMatch cm = countRe.match(line);
            if (!cm.hasMatch()) {
                addMessage(result,
                           QStringLiteral("Ошибка в строке - ( ") + line +
                               QStringLiteral(" ), количество будет установлено - 0"),
                           true);
            } else {
                // The quantity is read as a locale number: its points become the locale's
                // decimal separator (the comma of the shop's locale).
                QString text = cm.captured(1);
                text.replace(QLatin1Char('.'), locale.decimalPoint());
                bool ok = false;
                const double v = locale.toDouble(text, &ok);
                count = ok && std::isfinite(v) ? std::round(v * 10000.0) / 10000.0 : 0.0;
                if (count > kLargestCount) {
                    addMessage(
                        result,
                        QStringLiteral("Ошибка в строке - ( ") + line +
                            QStringLiteral(" ), количество слишком велико, строка пропущена"),
                        true);
                    continue;
                }
            }
            call(QStringLiteral("AddMaterial"), {{QStringLiteral("_product_id"), material},
                                                 {QStringLiteral("_temp_id"), CurrentTempId},
                                                 {QStringLiteral("_count"), count}});
            ++result.linesAdded;
        }
        t.commit();
        if (result.linesAdded > 0)
            QueryCloseOpen(Q_Order_Materials);
        return result;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        addMessage(result,
                   QStringLiteral("Файл \"%1\" не является заказом: его не удалось прочитать как "
                                  "JSON. Товары не добавлены.")
                       .arg(QFileInfo(fileName).fileName()),
                   true);
        return result;
    }
    const QJsonObject root = doc.object();
    const QJsonValue products = root.value(QStringLiteral("products"));
    if (!products.isArray()) {
        addMessage(
            result,
            QStringLiteral("В файле \"%1\" нет списка товаров (\"products\"). Товары не добавлены.")
                .arg(QFileInfo(fileName).fileName()),
            true);
        return result;
    }

    DbConnection::Transaction t(*SQL_Connection);
    const QJsonArray items = products.toArray();
    for (const QJsonValue& item : items) {
        const QJsonObject element = item.toObject();
        const QJsonValue art = element.value(QStringLiteral("art"));
        int article = 0;
        if (!jsonArticle(art, &article)) {
            addMessage(result,
                       QStringLiteral("Ошибка в заказе: артикул \"") + jsonText(art) +
                           QStringLiteral("\" не распознан, товар пропущен"),
                       true);
            continue;
        }
        const double count = std::trunc(jsonCount(element.value(QStringLiteral("count"))));
        if (!std::isfinite(count) || count < 0 || count > 2147483647.0) {
            addMessage(result,
                       QStringLiteral("Ошибка в заказе: товар с артикулом - ") +
                           QString::number(article) + QStringLiteral(", количество ") +
                           jsonText(element.value(QStringLiteral("count"))) +
                           (count < 0 ? QStringLiteral(" меньше нуля, товар пропущен")
                                      : QStringLiteral(" не допускается, товар пропущен")),
                       true);
            continue;
        }
        const ProcResultSet rows =
            call(QStringLiteral("NewMaterialToOrder"),
                 {{QStringLiteral("art"), article}, {QStringLiteral("count"), int(count)}});
        if (rows.rows.isEmpty())
            addMessage(result, notFoundText(jsonText(art)), false);
        else
            ++result.linesAdded;
    }
    t.commit();

    result.hasAddress = true;
    result.address = root.value(QStringLiteral("phone")).toString() + QLatin1Char(' ') +
                     root.value(QStringLiteral("address")).toString();
    return result;
}
