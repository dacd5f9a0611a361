/*
 * Lays out a sale or another document into m_pages, then previews, prints or saves those same
 * pages as PDF. PrintSale re-runs the line query with the shop's or client's figures and remembers
 * the query for the Excel export, while showDocument takes a ready document and has no lines to
 * export. Both set the pages and kind before refreshing the preview and opening the window,
 * because the button handlers work from this stored state. Printing goes through sendTo, which
 * hands real printers to PrintQueue and draws directly only for print-to-file.
 */
#include "print/TFormReport.h"

#include "data/TSQL.h"
#include "db/DatabaseFiles.h"
#include "db/Dataset.h"
#include "print/PrintQueue.h"
#include "print/QrCode.h"
#include "print/SaleDocuments.h"
#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QHBoxLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

QPushButton* panelButton(QWidget* parent, const char* name, const QString& text) {
    QPushButton* b = namedButton(parent, QString::fromLatin1(name), text);
    b->setAutoDefault(false);
    b->setMinimumHeight(32);
    return b;
}

} // namespace

TFormReport::TFormReport(TSQL& sql, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_previewPrinter(new QPrinter(QPrinter::HighResolution)) {
    setObjectName(QStringLiteral("FormReport"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setAccessibleName(windowTitle());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(900, 700);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(57);
    auto* bar = new QHBoxLayout(panel);
    bar->setContentsMargins(8, 8, 8, 8);
    m_print = panelButton(panel, "cxButton1", QStringLiteral("Печать"));
    m_excel = panelButton(panel, "cxButton3", QStringLiteral("Excel"));
    m_pdf = panelButton(panel, "cxButtonPdf", QStringLiteral("Сохранить в PDF"));
    m_printers = panelButton(panel, "cxButton2", QStringLiteral("Выбрать по умолчанию"));
    m_excel->setEnabled(false); // until the Excel writer is installed
    bar->addWidget(m_print);
    bar->addWidget(m_excel);
    bar->addWidget(m_pdf);
    bar->addStretch(1);
    bar->addWidget(m_printers);
    lay->addWidget(panel);

    // The preview draws through its own printer; no file or queue is ever touched by it.
    m_previewPrinter->setOutputFormat(QPrinter::PdfFormat);
    m_preview = new QPrintPreviewWidget(m_previewPrinter.get(), this);
    m_preview->setObjectName(QStringLiteral("frxPreview1"));
    m_preview->setAccessibleName(QStringLiteral("Документ"));
    m_preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    m_preview->setZoomMode(QPrintPreviewWidget::FitToWidth);
    lay->addWidget(m_preview, 1);
    // The slot reads m_pages at paint time, so whoever replaces the pages must call
    // updatePreview() to get them drawn.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { report::print(m_pages, *printer); });

    connectGuarded(m_print, &QPushButton::clicked, this, &TFormReport::cxButton1Click);
    connectGuarded(m_excel, &QPushButton::clicked, this, &TFormReport::cxButton3Click);
    connectGuarded(m_pdf, &QPushButton::clicked, this, &TFormReport::SavePdfClick);
    connectGuarded(m_printers, &QPushButton::clicked, this, &TFormReport::cxButton2Click);

    // The default dialog, which setPrintDialog can replace. It writes the user's choices into the
    // passed printer, and cxButton1Click reads them back from there.
    m_printDialog = [this](QPrinter* printer) {
        QPrintDialog dialog(printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

TFormReport::~TFormReport() = default;

void TFormReport::setExportToExcel(ExportHook f) {
    m_export = std::move(f);
    m_excel->setEnabled(bool(m_export));
}

// Opens the settings on first need. A null field comes back as empty text, which cxButton1Click
// takes as no stored printer.
QString TFormReport::setting(const char* field) const {
    Dataset* s = m_sql.Q_settings;
    if (!s->isActive())
        s->open();
    return s->fieldValue(QString::fromLatin1(field)).toString();
}

// The kind comes from the sender's object name, so renaming a button that calls this changes or
// breaks what it prints. A null sender is looked up as an empty name. No cash amount is passed on,
// so a receipt opened this way shows no change.
void TFormReport::PrintSale(Dataset* lines, const QObject* sender) {
    PrintKind kind = PrintKind::Sale;
    const QString name = sender ? sender->objectName() : QString();
    if (!print_kinds::fromButtonName(name, &kind))
        throw std::invalid_argument(
            QStringLiteral("Неизвестный вид документа: %1").arg(name).toStdString());
    PrintSale(lines, kind);
}

void TFormReport::PrintSale(Dataset* lines, PrintKind kind, std::optional<double> received) {
    if (!lines)
        throw std::invalid_argument("Не указаны строки документа.");
    m_client = false;
    Dataset* settings = m_sql.Q_settings;
    if (!settings->isActive())
        settings->open();
    const bool showQr = settings->fieldValue(QStringLiteral("_qr")).toInt() != 0;
    m_client = print_kinds::isClient(kind);
    // Must be set before the reopen: the query runs with it, and SaleDocuments::read expects rows
    // already holding the chosen figures, 1 for the client's and 0 for the shop's.
    lines->setParam(QStringLiteral("_print"), m_client ? 1 : 0);
    m_sql.QueryCloseOpen(lines);

    SaleDocuments::Sale sale = SaleDocuments::read(*lines, setting("_NAME"), showQr);
    if (print_kinds::isCheck(kind)) {
        // Built whether or not the setting shows it, as the receipt always carries the picture.
        sale.qr = QrCode::picture(SaleDocuments::qrText());
        sale.received = received;
        m_pages = report::layout(SaleDocuments::check(sale));
    } else {
        m_pages = report::layout(SaleDocuments::invoice(sale));
    }
    // Only the pointer is kept, for cxButton3Click, so the dataset has to stay alive while the
    // window can export it.
    m_lines = lines;
    m_kind = kind;
    m_preview->updatePreview();
    Dialogs::instance().execWindow(this);
}

void TFormReport::showDocument(const report::Document& document, const QString& title,
                               PrintKind kind) {
    // The title is borrowed for one display: savePdf and sendTo read windowTitle() for the PDF
    // title and the print job, so the caption is put back only after execWindow returns.
    const QString caption = windowTitle();
    m_client = print_kinds::isClient(kind);
    m_pages = report::layout(document);
    // Drops the query left by an earlier PrintSale, so cxButton3Click cannot export the lines of
    // another document.
    m_lines = nullptr;
    m_kind = kind;
    m_excel->setEnabled(false);
    setWindowTitle(title);
    m_preview->updatePreview();
    Dialogs::instance().execWindow(this);
    setWindowTitle(caption);
    m_excel->setEnabled(bool(m_export));
}

// For print-to-file, name is the output file and serves only the error text. The reason is filled
// only on the queue path, so a failed file print shows the message without a second line.
bool TFormReport::sendTo(QPrinter& printer, const QString& name) {
    bool ok = false;
    QString reason;
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        // The print dialog's "print to file".
        ok = report::print(m_pages, printer) && printer.printerState() != QPrinter::Error;
    } else {
        ok = PrintQueue::submit(name, m_pages, windowTitle(), printer.copyCount(), &reason);
    }
    if (ok)
        return true;
    QString text = QStringLiteral("Не удалось напечатать документ на принтере \"%1\".").arg(name);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    Dialogs::instance().error(this, text);
    return false;
}

// Finds the target by case: a receipt with no stored printer asks through the dialog, an invoice
// with none uses the system default, and a stored name is used as it is. The last two must also be
// known to PrintQueue. Each refusal returns before accept(), so the preview stays open for another
// try.
void TFormReport::cxButton1Click() {
    if (m_pages.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QString name = setting(print_kinds::isCheck(m_kind) ? "_Print_Check" : "_Print_Sale");
    if (print_kinds::isCheck(m_kind) && name.isEmpty()) {
        // No receipt printer stored: the user picks one.
        if (!m_printDialog || !m_printDialog(&printer))
            return;
        name = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                             : printer.printerName();
    } else {
        if (name.isEmpty()) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (def.isNull()) {
                Dialogs::instance().error(this,
                                          QStringLiteral("В системе нет принтера по умолчанию."));
                return;
            }
            name = def.printerName();
        }
        // A printer given an unknown name would print elsewhere or nowhere: the stored printer
        // must be one the print system lists.
        if (!PrintQueue::exists(name)) {
            Dialogs::instance().error(
                this, QStringLiteral("Принтер \"%1\" не найден. Документ не напечатан.").arg(name));
            return;
        }
    }
    // Covers a printer picked in the dialog too, but not print-to-file, where name is a path and
    // no queue is involved.
    if (printer.outputFormat() != QPrinter::PdfFormat &&
        QPrinterInfo::printerInfo(name).state() == QPrinter::Error) {
        // A stopped queue would hold the job without a word to whoever waits for the paper.
        Dialogs::instance().error(
            this, QStringLiteral("Принтер \"%1\" остановлен. Документ не напечатан.").arg(name));
        return;
    }
    if (!sendTo(printer, name))
        return;
    accept();
}

void TFormReport::cxButton3Click() {
    if (!m_export || !m_lines)
        return;
    // The address, number and date are read from the current row, hence the move to the first one;
    // the hook receives the dataset standing there.
    m_lines->first();
    const QString address = m_lines->fieldValue(QStringLiteral("_ADDRESS")).toString();
    const QString title =
        QStringLiteral("Товарный чек № ") +
        m_lines->fieldValue(QStringLiteral("_ID_SALE")).toString() + QStringLiteral(" от ") +
        SaleDocuments::dateText(m_lines->fieldValue(QStringLiteral("_DATE_TIME")));
    m_export(m_lines, address, title, m_client);
}

void TFormReport::cxButton2Click() {
    if (m_showPrinters)
        m_showPrinters();
}

void TFormReport::SavePdfClick() {
    if (m_pages.isEmpty())
        return;
    QString file = Dialogs::instance().saveFileName(this, QStringLiteral("Сохранить в PDF"),
                                                    QStringLiteral("PDF (*.pdf)"),
                                                    QStringLiteral("pdf"), true);
    if (file.isEmpty())
        return;
    // The suffix is settled before the isHeld check, so the check sees the exact name to be
    // written: "bill" becomes "bill.pdf", while "bill.PDF" is kept.
    if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        file += QStringLiteral(".pdf");
    if (DatabaseFiles::isHeld(file)) {
        Dialogs::instance().error(this, DatabaseFiles::refusalText(file));
        return;
    }
    if (!savePdf(file))
        Dialogs::instance().error(this,
                                  QStringLiteral("Не удалось сохранить файл \"%1\".").arg(file));
}

bool TFormReport::savePdf(const QString& fileName) {
    if (DatabaseFiles::isHeld(fileName))
        return false;
    // Written beside the target and moved in place only when whole.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    {
        // The writer lives in its own block so that it is gone before the file is committed or
        // cancelled.
        QPdfWriter writer(&out);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Quarvel"));
        writer.setTitle(windowTitle());
        ok = report::print(m_pages, writer);
    }
    if (!ok) {
        // Discards the partial output, so a file already at that path keeps its old content.
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
