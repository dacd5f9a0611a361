// The arrivals window on a copy of the generated large shop (100,000 materials, 100,000 arrival
// rows): the journal shown until its first screen is painted, a one-day range applied, a
// keystroke in its search, and a delivery of 50 lines booked (SaveChangesArrival with the
// journal and the catalog's materials read again, as "Новый" does after the picker).
#include "app/AppHost.h"
#include "catalog/TFormArrivals.h"
#include "data/Arrivals.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "support/Widgets.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The arrivals window and the delivery list of its picker; any prompt is a fault.
struct Session : WindowSession<>, SharedSession<Session> {
    std::unique_ptr<TFormArrivals> window;
    std::unique_ptr<ArrivalPicker> picker;

    Session() : WindowSession(&AppHost::instance()) {
        const int rows =
            sql->SQL_Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM _ARRIVAL_MATERIALS"))
                .toInt();
        if (rows < 100000) {
            std::fprintf(stderr, "the shop has %d arrival rows\n", rows);
            std::abort();
        }
        window = makeWindow<TFormArrivals>(1200, 700);
        picker = std::make_unique<ArrivalPicker>(*sql);
    }
};

// The journal shown on the whole list until painted (the status bar's count included).
void BM_JournalFirstScreen(benchmark::State& state) {
    Session& s = Session::get();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s.window->show();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (s.window->journal().dataset()->rowCount() == 0)
            std::abort();
        s.window->close();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_JournalFirstScreen)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Применить" with one day (the newest rows' day, and one in the middle of the journal) until
// the grid is painted. Arg: 0 the newest day, 1 the middle.
void BM_JournalOneDay(benchmark::State& state) {
    Session& s = Session::get();
    DbConnection& c = *s.sql->SQL_Connection;
    const QString which = state.range(0) == 0 ? QStringLiteral("MAX") : QStringLiteral("AVG");
    const int id =
        c.scalar(
             QStringLiteral("SELECT CAST(%1(_ID) AS INTEGER) FROM _ARRIVAL_MATERIALS").arg(which))
            .toInt();
    const QDate day =
        c.scalar(QStringLiteral("SELECT _CREATE FROM _ARRIVAL_MATERIALS WHERE _ID >= :id ORDER BY "
                                "_ID LIMIT 1"),
                 {{QStringLiteral("id"), id}})
            .toDateTime()
            .date();
    s.window->show();
    QApplication::processEvents();
    for (auto _ : state) {
        named<QDateEdit>(s.window, "cxDateEdit1")->setDate(day);
        named<QDateEdit>(s.window, "cxDateEdit2")->setDate(day);
        QElapsedTimer t;
        t.start();
        s.window->cxButton3Click();
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        state.counters["rows"] = s.window->journal().rowCount();
        s.window->cxButton4Click();
        QApplication::processEvents();
    }
    s.window->close();
}
BENCHMARK(BM_JournalOneDay)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A keystroke in the journal's search until painted: a supplier's name and a material's.
void BM_JournalSearchKeystroke(benchmark::State& state) {
    Session& s = Session::get();
    const char* const queries[] = {"цемент", "ООО", "Новый", "zzzq"};
    s.window->show();
    QApplication::processEvents();
    std::vector<double> all, every;
    for (auto _ : state) {
        all.clear();
        for (const char* q : queries) {
            const QString text = QString::fromUtf8(q);
            named<QLineEdit>(s.window, "cxTextEdit1")->setText(text.left(text.size() - 1));
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            named<QLineEdit>(s.window, "cxTextEdit1")->setText(text);
            QApplication::processEvents();
            all.push_back(msSince(t));
            state.counters[q] = all.back();
        }
        every.insert(every.end(), all.begin(), all.end());
        std::sort(all.begin(), all.end());
        state.SetIterationTime(all.back() / 1000.0);
    }
    // Over every keystroke of every round: the worst single one, not a worst of medians.
    std::sort(every.begin(), every.end());
    state.counters["worst_ms"] = every.back();
    state.counters["median_ms"] = every[every.size() / 2];
    state.counters["best_ms"] = every.front();
    named<QLineEdit>(s.window, "cxTextEdit1")->clear();
    s.window->close();
}
BENCHMARK(BM_JournalSearchKeystroke)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same keystrokes on the journal alone (no window): the plan's probes, the statement and
// its first 50 rows, every keystroke of five rounds.
void BM_JournalSearchStatement(benchmark::State& state) {
    Session& s = Session::get();
    const char* const queries[] = {"цемент", "ООО", "Новый", "zzzq"};
    ArrivalJournal journal(*s.sql);
    journal.open();
    std::vector<double> every;
    for (auto _ : state) {
        double worst = 0;
        for (const char* q : queries) {
            const QString text = QString::fromUtf8(q);
            journal.setSearchText(text.left(text.size() - 1));
            QElapsedTimer t;
            t.start();
            journal.setSearchText(text);
            every.push_back(msSince(t));
            state.counters[q] = every.back();
            worst = std::max(worst, every.back());
        }
        state.SetIterationTime(worst / 1000.0);
    }
    std::sort(every.begin(), every.end());
    state.counters["worst_ms"] = every.back();
    state.counters["median_ms"] = every[every.size() / 2];
    state.counters["best_ms"] = every.front();
}
BENCHMARK(BM_JournalSearchStatement)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A delivery of 50 materials booked from the open journal: SaveChangesArrival, then the journal
// and the catalog's materials read again, until painted (handler_ms: until the booking returns,
// before the paint). The pending list is filled before the clock starts.
void BM_Book50(benchmark::State& state) {
    Session& s = Session::get();
    s.window->show();
    QApplication::processEvents();
    DbConnection& c = *s.sql->SQL_Connection;
    const int first =
        c.scalar(QStringLiteral("SELECT MIN(_ID) FROM _MATERIALS WHERE _ACTIVE = 1")).toInt();
    int round = 0;
    for (auto _ : state) {
        s.picker->clear();
        for (int i = 0; i < 50; ++i)
            s.picker->add(first + (round * 50 + i) % 5000, 3);
        ++round;
        QElapsedTimer t;
        t.start();
        const int booked =
            s.window->journal().book(QDate::currentDate(), QStringLiteral("ООО Бенч"));
        state.counters["handler_ms"] = msSince(t);
        QApplication::processEvents();
        state.SetIterationTime(msSince(t) / 1000.0);
        if (booked != 50)
            std::abort();
        // Where the time goes: the procedure alone on a list filled the same way, the
        // catalog's materials and the journal read again.
        s.picker->clear();
        for (int i = 0; i < 50; ++i)
            s.picker->add(first + (round * 50 + i) % 5000, 3);
        QElapsedTimer p;
        p.start();
        s.sql->call(QStringLiteral("SaveChangesArrival"),
                    {{QStringLiteral("_dt"), QDateTime::currentDateTime()},
                     {QStringLiteral("_supplier"), QStringLiteral("ООО Бенч")}});
        state.counters["procedure_ms"] = msSince(p);
        p.restart();
        s.sql->QueryCloseOpen(s.sql->Q_Materials);
        state.counters["materials_ms"] = msSince(p);
        p.restart();
        s.window->journal().open();
        QApplication::processEvents();
        state.counters["journal_ms"] = msSince(p);
    }
    s.window->close();
}
BENCHMARK(BM_Book50)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
