// A held text column keeps every text as it was read, whatever its length and however many
// the list holds, before and after the list is read to its end.
#include "db/RowStore.h"

#include <QTest>

namespace {
// The text of row `r`: lengths from empty to a few hundred characters, Cyrillic and Latin,
// every 5,000th row longer than the store's pages.
QString textOf(int r) {
    if (r % 5000 == 4999)
        return QString(70000 + r % 7, QChar(u'ж')) + QString::number(r);
    const int n = (r * 37) % 301;
    QString s;
    s.reserve(n + 8);
    s += QString::number(r);
    while (s.size() < n)
        s += (r % 3 == 0) ? QStringLiteral("Краска ") : QStringLiteral("Knauf ");
    return s.left(std::max(n, 0));
}
} // namespace

class TestRowStore : public QObject {
    Q_OBJECT
private slots:
    void textsKeptWhole_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("a few") << 5;
        QTest::newRow("many pages") << 200000;
    }
    void textsKeptWhole() {
        QFETCH(int, rows);
        ColumnStore store(ColumnKind::String);
        for (int r = 0; r < rows; ++r)
            store.push(textOf(r));
        // Short repeated texts share their characters; they still read as pushed.
        store.push(QStringLiteral("шт."));
        store.push(QStringLiteral("шт."));
        store.push(QString());
        auto check = [&] {
            for (int r = 0; r < rows; ++r) {
                const QString want = textOf(r);
                if (store.get(size_t(r)).toString() != want)
                    return QStringLiteral("row %1 reads \"%2\"")
                        .arg(r)
                        .arg(store.get(size_t(r)).toString().left(40));
                if (!store.equals(size_t(r), want))
                    return QStringLiteral("row %1 is not equal to its text").arg(r);
            }
            if (store.get(size_t(rows)).toString() != QStringLiteral("шт.") ||
                store.get(size_t(rows) + 1).toString() != QStringLiteral("шт.") ||
                !store.get(size_t(rows) + 2).toString().isEmpty())
                return QStringLiteral("the last rows differ");
            return QString();
        };
        QCOMPARE(check(), QString());
        store.shrink();
        QCOMPARE(check(), QString());
        // Rows written after the list was read to its end.
        store.set(0, QStringLiteral("Шпаклёвка финишная"));
        store.push(QStringLiteral("после"));
        QCOMPARE(store.get(0).toString(), QStringLiteral("Шпаклёвка финишная"));
        QCOMPARE(store.get(size_t(rows) + 3).toString(), QStringLiteral("после"));
    }
};

QTEST_MAIN(TestRowStore)
#include "tst_rowstore.moc"
