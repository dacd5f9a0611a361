// Order files: the current order written as an ".idb" text file, and ".idb" or JSON orders
// read into the current temporary order.

#include "data/TSQL.h"

#include "data/OutsideFile.h"
#include "db/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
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
    const OutsideFile::Contents c = OutsideFile::read(fileName, TSQL::MaxOrderFileBytes);
    if (!c.ok())
        throw DbError(QStringLiteral("Заказ не загружен. ") + c.message);
    return QString::fromUtf8(c.bytes);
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

// Article -> id of the first material (by _ID, active or not) carrying it, for many articles in
// a few statements. The articles are parsed integers, so the lists pasted below hold digits only.
QHash<qint64, int> TSQL::firstMaterialByArticle(const QSet<qint64>& articles) {
    QHash<qint64, int> out;
    const QList<qint64> all(articles.cbegin(), articles.cend());
    constexpr int kBatch = 500;
    for (int from = 0; from < all.size(); from += kBatch) {
        QStringList list;
        for (int i = from; i < qMin(from + kBatch, int(all.size())); ++i)
            list << QString::number(all.at(i));
        QSqlQuery q = SQL_Connection->exec(
            QStringLiteral("SELECT _ART, MIN(_ID) FROM _MATERIALS WHERE _ART IN (") +
            list.join(QLatin1Char(',')) + QStringLiteral(") GROUP BY _ART"));
        while (q.next())
            out.insert(q.value(0).toLongLong(), q.value(1).toInt());
    }
    return out;
}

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

    const QString error = OutsideFile::writeReplacing(fileName, text);
    if (!error.isEmpty())
        throw DbError(QStringLiteral("Заказ не сохранён. ") + error);
}

// Every line is added inside one transaction and the order's lines are re-read once at the end:
// a long file costs one procedure call per line, whatever the order already holds.
TSQL::OrderFileResult TSQL::LoadOrderFromFile(const QString& fileName) {
    const QString content = readWholeFile(fileName);
    OrderFileResult result;

    if (fileName.endsWith(QLatin1String(".idb"))) {
        static const QRegularExpression articleRe(QStringLiteral("([0-9.]+);"));
        static const QRegularExpression countRe(QStringLiteral(";([0-9.]+)"));
        const QLocale locale;

        // The accepted lines first, then the materials of all their articles at once, then the
        // lines in file order.
        struct Line {
            QString text;
            bool articleRead = false;
            qint64 article = 0;
            bool countFound = false;
            double count = 0;
        };
        QList<Line> accepted;
        QSet<qint64> articles;
        const QStringList fileLines = content.split(QLatin1Char('\n'));
        for (QString text : fileLines) {
            if (text.endsWith(QLatin1Char('\r')))
                text.chop(1);
            if (text.isEmpty() || text.at(0) < QLatin1Char('0') || text.at(0) > QLatin1Char('9'))
                continue;
            Line line;
            line.text = text;
            const QRegularExpressionMatch am = articleRe.match(text);
            if (am.hasMatch())
                line.article = am.captured(1).toLongLong(&line.articleRead);
            if (line.articleRead)
                articles.insert(line.article);
            const QRegularExpressionMatch cm = countRe.match(text);
            line.countFound = cm.hasMatch();
            if (line.countFound) {
                // The quantity is read as a locale number: its points become the locale's
                // decimal separator (the comma of the shop's locale).
                QString count = cm.captured(1);
                count.replace(QLatin1Char('.'), locale.decimalPoint());
                bool ok = false;
                const double v = locale.toDouble(count, &ok);
                line.count = ok && std::isfinite(v) ? std::round(v * 10000.0) / 10000.0 : 0.0;
            }
            accepted << line;
        }
        const QHash<qint64, int> materialOf = firstMaterialByArticle(articles);

        DbConnection::Transaction t(*SQL_Connection);
        for (const Line& line : std::as_const(accepted)) {
            if (!line.articleRead) {
                addMessage(result,
                           QStringLiteral("Ошибка в строке - ( ") + line.text +
                               QStringLiteral(" ), артикул не распознан, строка пропущена"),
                           true);
                continue;
            }
            const int material = materialOf.value(line.article, 0);
            if (material == 0) {
                addMessage(result, notFoundText(QString::number(line.article)), false);
                continue;
            }
            if (!line.countFound)
                addMessage(result,
                           QStringLiteral("Ошибка в строке - ( ") + line.text +
                               QStringLiteral(" ), количество будет установлено - 0"),
                           true);
            if (line.count > kLargestCount) {
                addMessage(result,
                           QStringLiteral("Ошибка в строке - ( ") + line.text +
                               QStringLiteral(" ), количество слишком велико, строка пропущена"),
                           true);
                continue;
            }
            call(QStringLiteral("AddMaterial"), {{QStringLiteral("_product_id"), material},
                                                 {QStringLiteral("_temp_id"), CurrentTempId},
                                                 {QStringLiteral("_count"), line.count}});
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
