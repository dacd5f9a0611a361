// Receipts and invoices on the generated large shop: the report window opened on a sale of 50
// lines in the edit buffer until its preview is generated and painted (the buffer re-read with
// the printed figures, the pages laid out, the preview drawn), and a 500-line invoice laid out
// in A4 pages and painted into a PDF in memory, and into the preview.
#include "app/AppHost.h"
#include "data/ShopFiles.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "print/ReportLayout.h"
#include "print/SaleDocuments.h"
#include "print/TFormReport.h"
#include "support/WindowBenchMain.h"
#include "support/WindowSession.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// The report window over a sale of 50 lines in the edit buffer; any prompt is a fault.
struct Session : WindowSession<ModalBenchDialogs>, SharedSession<Session> {
    std::unique_ptr<TFormReport> report;

    Session() : WindowSession(&AppHost::instance()) {
        saveSaleOf50(*sql, {{QStringLiteral("adr"), QStringLiteral("ул. Мира, 5")}});
        report = makeWindow<TFormReport>(1000, 800);
    }
};

// Arg: the kind (0 invoice, 1 receipt with its QR code).
void BM_Preview50(benchmark::State& state) {
    Session& s = Session::get();
    const PrintKind kind = state.range(0) == 1 ? PrintKind::Check : PrintKind::Sale;
    for (auto _ : state) {
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        s.dialogs.clock = &t;
        s.report->PrintSale(s.sql->Q_Edit_Order, kind);
        state.SetIterationTime(s.dialogs.shownMs / 1000.0);
        if (s.sql->Q_Edit_Order->rowCount() != 50)
            std::abort();
    }
    s.dialogs.clock = nullptr;
}
BENCHMARK(BM_Preview50)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

SaleDocuments::Sale bigSale(int lines) {
    SaleDocuments::Sale s;
    s.shopName = QStringLiteral("Стройматериалы");
    s.saleId = QStringLiteral("200001");
    s.dateText = QStringLiteral("21.12.2026 9:05:00");
    s.address = QStringLiteral("Адрес: ул. Мира, 5");
    for (int i = 0; i < lines; ++i)
        s.lines << SaleDocuments::Line{
            QStringLiteral("Материал строительный № %1, фасовка 25 кг, сорт первый").arg(i),
            QStringLiteral("шт"), 1.5 + i % 9, 99.99 + i};
    return s;
}

// Arg 0: laid out only; 1: laid out and painted into a PDF in memory; 2: laid out and
// generated in a preview widget (every page painted, as the report window's preview does).
void BM_Invoice500(benchmark::State& state) {
    const SaleDocuments::Sale sale = bigSale(500);
    QPrinter previewPrinter(QPrinter::HighResolution);
    previewPrinter.setOutputFormat(QPrinter::PdfFormat);
    QPrintPreviewWidget preview(&previewPrinter);
    QList<report::Page> shown;
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [&shown](QPrinter* printer) { report::print(shown, *printer); });
    preview.resize(900, 700);
    for (auto _ : state) {
        const QList<report::Page> pages = report::layout(SaleDocuments::invoice(sale));
        if (state.range(0) == 2) {
            shown = pages;
            preview.updatePreview();
            if (preview.pageCount() != pages.size())
                std::abort();
        }
        if (state.range(0) == 1) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter w(&buffer);
            w.setResolution(1200);
            if (!report::print(pages, w))
                std::abort();
            state.counters["kB"] = double(buffer.size()) / 1024.0;
        }
        state.counters["pages"] = double(pages.size());
    }
}
BENCHMARK(BM_Invoice500)->Arg(0)->Arg(1)->Arg(2)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runWindowBenchmarks(argc, argv, [] { Session::instance().reset(); });
}
