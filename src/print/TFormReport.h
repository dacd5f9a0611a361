#pragma once

#include "print/PrintKinds.h"
#include "print/ReportLayout.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class Dataset;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class TSQL;

// "Предварительный просмотр": one sale as a till receipt (88.5 mm roll, with its QR code) or an
// A4 invoice, in the shop's or the client's figures. The same laid-out pages are shown in the
// preview, sent to the printer stored for the kind, or saved as a PDF file. "Печать" closes the
// window only once the printer has taken the whole document; a printer that is missing or
// refuses the job is named in an error box and the preview stays open.
class TFormReport : public QDialog {
    Q_OBJECT
public:
    explicit TFormReport(TSQL& sql, QWidget* parent = nullptr);
    ~TFormReport() override;

    // Re-reads the line query (Q_Edit_Order or Q_Sale_Material, already set up for the sale)
    // with the printed figures of `kind`, lays the document out and shows the window modally.
    // `received`: the cash handed over at the checkout of this sale, printed on a receipt with
    // the change (invoices do not show it).
    void PrintSale(Dataset* lines, PrintKind kind, std::optional<double> received = std::nullopt);
    // A document that is not a sale (the day's totals) shown the same way under `title`: printed
    // on the printer of `kind` (a receipt on the receipt printer) or saved as PDF; "Excel" is
    // not offered for it.
    void showDocument(const report::Document& document, const QString& title, PrintKind kind);
    // The same for the pressed button, whose object name gives the kind.
    void PrintSale(Dataset* lines, const QObject* sender);

    // "Excel": the remembered lines as a sale document (the address line of the first row, the
    // title "Товарный чек № <id> от <date>", the client flag).
    using ExportHook = std::function<void(Dataset* lines, const QString& address,
                                          const QString& title, bool forClient)>;
    void setExportToExcel(ExportHook f);
    // "Выбрать по умолчанию": the printer settings.
    void setShowPrinters(std::function<void()> f) { m_showPrinters = std::move(f); }
    // The print dialog of a receipt without a stored printer (true: print). The program shows
    // the system's dialog; tests answer it.
    void setPrintDialog(std::function<bool(QPrinter*)> f) { m_printDialog = std::move(f); }

    // --- handlers ---
    void cxButton1Click(); // "Печать"
    void cxButton3Click(); // "Excel"
    void cxButton2Click(); // "Выбрать по умолчанию"
    void SavePdfClick();   // "Сохранить в PDF"
    // Writes the shown document to a PDF file; false when it could not be written (nothing is
    // left behind then).
    bool savePdf(const QString& fileName);

    // --- state ---
    PrintKind kind() const { return m_kind; }
    bool forClient() const { return m_client; }
    ReportKind mode() const { return print_kinds::mode(m_kind); }
    const QList<report::Page>& pages() const { return m_pages; }

private:
    QString setting(const char* field) const;
    // Sends the pages to `printer`; shows the error naming `name` and returns false on failure.
    bool sendTo(QPrinter& printer, const QString& name);

    TSQL& m_sql;
    std::unique_ptr<QPrinter> m_previewPrinter;
    QPrintPreviewWidget* m_preview = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_excel = nullptr;
    QPushButton* m_pdf = nullptr;
    QPushButton* m_printers = nullptr;
    Dataset* m_lines = nullptr;
    PrintKind m_kind = PrintKind::Sale;
    bool m_client = false;
    QList<report::Page> m_pages;
    ExportHook m_export;
    std::function<void()> m_showPrinters;
    std::function<bool(QPrinter*)> m_printDialog;
};
