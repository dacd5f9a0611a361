// The program by keyboard alone: dates typed as digits, the keyboard back where it was after a
// window or message box, a click that hands the typing to the window clicked.

#include "base/Clock.h"
#include "catalog/TFormCalculator.h"
#include "support/TestEnv.h"
#include "widgets/DateTyping.h"
#include "widgets/Dialogs.h"
#include "widgets/KeyHelp.h"
#include "widgets/KeyboardFocus.h"
#include "widgets/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QDate kToday(2026, 12, 21);
const QDate kNoDate(1900, 1, 1);

// A date box as the windows make them: empty (the special text) or holding a date.
struct Box {
    QDateEdit box;
    explicit Box(const QDate& date, const QString& format = QStringLiteral("dd.MM.yyyy")) {
        box.setCalendarPopup(true);
        box.setDisplayFormat(format);
        box.setMinimumDate(kNoDate);
        box.setSpecialValueText(QStringLiteral(" "));
        box.setDate(date);
        DateTyping::install(&box);
        box.show();
        QApplication::setActiveWindow(&box);
        box.setFocus();
    }
    void type(const QString& keys) {
        for (const QChar c : keys)
            QTest::keyClick(&box, c.toLatin1());
    }
};

// A window with two boxes, the second one holding the keyboard, as the counter would.
struct Counter {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    QLabel* label = new QLabel(QStringLiteral("Общая сумма"), &window);
    Counter() {
        auto* lay = new QVBoxLayout(&window);
        lay->addWidget(first);
        lay->addWidget(second);
        lay->addWidget(label);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        second->setFocus();
    }
};

// Presses Esc in whatever modal window is up once it has opened.
void escapeModalSoon() {
    QTimer::singleShot(0, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            QTest::keyClick(modal, Qt::Key_Escape);
    });
}

// A window with a ribbon of two tabs above a box that holds the keyboard.
struct RibbonWindow {
    QWidget window;
    Ribbon* ribbon = new Ribbon(&window);
    QLineEdit* box = new QLineEdit(&window);
    QToolButton* sales = nullptr;
    QToolButton* arrivals = nullptr;
    QToolButton* clients = nullptr;
    QToolButton* debts = nullptr;
    RibbonWindow() {
        auto* lay = new QVBoxLayout(&window);
        lay->addWidget(ribbon);
        lay->addWidget(box);
        const int goods = ribbon->addTab(QStringLiteral("Товар"));
        Ribbon::Group* g = ribbon->addGroup(goods);
        sales = g->addLargeButton(QStringLiteral("btnSales"), QStringLiteral("Продажи"), QIcon());
        arrivals =
            g->addLargeButton(QStringLiteral("btnArrivals"), QStringLiteral("Приходы"), QIcon());
        g->addLargeButton(QStringLiteral("btnOff"), QStringLiteral("Отключено"), QIcon())
            ->setEnabled(false);
        const int people = ribbon->addTab(QStringLiteral("Клиенты"));
        g = ribbon->addGroup(people);
        clients =
            g->addLargeButton(QStringLiteral("btnClients"), QStringLiteral("Просмотр"), QIcon());
        debts = g->addLargeButton(QStringLiteral("btnDebtors"), QStringLiteral("Задолженности"),
                                  QIcon());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
    }
    // A key as the keyboard sends it, Cyrillic letters too.
    void press(Qt::Key key, const QString& text = QString()) {
        QWidget* to = QApplication::focusWidget();
        QKeyEvent p(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &p);
        QKeyEvent r(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &r);
    }
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useShopLocale();
        KeyboardFocus::install(qApp);
        KeyHelp::install(qApp);
        Clock::setSource([] { return QDateTime(kToday, QTime(10, 0)); });
    }
    void cleanupTestCase() { Clock::setSource({}); }

    // Typed into a box, then Enter: the date it stands for; a box with no date starts from
    // today, one with a date from that date.
    void typedDate_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        const QString ru = QStringLiteral("dd.MM.yyyy");
        QTest::newRow("digits into an empty box")
            << kNoDate << ru << "01022025" << QDate(2025, 2, 1);
        QTest::newRow("digits over a date") << QDate(2024, 5, 6) << ru << "21122026" << kToday;
        QTest::newRow("with dots") << QDate(2024, 5, 6) << ru << "21.12.2026" << kToday;
        QTest::newRow("short parts with dots") << kNoDate << ru << "1.2.2025" << QDate(2025, 2, 1);
        QTest::newRow("two-digit year") << kNoDate << ru << "150325" << QDate(2025, 3, 15);
        QTest::newRow("day and month only") << kNoDate << ru << "0503" << QDate(2026, 3, 5);
        QTest::newRow("day only, over a date")
            << QDate(2024, 5, 6) << ru << "9" << QDate(2024, 5, 9);
        QTest::newRow("slashes") << kNoDate << ru << "3/4/2025" << QDate(2025, 4, 3);
        QTest::newRow("31st of a shorter month")
            << kNoDate << ru << "31022025" << QDate(2025, 2, 28);
        QTest::newRow("a digit that makes no day is refused")
            << kNoDate << ru << "34" << QDate(2026, 12, 3);
        QTest::newRow("month 13 is refused") << kNoDate << ru << "0113" << QDate(2026, 1, 1);
        QTest::newRow("month first in the format")
            << kNoDate << QStringLiteral("MM/dd/yyyy") << "12212026" << kToday;
    }
    void typedDate() {
        QFETCH(QDate, start);
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        Box b(start, format);
        b.type(typed);
        QTest::keyClick(&b.box, Qt::Key_Return);
        QCOMPARE(b.box.date(), expected);
    }

    // The box shows the date while it is typed, takes it when the focus leaves, and Esc puts
    // the date from before the typing back; Backspace takes back the last digit.
    void typingShownAndUndone() {
        Box b(QDate(2024, 5, 6));
        b.type(QStringLiteral("2112"));
        QCOMPARE(b.box.date(), QDate(2024, 12, 21));
        QTest::keyClick(&b.box, Qt::Key_Backspace);
        QCOMPARE(b.box.date(), QDate(2024, 1, 21));
        QTest::keyClick(&b.box, Qt::Key_Escape);
        QCOMPARE(b.box.date(), QDate(2024, 5, 6));
        b.type(QStringLiteral("0304"));
        QLineEdit other;
        other.show();
        other.setFocus();
        QApplication::setActiveWindow(&other);
        QCOMPARE(b.box.date(), QDate(2024, 4, 3));
        // A whole date needs no Enter: the next digits start a new date.
        Box c(kNoDate);
        c.type(QStringLiteral("0101202502"));
        QCOMPARE(c.box.date(), QDate(2025, 1, 2));
    }

    // The arrows still step the section under the cursor (typing left nothing behind).
    void arrowsStillStep() {
        Box b(QDate(2024, 5, 6));
        QTest::keyClick(&b.box, Qt::Key_Home);
        QTest::keyClick(&b.box, Qt::Key_Up);
        QCOMPARE(b.box.date(), QDate(2024, 5, 7));
    }

    // A message box, a modal window and a modeless window each give the keyboard back to the
    // box that had it when they opened.
    void keyboardBackAfterMessage() {
        Counter c;
        escapeModalSoon();
        Dialogs::instance().message(&c.window, QStringLiteral("Товар закончился"),
                                    QStringLiteral("Ошибка"), Dialogs::Icon::Error,
                                    QMessageBox::Ok);
        QTRY_COMPARE(QApplication::focusWidget(), c.second);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
        QCOMPARE(c.second->text(), QStringLiteral("5"));
    }
    void keyboardBackAfterModalWindow() {
        Counter c;
        QDialog dialog(&c.window);
        auto* edit = new QLineEdit(&dialog);
        new QVBoxLayout(&dialog);
        dialog.layout()->addWidget(edit);
        QTimer::singleShot(0, [edit] {
            QTest::keyClicks(edit, QStringLiteral("12"));
            QTest::keyClick(edit, Qt::Key_Escape);
        });
        Dialogs::instance().execWindow(&dialog);
        QTRY_COMPARE(QApplication::focusWidget(), c.second);
    }
    void keyboardBackAfterModelessWindow() {
        Counter c;
        TFormCalculator calculator;
        calculator.show();
        calculator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&calculator));
        QLineEdit* area = calculator.inputs(TFormCalculator::Paint).at(1);
        area->setFocus();
        calculator.close();
        QTRY_COMPARE(QApplication::focusWidget(), c.second);
    }
    // A list window opened from the counter takes the keyboard; Esc closes it (a box in it that
    // takes Esc keeps it) and the keyboard is back in the counter.
    void listWindowTakesKeyboardAndEscCloses() {
        Counter c;
        QWidget list;
        list.setWindowFlags(Qt::Window);
        auto* find = new QLineEdit(&list);
        new QVBoxLayout(&list);
        list.layout()->addWidget(find);
        list.show();
        QTRY_COMPARE(QApplication::activeWindow(), &list);
        find->setFocus();
        QTest::keyClick(find, Qt::Key_Escape);
        QTRY_VERIFY(!list.isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), c.second);
        // The main window itself never closes on Esc.
        QMainWindow main;
        main.show();
        QTest::keyClick(&main, Qt::Key_Escape);
        QVERIFY(main.isVisible());
    }

    // A caller that puts the keyboard somewhere else once its box is answered keeps that.
    void callerFocusWins() {
        Counter c;
        escapeModalSoon();
        Dialogs::instance().error(&c.window, QStringLiteral("Неверное количество"));
        c.first->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), c.first);
    }

    // The calculator open and active: a click into the counter makes the counter's window the
    // active one, and the typing goes to its box, not to the calculator.
    void clickTakesTypingFromCalculator() {
        Counter c;
        TFormCalculator calculator;
        calculator.show();
        calculator.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&calculator));
        QLineEdit* area = calculator.inputs(TFormCalculator::Paint).at(1);
        area->setFocus();
        const QString areaBefore = area->text();
        QTest::mouseClick(c.label, Qt::LeftButton);
        QTRY_COMPARE(QApplication::activeWindow(), &c.window);
        QCOMPARE(QApplication::focusWidget(), c.second);
        QTest::mouseClick(c.first, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(c.first->text(), QStringLiteral("7"));
        QCOMPARE(area->text(), areaBefore);
    }

    // F10 shows the tabs' letters, a tab's letter opens it and shows its enabled buttons'
    // letters, a button's letter presses it and the letters go; the box kept the keyboard and
    // got none of the letters.
    void ribbonByLetters() {
        RibbonWindow w;
        QSignalSpy debts(w.debts, &QToolButton::clicked);
        QVERIFY(!w.ribbon->keyTipsShown());
        QTest::keyClick(w.box, Qt::Key_F10);
        QVERIFY(w.ribbon->keyTipsShown());
        QCOMPARE(w.ribbon->keyTips(), (QStringList{"Т", "К"}));
        w.press(Qt::Key_unknown, QStringLiteral("к"));
        QCOMPARE(w.ribbon->currentTab(), 1);
        QCOMPARE(w.ribbon->keyTips(), (QStringList{"П", "З"}));
        w.press(Qt::Key_unknown, QStringLiteral("з"));
        QVERIFY(!w.ribbon->keyTipsShown());
        QTRY_COMPARE(debts.count(), 1);
        QVERIFY(w.box->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), w.box);
    }

    // Alt pressed and let go alone shows the letters (Alt with another key does not); Esc goes
    // back from the buttons to the tabs, then leaves; a letter no tab has keeps the letters.
    void ribbonAltAndEscape() {
        RibbonWindow w;
        QSignalSpy sales(w.sales, &QToolButton::clicked);
        QTest::keyPress(w.box, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(w.box, Qt::Key_X, Qt::AltModifier);
        QTest::keyRelease(w.box, Qt::Key_Alt);
        QVERIFY(!w.ribbon->keyTipsShown());
        QTest::keyPress(w.box, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(w.box, Qt::Key_Alt);
        QVERIFY(w.ribbon->keyTipsShown());
        w.press(Qt::Key_unknown, QStringLiteral("ж"));
        QVERIFY(w.ribbon->keyTipsShown());
        w.press(Qt::Key_unknown, QStringLiteral("т"));
        QCOMPARE(w.ribbon->currentTab(), 0);
        // "Приходы" gets the next free letter of its caption; a disabled button gets none.
        QCOMPARE(w.ribbon->keyTips(), (QStringList{"П", "Р"}));
        w.press(Qt::Key_Escape);
        QCOMPARE(w.ribbon->keyTips(), (QStringList{"Т", "К"}));
        w.press(Qt::Key_Escape);
        QVERIFY(!w.ribbon->keyTipsShown());
        QCOMPARE(sales.count(), 0);
        // With the Latin layout on, the key that carries the letter presses it: R is К.
        QTest::keyClick(w.box, Qt::Key_F10);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R);
        QCOMPARE(w.ribbon->currentTab(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.ribbon->keyTipsShown());
        w.box->clear();
        QTest::keyClicks(w.box, QStringLiteral("5"));
        QCOMPARE(w.box->text(), QStringLiteral("5"));
    }

    // F1 lists the keys the window has: its shortcuts by what they do, its actions, its
    // buttons' keys and Alt letters; keys of hidden buttons and of other windows are left out,
    // and two keys of one action share a row. Esc closes the list and the keyboard is back.
    void f1ListsTheWindowsKeys() {
        Counter c;
        c.window.setWindowTitle(QStringLiteral("Касса"));
        auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), &c.window);
        next->setWhatsThis(QStringLiteral("Следующий заказ"));
        auto* next2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), &c.window);
        next2->setWhatsThis(QStringLiteral("Следующий заказ"));
        auto* count = new QAction(QStringLiteral("Изменить количество"), &c.window);
        count->setShortcut(QKeySequence(Qt::Key_F4));
        c.window.addAction(count);
        auto* find = new QPushButton(QStringLiteral("&Найти"), &c.window);
        c.window.layout()->addWidget(find);
        find->show();
        auto* hidden = new QPushButton(QStringLiteral("Скрытая"), &c.window);
        hidden->setShortcut(QKeySequence(Qt::Key_F7));
        hidden->hide();
        QDialog other(&c.window);
        auto* elsewhere = new QShortcut(QKeySequence(Qt::Key_F9), &other);
        elsewhere->setWhatsThis(QStringLiteral("Чужая"));
        const QList<KeyHelp::Entry> entries = KeyHelp::collect(&c.window);
        QStringList rows;
        for (const KeyHelp::Entry& e : entries)
            rows << e.keys + QStringLiteral(" = ") + e.what;
        const auto native = [](QKeySequence k) { return k.toString(QKeySequence::NativeText); };
        QCOMPARE(rows, (QStringList{
                           "F1 = Клавиши этого окна",
                           "F4 = Изменить количество",
                           native(QKeySequence(Qt::CTRL | Qt::Key_PageDown)) + ", " +
                               native(QKeySequence(Qt::CTRL | Qt::Key_Tab)) + " = Следующий заказ",
                           native(QKeySequence(QStringLiteral("Alt+Н"))) + " = Найти",
                       }));

        QStringList shown;
        QString title;
        QTimer::singleShot(0, [&] {
            QWidget* help = QApplication::activeModalWidget();
            if (!help)
                return;
            title = help->windowTitle();
            auto* grid = help->findChild<QTableWidget*>(QStringLiteral("keysGrid"));
            for (int r = 0; grid && r < grid->rowCount(); ++r)
                shown << grid->item(r, 0)->text() + QStringLiteral(" = ") +
                             grid->item(r, 1)->text();
            QTest::keyClick(help, Qt::Key_Escape);
        });
        QTest::keyClick(c.second, Qt::Key_F1);
        QCOMPARE(title, QStringLiteral("Клавиши: Касса"));
        QCOMPARE(shown, rows);
        QTRY_COMPARE(QApplication::focusWidget(), c.second);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
