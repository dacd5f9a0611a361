// A held column against the values it was given: every cell reads back exactly (type, NULL,
// bits of a double), whatever width or form the column chose for what it holds so far and
// however it had to change form for a later value.
#include "db/RowStore.h"

#include <QDateTime>
#include <QTest>
#include <cmath>
#include <cstring>

namespace {

// One step on a column: push, set a row, erase a row, or keep the first n rows.
struct Step {
    // The value and row fields are shared by all four operations: Push uses only value, Set uses
    // both, Erase uses only row.
    enum Op { Push, Set, Erase, Truncate } op;
    QVariant value;
    // A row index for Set and Erase, but for Truncate the number of rows to keep, so Truncate with
    // 2 leaves rows 0 and 1.
    int row = 0;
};

Step push(const QVariant& v) {
    return {Step::Push, v, 0};
}
Step setAt(int row, const QVariant& v) {
    return {Step::Set, v, row};
}
Step eraseAt(int row) {
    return {Step::Erase, QVariant(), row};
}
Step keep(int n) {
    return {Step::Truncate, QVariant(), n};
}

// The variant carries the QString type but no value, which makes it NULL and distinct from the
// empty text that one of the data rows also pushes.
QVariant nullString() {
    return QVariant(QMetaType::fromType<QString>());
}
QVariant nullOf(QMetaType t) {
    return QVariant(t);
}

// NULL is settled before any value is converted, since a NULL variant converts to 0 or an empty
// text and could pass for a real one. why is written only when the result is false.
bool sameCell(const QVariant& got, const QVariant& want, QString* why) {
    if (want.isNull()) {
        if (!got.isNull())
            *why = QStringLiteral("NULL read as ") + got.toString();
        return got.isNull();
    }
    if (got.isNull()) {
        *why = QStringLiteral("value read as NULL");
        return false;
    }
    if (want.metaType().id() == QMetaType::Double) {
        // Comparing bytes instead of using == tells -0.0 from 0.0 and lets a NaN match the same
        // NaN, neither of which == would do.
        const double a = got.toDouble(), b = want.toDouble();
        if (std::memcmp(&a, &b, sizeof a) != 0) {
            *why = QString::number(a, 'g', 17) + QStringLiteral(" instead of ") +
                   QString::number(b, 'g', 17);
            return false;
        }
        return true;
    }
    if (want.metaType().id() == QMetaType::QString && got.toString() != want.toString()) {
        *why = QStringLiteral("\"") + got.toString() + QStringLiteral("\" instead of \"") +
               want.toString() + QStringLiteral("\"");
        return false;
    }
    if (got != want) {
        *why = got.toString() + QStringLiteral(" instead of ") + want.toString();
        return false;
    }
    return true;
}

} // namespace

// Qt must know these types to carry them in the QTest data table. The macro specializes a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestRowStore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with readsBackWhatItHeld by the _data suffix, fills the table from
    // it first and then runs the test once for each row.
    void readsBackWhatItHeld_data();
    void readsBackWhatItHeld();
    void cellsFromTheCursor();
    void textsReadAgainKeepTheirBytes();
};

void TestRowStore::readsBackWhatItHeld_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<Step>>("steps");
    const QVariant nullInt = nullOf(QMetaType::fromType<qlonglong>());
    const QVariant nullReal = nullOf(QMetaType::fromType<double>());
    const QVariant nullStamp = nullOf(QMetaType::fromType<QDateTime>());

    // The values step over the signed limits of 1, 2 and 4 bytes: -128 still fits in one byte, 300
    // needs two, 70000 four and 5e9 eight. The two extremes of a 64-bit integer follow, one by
    // push and one over row 0, and the closing small value joins a column that already holds them.
    QTest::newRow("integers widen from one byte to eight")
        << int(ColumnKind::Int)
        << QList<Step>{push(1),
                       push(-128),
                       push(300),
                       push(70000),
                       push(qlonglong(5e9)),
                       push(qlonglong(-5e9)),
                       push(std::numeric_limits<qlonglong>::min()),
                       setAt(0, std::numeric_limits<qlonglong>::max()),
                       eraseAt(1),
                       push(2)};
    // Traced through, the column is NULL, NULL, NULL, 7, then row 1 becomes 40000 and row 3 turns
    // NULL again. After the erase and the cut only 40000 and NULL remain, and 9 is added as row 2.
    // 40000 is above 32767, so it does not fit a signed 16-bit integer.
    QTest::newRow("a column NULL until late, then set in the middle")
        << int(ColumnKind::Int)
        << QList<Step>{push(nullInt),     push(nullInt), push(nullInt), push(7), setAt(1, 40000),
                       setAt(3, nullInt), push(nullInt), eraseAt(0),    keep(2), push(9)};
    // 150.25 is 15025 hundredths, while 0.29 * 100 gives 28.999999999999996 in a double, so
    // cutting off the fraction instead of rounding would lose a hundredth. 0.1 + 0.2 is
    // 0.30000000000000004, not the double nearest to 0.3, so rounding it to 30 hundredths would
    // change its bits.
    QTest::newRow("prices in hundredths, then a value that is not")
        << int(ColumnKind::Double)
        << QList<Step>{push(150.25),    push(0.29),   push(199.99),        push(-12.5),   push(1e6),
                       push(0.1 + 0.2), push(150.25), setAt(0, 1.0 / 3.0), push(nullReal)};
    // Each of these breaks a count of hundredths in its own way: -0.0 loses its sign, 1e20
    // overflows 64 bits once multiplied, 5e-324 rounds to zero, and 99999999999999.99 makes a
    // count above 2^53, where doubles no longer hold every integer. Ordinary values stand between
    // them and must survive too.
    QTest::newRow("reals the hundredths cannot hold") << int(ColumnKind::Double)
                                                      << QList<Step>{push(-0.0),
                                                                     push(1e20),
                                                                     push(5e-324),
                                                                     push(0.0),
                                                                     push(123456789012.34),
                                                                     push(99999999999999.99),
                                                                     push(std::nan("")),
                                                                     push(12.0)};
    // The same short text sits in rows 3 and 5, and changing row 3 must leave row 5 alone. Row 1
    // goes from empty to a longer text, the emoji takes two UTF-16 units, and 300 letters are more
    // than a one-byte length can count. After keep(5) the last row is that short text, and the
    // final push adds it once more.
    QTest::newRow("texts: narrow, wide, empty, repeated")
        << int(ColumnKind::String)
        << QList<Step>{push(QStringLiteral("Штукатурка гипсовая Ёлка №5 ½\" 12,5мм × 2,5м²")),
                       push(QStringLiteral("")),
                       push(nullString()),
                       push(QStringLiteral("шт")),
                       push(QStringLiteral("日本の釘")),
                       push(QStringLiteral("шт")),
                       push(QStringLiteral("Клей 😀 «Момент» — ℃")),
                       push(QStringLiteral("Knauf Rotband 30 кг (ГОСТ 31377–2008) ‰ ≤ ≥ €")),
                       setAt(3, QStringLiteral("м²")),
                       setAt(1, QStringLiteral("ї ґ ў")),
                       eraseAt(2),
                       push(QString(300, QChar(0x0416))),
                       keep(5),
                       push(QStringLiteral("шт"))};
    // The 1969 stamp lies before the Unix epoch, so its seconds are negative, and the 2045 one is
    // past the signed 32-bit limit reached in 2038. The milliseconds arrive first by push and then
    // by set, with the earlier whole-second rows still to be read back.
    QTest::newRow("stamps in whole seconds, then one with milliseconds")
        << int(ColumnKind::DateTime)
        << QList<Step>{push(QDateTime(QDate(2026, 12, 21), QTime(9, 30, 0))),
                       push(QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40))),
                       push(nullStamp),
                       push(QDateTime(QDate(2045, 1, 1), QTime(0, 0, 1))),
                       push(QDateTime(QDate(2026, 3, 29), QTime(2, 30, 0, 125))),
                       setAt(0, QDateTime(QDate(2026, 12, 21), QTime(9, 30, 0, 1)))};
    // The leading NULL gives no kind, so the integer 3 is the first real value. A real and then a
    // text follow, and the last integer enters a column that has already taken a text.
    QTest::newRow("an expression column takes its first value's kind and widens")
        << int(ColumnKind::Unknown)
        << QList<Step>{push(nullInt), push(3), push(2.5), push(QStringLiteral("x")), push(4)};
}

void TestRowStore::readsBackWhatItHeld() {
    QFETCH(int, kind);
    QFETCH(QList<Step>, steps);
    ColumnStore column{ColumnKind(kind)};
    // A column of a declared kind must give back the very values; an expression column's
    // values are what a cell of its current form reads.
    const auto expected = [&](const QVariant& v) {
        // The answer depends on the column's form at the moment of the call, so this has to run
        // after the step has been applied to the column.
        return ColumnKind(kind) == ColumnKind::Unknown ? column.normalized(v) : v;
    };
    // A plain list that mirrors the column step by step. An entry is fixed when its row is written
    // and not recomputed later, so a change of form cannot shift the expectation along with the
    // column.
    QList<QVariant> want;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        switch (s.op) {
        case Step::Push:
            column.push(s.value);
            want << expected(s.value);
            break;
        case Step::Set:
            column.set(size_t(s.row), s.value);
            want[s.row] = expected(s.value);
            break;
        case Step::Erase:
            column.erase(size_t(s.row));
            want.removeAt(s.row);
            break;
        case Step::Truncate:
            // Here s.row is a count, matching the length that mid takes below.
            column.truncate(size_t(s.row));
            want = want.mid(0, s.row);
            break;
        }
        // The sizes are compared first because the loop below indexes the column by the rows of
        // want.
        QCOMPARE(column.size(), size_t(want.size()));
        // The whole column is read again after each step, so a later value that damages an earlier
        // row is reported at the step that did it.
        for (int r = 0; r < want.size(); ++r) {
            QString why;
            if (!sameCell(column.get(size_t(r)), want[r], &why))
                QFAIL(qPrintable(QStringLiteral("step %1, row %2: %3").arg(i).arg(r).arg(why)));
            // equals is asked only about real values: NULL is left out, and so is NaN, which is
            // unequal to itself by the rules of floating point. sameCell has already checked the
            // bits of a NaN.
            if (!want[r].isNull() && !column.equals(size_t(r), want[r]) &&
                !(want[r].metaType().id() == QMetaType::Double && std::isnan(want[r].toDouble())))
                QFAIL(qPrintable(
                    QStringLiteral("step %1, row %2: not equal to itself").arg(i).arg(r)));
        }
    }
    // Shrinking may change how the values are kept but not what they read as, so all rows are
    // compared once more.
    column.shrink();
    for (int r = 0; r < want.size(); ++r) {
        QString why;
        QVERIFY2(sameCell(column.get(size_t(r)), want[r], &why), qPrintable(why));
    }
}

void TestRowStore::cellsFromTheCursor() {
    // The cursor's cells take the fast way in; they must read as the same values pushed as
    // variants would.
    ColumnStore ints(ColumnKind::Int), reals(ColumnKind::Double), texts(ColumnKind::String),
        stamps(ColumnKind::DateTime);
    const QString name = QStringLiteral("Шпатлёвка «Ветонит» 25 кг");
    const QString wide = QStringLiteral("Ω‑профиль");
    auto text = [](const QString& s) {
        SqlCell c;
        c.type = SqlCell::Type::Text;
        // The cell only borrows the string's buffer, so the QString must live until the call that
        // takes the cell returns. A temporary passed within the same expression does.
        c.text = reinterpret_cast<const char16_t*>(s.utf16());
        // The length counts UTF-16 units, not bytes or visible characters.
        c.textSize = int(s.size());
        return c;
    };
    SqlCell i;
    i.type = SqlCell::Type::Integer;
    i.integer = 123456;
    SqlCell r;
    r.type = SqlCell::Type::Real;
    r.real = 0.1 + 0.2;
    SqlCell n;
    n.type = SqlCell::Type::Null;
    ints.pushCell(n);
    ints.pushCell(i);
    // An integer cell goes into a column of reals and must read back as 123456.0.
    reals.pushCell(i);
    reals.pushCell(r);
    texts.pushCell(text(name));
    texts.pushCell(text(wide));
    texts.pushCell(n);
    const QString stamp = QStringLiteral("2026-12-21 09:30:15.250");
    // The stamps come in as text, the first without a fraction and the second with one, so both
    // spellings have to be parsed into the same column.
    stamps.pushCell(text(QStringLiteral("2026-12-21 09:30:15")));
    stamps.pushCell(text(stamp));
    QVERIFY(ints.get(0).isNull());
    QCOMPARE(ints.get(1).toLongLong(), 123456);
    QCOMPARE(reals.get(0).toDouble(), 123456.0);
    QCOMPARE(reals.get(1).toDouble(), 0.1 + 0.2);
    QCOMPARE(texts.get(0).toString(), name);
    QCOMPARE(texts.get(1).toString(), wide);
    QVERIFY(texts.get(2).isNull());
    QCOMPARE(stamps.get(0).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(9, 30, 15)));
    QCOMPARE(stamps.get(1).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(9, 30, 15, 250)));
    // Row 0 now gets the text that row 1 already holds, and row 1 must still match it afterwards.
    texts.setCell(0, text(wide));
    QCOMPARE(texts.get(0).toString(), wide);
    QVERIFY(texts.equals(1, wide));
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and must be seen first.
QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"

void TestRowStore::textsReadAgainKeepTheirBytes() {
    // A refresh of a list read to its end cuts the rows after its current record and reads
    // them again, and writes the rows around the record again: texts that did not change must
    // not pile up in the column, and every row must read what it was last given.
    std::vector<QString> texts;
    // The conditions are tried in order, so row 10 is NULL although 10 is divisible by 5, and row
    // 11 gets the Ω text. The mix gives NULLs, one text repeated many times and texts that occur
    // once.
    for (int i = 0; i < 200; ++i)
        texts.push_back(i % 7 == 3   ? QString()
                        : i % 5 == 0 ? QStringLiteral("шт")
                        : i % 11 == 0
                            ? QStringLiteral("Ω‑профиль %1").arg(i)
                            : QStringLiteral("Гипсокартон Кнауф 12,5 мм, лист №%1").arg(i));
    // A null QString stands for NULL. For the others the cell points into the string in texts,
    // which must not change until the column has taken the cell.
    auto cell = [](const QString& s) {
        SqlCell c;
        if (s.isNull()) {
            c.type = SqlCell::Type::Null;
            return c;
        }
        c.type = SqlCell::Type::Text;
        c.text = reinterpret_cast<const char16_t*>(s.utf16());
        c.textSize = int(s.size());
        return c;
    };
    ColumnStore column(ColumnKind::String);
    // Takes rows from up to but not including to. Pushing appends, so from must equal the column's
    // current size, or the rows and texts stop lining up.
    auto pushRows = [&](int from, int to) {
        for (int r = from; r < to; ++r)
            column.pushCell(cell(texts[size_t(r)]));
    };
    auto check = [&](const char* where) {
        QCOMPARE(column.size(), texts.size());
        for (size_t r = 0; r < texts.size(); ++r) {
            const QVariant v = column.get(r);
            // NULL is compared separately because a null QString and an empty one are equal to ==.
            QVERIFY2(v.isNull() == texts[r].isNull() && v.toString() == texts[r],
                     qPrintable(QStringLiteral("%1, row %2: \"%3\"")
                                    .arg(QLatin1String(where))
                                    .arg(r)
                                    .arg(v.toString())));
        }
    };
    pushRows(0, 200);
    column.shrink();
    // The baseline is taken after shrink. No later step shrinks again, so the byte counts below
    // must match through the pushes and sets alone.
    const size_t bytes = column.textBytes();

    // the rows after row 136 read again, unchanged
    column.truncate(136);
    pushRows(136, 200);
    check("read again");
    QCOMPARE(column.textBytes(), bytes);
    // cut twice before all of them came back (the first cut's rows are remembered as well)
    column.truncate(150);
    // The second cut comes before anything is pushed back, so the 80 rows from 120 on were removed
    // in two parts, 150 to 199 and then 120 to 149.
    column.truncate(120);
    pushRows(120, 200);
    check("cut twice");
    QCOMPARE(column.textBytes(), bytes);
    // the rows before the record written again with what they hold
    for (size_t r = 60; r < 120; ++r)
        column.setCell(r, cell(texts[r]));
    check("written again");
    QCOMPARE(column.textBytes(), bytes);

    // changed rows take their new texts: one that was NULL, one that becomes NULL, one longer
    column.truncate(100);
    // The texts change between the cut and the push, so the column meets rows that differ from
    // those it lost. Row 101 was NULL because 101 % 7 is 3, and so was row 115, which now gets the
    // repeated text.
    texts[101] = QStringLiteral("Профиль ПН 50×40");
    texts[102] = QString();
    texts[104] = texts[104] + QStringLiteral(" (уценка)");
    texts[115] = QStringLiteral("шт");
    pushRows(100, 200);
    check("changed after a cut");
    // Row 80 was NULL and gains a text while row 81 loses its own, this time through setCell with
    // no cut. The byte count is not compared from here on, as the texts themselves differ.
    texts[80] = QStringLiteral("Саморез 3,5×25");
    texts[81] = QString();
    column.setCell(80, cell(texts[80]));
    column.setCell(81, cell(texts[81]));
    check("changed in place");
    // a cut row that comes back after an erase moved the rows
    column.truncate(190);
    // With 190 rows left, the erase makes it 189 and moves rows 11 to 189 down by one. Old row 190
    // therefore returns as row 189, so a cut row can no longer be matched by its former number.
    column.erase(10);
    texts.erase(texts.begin() + 10);
    // texts has lost the same entry and holds 199, so this pushes the ten cut rows back, each one
    // place lower than before.
    pushRows(189, 199);
    check("after an erase");
}
