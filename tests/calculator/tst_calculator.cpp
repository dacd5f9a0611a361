// The materials calculator through its boxes: what each tab shows for the figures typed.

#include "catalog/TFormCalculator.h"
#include "support/TestEnv.h"
#include "support/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

using Tab = TFormCalculator::Tab;
// The tab column of the results rows passes through Qt's meta-type system, in addColumn and
// QFETCH. The macro has to stand outside the class and ahead of those uses.
Q_DECLARE_METATYPE(TFormCalculator::Tab)

class TestCalculator : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots, so the locale is set before any form is
    // built.
    void initTestCase() { useShopLocale(); }

    void firstShown() {
        TFormCalculator w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Калькулятор"));
        QCOMPARE(w.size(), QSize(702, 390));
        QTabWidget* tabs = named<QTabWidget>(&w, "cxPageControl1");
        // A failed QCOMPARE leaves the function, so past this line captions[i] stays in range in
        // the loop below.
        QCOMPARE(tabs->count(), 9);
        const QStringList captions = {"ПГП",        "Пеноблоки", "Cреднее значение ГШ",
                                      "Керамзит",   "Краска",    "Наливной пол",
                                      "Плит. клей", "Стяжка",    "Шпатлевка"};
        for (int i = 0; i < tabs->count(); ++i)
            QCOMPARE(tabs->tabText(i), captions[i]);
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Керамзит"));
        // Walks the enum by number, which needs the tabs to run from 0 without gaps.
        for (int t = 0; t < TFormCalculator::TabCount; ++t) {
            for (QLineEdit* box : w.inputs(Tab(t)))
                QCOMPARE(box->text(), QStringLiteral("0"));
            // A fresh form shows the bare label although its boxes hold "0"; a computed zero would
            // read "Итого: 0 кг.".
            for (QLabel* l : w.results(Tab(t))) {
                QCOMPARE(l->text(), QStringLiteral("Итого:"));
                QVERIFY(l->font().bold() && l->font().underline());
            }
        }
    }

    // Each row gives one typed string per box, in the order of inputs(), and one text per label,
    // in the order of results().
    void results_data() {
        QTest::addColumn<Tab>("tab");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("shown");
        const QString rest = QStringLiteral("Итого:");
        QTest::newRow("ПГП, comma")
            << Tab::Pgp << QStringList{"2,5"} << QStringList{"Итого: 7,5 шт."};
        QTest::newRow("ПГП, point")
            << Tab::Pgp << QStringList{"2.5"} << QStringList{"Итого: 7,5 шт."};
        // An empty box gives the bare label, not a figure of 0.
        QTest::newRow("ПГП, empty") << Tab::Pgp << QStringList{""} << QStringList{rest};
        QTest::newRow("Пеноблоки")
            << Tab::FoamBlocks << QStringList{"3"} << QStringList{"Итого: 21 шт."};
        QTest::newRow("ГШ") << Tab::Plaster << QStringList{"10", "10"}
                            << QStringList{"Итого: 87 кг."};
        QTest::newRow("ГШ, thickness empty")
            << Tab::Plaster << QStringList{"10", ""} << QStringList{rest};
        // 10 × 5 / 100 = 0,5 cubic metres; divided by the bag sizes 0,02, 0,04 and 0,05, that
        // makes 25, 12,5 and 10 bags.
        QTest::newRow("Керамзит") << Tab::ExpandedClay << QStringList{"10", "5"}
                                  << QStringList{"Итого: 0,5 куб.м", "Итого: по 0,02 куб. 25 мешок",
                                                 "Итого: по 0,04 куб. 12,5 мешок",
                                                 "Итого: по 0,05 куб. 10 мешок"};
        QTest::newRow("Керамзит, both empty")
            << Tab::ExpandedClay << QStringList{"", ""} << QStringList{rest, rest, rest, rest};
        // Here a single empty box counts as 0, and only both empty bring back the bare labels; the
        // plaster and screed tabs reset on one.
        QTest::newRow("Керамзит, one empty")
            << Tab::ExpandedClay << QStringList{"10", ""}
            << QStringList{"Итого: 0 куб.м", "Итого: по 0,02 куб. 0 мешок",
                           "Итого: по 0,04 куб. 0 мешок", "Итого: по 0,05 куб. 0 мешок"};
        // 2 × 50 × 0,12 = 12 kg, and 12 / 1,5 = 8 litres.
        QTest::newRow("Краска") << Tab::Paint << QStringList{"2", "50", "1,5"}
                                << QStringList{"Итого: краски 12 кг.", "Итого: краски 8 литр."};
        QTest::newRow("Краска, density with a point")
            << Tab::Paint << QStringList{"2", "50", "1.5"}
            << QStringList{"Итого: краски 12 кг.", "Итого: краски 8 литр."};
        // Density is the divisor for the litres. Without a usable one both labels stay bare, even
        // the kilograms, which do not depend on it.
        QTest::newRow("Краска, density 0")
            << Tab::Paint << QStringList{"2", "50", "0"} << QStringList{rest, rest};
        QTest::newRow("Краска, density 0,0")
            << Tab::Paint << QStringList{"2", "50", "0,0"} << QStringList{rest, rest};
        // Unlike the putty row with "abc", unreadable text in the density box is not shown as a
        // zero result.
        QTest::newRow("Краска, density not a number")
            << Tab::Paint << QStringList{"2", "50", "1,5kg"} << QStringList{rest, rest};
        QTest::newRow("Краска, negative density")
            << Tab::Paint << QStringList{"2", "50", "-1,5"} << QStringList{rest, rest};
        QTest::newRow("Краска, layers empty")
            << Tab::Paint << QStringList{"", "50", "1,5"} << QStringList{rest, rest};
        QTest::newRow("Наливной пол")
            << Tab::SelfLevelling << QStringList{"10", "5"} << QStringList{"Итого: 95 кг."};
        QTest::newRow("Плит. клей")
            << Tab::TileAdhesive << QStringList{"10", "5"} << QStringList{"Итого: 80 кг."};
        QTest::newRow("Стяжка") << Tab::Screed << QStringList{"10", "5"}
                                << QStringList{"Итого: 850 кг."};
        QTest::newRow("Стяжка, thickness empty")
            << Tab::Screed << QStringList{"10", ""} << QStringList{rest};
        QTest::newRow("Шпатлевка")
            << Tab::Putty << QStringList{"10", "2"} << QStringList{"Итого: 24 кг."};
        QTest::newRow("text counts as 0")
            << Tab::Putty << QStringList{"abc", "2"} << QStringList{"Итого: 0 кг."};
        // In doubles 0,1 × 3 comes out slightly above 0,3; the label must not show that tail, nor
        // round to a whole number.
        QTest::newRow("fractions kept")
            << Tab::Pgp << QStringList{"0,1"} << QStringList{"Итого: 0,3 шт."};
    }
    void results() {
        QFETCH(Tab, tab);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, shown);
        TFormCalculator w;
        const QList<QLineEdit*> boxes = w.inputs(tab);
        // Guards typed[i] below: a row with too few strings stops here.
        QCOMPARE(boxes.size(), typed.size());
        // Typed box by box: every box recomputes the tab; the figures stand once all are in.
        for (int i = 0; i < boxes.size(); ++i) {
            // The box starts with "0", which would otherwise mix with the typed digits. For an
            // empty string this is the whole input, as keyClicks then sends nothing.
            boxes[i]->clear();
            QTest::keyClicks(boxes[i], typed[i]);
            // Fails if the box drops or alters a character, so "abc" and "-1,5" are known to reach
            // the calculation as typed.
            QCOMPARE(boxes[i]->text(), typed[i]);
        }
        QStringList texts;
        for (QLabel* l : w.results(tab))
            texts << l->text();
        // Comparing whole lists checks the number and order of the labels along with their texts.
        QCOMPARE(texts, shown);
    }

    // An emptied box resets what a filled one showed.
    void clearingResets() {
        TFormCalculator w;
        QList<QLineEdit*> boxes = w.inputs(Tab::Screed);
        // setText() and clear() emit textChanged but not textEdited, so this also requires
        // recomputing on changes made by code.
        boxes[0]->setText(QStringLiteral("2"));
        boxes[1]->setText(QStringLiteral("3"));
        // 2 × 3 × 17 = 102, the same rate as 850 for 10 and 5.
        QCOMPARE(w.results(Tab::Screed)[0]->text(), QStringLiteral("Итого: 102 кг."));
        boxes[0]->clear();
        QCOMPARE(w.results(Tab::Screed)[0]->text(), QStringLiteral("Итого:"));
    }
};

QTEST_MAIN(TestCalculator)
#include "tst_calculator.moc"
