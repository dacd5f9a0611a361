#pragma once

#include "data/SalesJournal.h"
#include "print/PrintKinds.h"

#include <QDialog>
#include <QString>
#include <functional>

class Dataset;
class QPushButton;
class TSQL;

// The document of one recorded sale: its lines with the shop's and the client's figures, the
// four totals, and what the shop does to a sale: "Возврат" (goods taken back and the payout
// told), "Удалить" (a line), "Перенести" (an estimate back into a new order of its own),
// "Редактор" (the sale editor). It works on the journal's current sale; openSale() is the one
// way every list reaches it. The print buttons and "Excel" work once their hooks are installed.
class TFormSaleMaterial : public QDialog {
    Q_OBJECT
public:
    explicit TFormSaleMaterial(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSaleMaterial() override;

    // Puts the journal on the sale (lifting its period when that hides the sale), sets the
    // caption and the buttons of the sale's payment type and shows the window modally. A sale
    // that does not exist (or has no lines left) is refused with a message: false.
    bool openSale(int saleId);
    // The order editor's "Изменить": the same preparation, then "Редактор" without showing.
    bool editFromOrderEditor(int saleId);

    // --- hooks, installed by the composition root ---
    // "Редактор": the sale editor on this sale (from the order editor with its catalog panel).
    void setSaleEditor(std::function<void(int saleId, bool fromOrderEditor)> f);
    // Before a return, a deleted line or "Перенести" changes the sale: an editor that holds the
    // sale's lines closes the normal way (writing them back). False stops the change (the
    // editor could not write back and stays open).
    void setBeforeSaleChange(std::function<bool(int saleId)> f);
    // "Перенести": the estimate's lines now form the temporary order `tempId`; the main window
    // gives it a new first tab captioned `caption` ("Накладная № " and the estimate's id) and
    // makes it current, and the checkout takes the sale's address (its client list already stands
    // on the sale's client).
    struct Transfer {
        int tempId = 0;
        QString caption;
        int clientId = 0;
        QString address;
    };
    void setTransferHandler(std::function<void(const Transfer&)> f);
    // The four print buttons: the report window prints the sale's lines (Q_Sale_Material) as
    // the document of the pressed button's kind.
    void setPrintSale(std::function<void(Dataset* lines, PrintKind kind)> f);

    // --- widgets ---
    QPushButton* cxButton3() const; // "Excel"

    // --- handlers ---
    void cxButton4Click(); // "Возврат"
    void cxButton2Click(); // "Удалить"
    void cxButton1Click(); // "Перенести"
    void cxButton5Click(); // "Редактор"
    void updateTotals();

signals:
    // An estimate went back into an order: the window has closed, and so should the journal.
    void transferred();

protected:
    void done(int result) override;

private:
    bool prepare(int saleId, SalesJournal::Placement* placement);
    bool beforeSaleChange();
    void tellPayout(const SaleDocument::ReturnOutcome& r, const QString& name);
    void runEditor(bool fromOrderEditor);
    void closeIfSaleGone();

    struct Private;
    Private* d;
};
