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

// The JSON "art" of an element: an integer, or a text holding one.
int jsonArticle(const QJsonValue& v) {
    if (v.isDouble())
        return static_cast<int>(std::trunc(v.toDouble()));
    if (v.isString())
        return v.toString().trimmed().toInt();
    return 0;
}

QString jsonArticleText(const QJsonValue& v) {
    if (v.isDouble())
        return QString::number(static_cast<qint64>(std::trunc(v.toDouble())));
    if (v.isString())
        return v.toString();
    return QStringLiteral("0");
}

// The JSON "count" as a whole number: fractions are cut toward zero; a text is read as a number
// with a decimal point; anything else is 0.
int jsonCount(const QJsonValue& v) {
    double d = 0;
    if (v.isDouble())
        d = v.toDouble();
    else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            d = 0;
    }
    if (!std::isfinite(d))
        return 0;
    d = std::trunc(d);
    if (d > 2147483647.0 || d < -2147483648.0)
        return 0;
    return static_cast<int>(d);
}

} // namespace

void TSQL::SaveOrderToFile(const QString& fileName) {
    Dataset* lines = Q_Order_Materials;
    lines->fetchAll();
    // One entry per material, in the order of first appearance; a later line of the same
    // material replaces the earlier entry's quantity in place.
    QStringList names;
    QHash<QString, QString> values;
    for (int row = 0; row < lines->rowCount(); ++row) {
        const QString name =
            QString::number(lines->value(row, QStringLiteral("_ID_PRODUCT")).toLongLong()) +
            QLatin1Char(';');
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

void TSQL::LoadOrderFromFile(const QString& fileName) {
    const QString content = readWholeFile(fileName);

    if (fileName.endsWith(QLatin1String(".idb"))) {
        Q_Import_Materials->close();
        Q_Import_Materials->setParam(QStringLiteral("id"), 0);
        Q_Import_Materials->open();
        Q_Import_Materials->fetchAll();
        // Article -> id of the first material (by _ID) carrying it.
        QHash<qint64, int> byArticle;
        for (int row = 0; row < Q_Import_Materials->rowCount(); ++row) {
            const QVariant art = Q_Import_Materials->value(row, QStringLiteral("_ART"));
            if (art.isNull())
                continue;
            const qint64 key = art.toLongLong();
            if (!byArticle.contains(key))
                byArticle.insert(key,
                                 Q_Import_Materials->value(row, QStringLiteral("_ID")).toInt());
        }

        static const QRegularExpression articleRe(QStringLiteral("([0-9.]+);"));
        static const QRegularExpression countRe(QStringLiteral(";([0-9.]+)"));
        const QLocale locale;

        const QStringList fileLines = content.split(QLatin1Char('\n'));
        for (QString line : fileLines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty() || line.at(0) < QLatin1Char('0') || line.at(0) > QLatin1Char('9'))
                continue;

            int article = 0;
            const QRegularExpressionMatch am = articleRe.match(line);
            if (am.hasMatch()) {
                bool ok = false;
                article = am.captured(1).toInt(&ok);
                if (!ok)
                    article = 0;
            }
            const auto found = byArticle.constFind(article);
            if (found == byArticle.constEnd()) {
                if (m_host)
                    m_host->orderFileMessage(notFoundText(QString::number(article)), QString(),
                                             false);
                continue;
            }

            double count = 0;
            const QRegularExpressionMatch cm = countRe.match(line);
            if (!cm.hasMatch()) {
                if (m_host)
                    m_host->orderFileMessage(
                        QStringLiteral("Ошибка в строке - ( ") + line +
                            QStringLiteral(" ), количество будет установлено - 0"),
                        OrderErrorCaption, true);
            } else {
                // The quantity is read as a locale number: its points become the locale's
                // decimal separator (the comma of the shop's locale).
                QString text = cm.captured(1);
                text.replace(QLatin1Char('.'), locale.decimalPoint());
                bool ok = false;
                const double v = locale.toDouble(text, &ok);
                count = ok ? std::round(v * 10000.0) / 10000.0 : 0.0;
            }
            AddProduct(found.value(), count);
        }
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (m_host)
            m_host->orderFileMessage(
                QStringLiteral(
                    "Файл \"%1\" не является заказом: его не удалось прочитать как JSON. "
                    "Товары не добавлены.")
                    .arg(QFileInfo(fileName).fileName()),
                OrderErrorCaption, true);
        return;
    }
    const QJsonObject root = doc.object();
    const QJsonValue products = root.value(QStringLiteral("products"));
    if (!products.isArray()) {
        if (m_host)
            m_host->orderFileMessage(
                QStringLiteral(
                    "В файле \"%1\" нет списка товаров (\"products\"). Товары не добавлены.")
                    .arg(QFileInfo(fileName).fileName()),
                OrderErrorCaption, true);
        return;
    }

    StoredProc_->setStoredProcName(QStringLiteral("NewMaterialToOrder"));
    StoredProc_->prepare();
    const QJsonArray items = products.toArray();
    for (const QJsonValue& item : items) {
        const QJsonObject element = item.toObject();
        const QJsonValue art = element.value(QStringLiteral("art"));
        StoredProc_->setParam(QStringLiteral("art"), jsonArticle(art));
        StoredProc_->setParam(QStringLiteral("count"),
                              jsonCount(element.value(QStringLiteral("count"))));
        StoredProc_->execProc();
        if (StoredProc_->recordCount() == 0 && m_host)
            m_host->orderFileMessage(notFoundText(jsonArticleText(art)), QString(), false);
    }

    if (m_host)
        m_host->setCheckoutAddress(root.value(QStringLiteral("phone")).toString() +
                                   QLatin1Char(' ') +
                                   root.value(QStringLiteral("address")).toString());
}
