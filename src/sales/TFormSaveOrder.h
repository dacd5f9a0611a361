#pragma once

#include "data/Clients.h"
#include "data/Enums.h"

#include <QDialog>
#include <functional>
#include <optional>

class BoundGrid;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TSQL;

// The checkout dialog "Сохранить заказ": the client (searched in its own list Q_CheckoutClients,
// apart from the clients window's), the payment type, the delivery address and details. For a
// checkout, "OK" records the current temporary order as a sale (LastSaleID), lets the order area
// drop the order, refreshes the lines and the catalog and shows the order editor. In the
// confirmation use (mode ConfirmationOnly) it only collects the client and the delivery details
// and records nothing.
//
// Created once and reused; always shown modally. The fields keep their values between showings
// until Reset() (the order editor calls it when it closes); only the client search is emptied on
// every close. The client focused at "OK" stays readable after the close (chosenClientName),
// although the list itself is then back on its first client.
//
// Keyboard: the search box has the keyboard when the dialog shows; Up, Down, Page Up and Page
// Down move through the clients from there; Tab goes from control to control and never moves
// the client; Alt+1, Alt+2, Alt+3 pick "Долг", "Оплата", "Просчет"; Enter is "OK" and Esc is
// "Отмена" from every box.
class TFormSaveOrder : public QDialog {
    Q_OBJECT
public:
    explicit TFormSaveOrder(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSaveOrder() override;

    // The window mode (the caller's `Tag`): Checkout unless a confirmation is under way.
    void setMode(CheckoutMode mode);
    CheckoutMode mode() const;

    // --- hooks, installed by the composition root ---
    // After a sale: the order area drops the checked-out order (RemoveList).
    void setRemoveListHandler(std::function<void()> f);
    // Before a sale refills the edit buffer: the order editor, when open, closes the normal way
    // (writing its sale back); it throws when it could not, and then no sale is recorded.
    // Whatever it resets in this dialog is put back.
    void setBeforeSaleHandler(std::function<void()> f);
    // After a sale: the order editor opens on it (modeless).
    void setShowOrderEditorHandler(std::function<void()> f);
    // The add-client dialog: true and *out filled when it closed with OK.
    void setAddClientHandler(std::function<bool(Clients::Fields* out)> f);

    // --- what callers set and read ---
    // The payment type selected; empty when none.
    std::optional<PayType> payType() const;
    void setPayType(std::optional<PayType> type);
    // Opening for a checkout: "Оплата" selected (the client list has been re-run by the caller).
    void prepareCheckout();
    QString address() const;
    void setAddress(const QString& text);
    struct Delivery {
        QString address;
        bool lift = true;
        bool parking = false;
        bool porch = false;
        QString floor; // edit values of the spin boxes
        QString porchNo;
    };
    Delivery delivery() const;
    // The amount the customer handed over for the sale `saleId`, when it was the last one this
    // dialog recorded, as a paid sale, with "Получено" filled in; empty otherwise. Never stored:
    // only the receipts printed right after the checkout show it.
    std::optional<double> cashReceived(int saleId) const;
    // The current order's total as the checkout takes it (the sum of its rounded amounts).
    double orderTotal() const;
    // The live "Сдача" line under "Получено".
    void updateChange();

    // The client that was focused when "OK" was last pressed (empty before any).
    QString chosenClientName() const;
    int chosenClientId() const;
    // Back to the fields of a fresh checkout: no payment type, empty search and address,
    // "Лифт" checked, floor 0, "Паркинг" and "Подьезд" unchecked, porch 0.
    void Reset();

    // --- handlers ---
    void cxButton1Click(); // "OK"
    void cxButton2Click(); // "Отмена"
    void cxButton3Click(); // add client
    void cxTextEdit1PropertiesChange();
    void cbLiftClick();
    void cxCheck_PodClick();
    // The address box's paste: the clipboard text, trimmed, its line breaks made spaces,
    // replaces the whole content.
    void pasteAddress();
    // Closing, by any way: the search is emptied and the list shows every client again; the
    // clients window's list is read again.
    void FormClose();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void runSearch(const QString& text);
    // Every field a caller may reset, as it stands.
    struct Fields {
        std::optional<PayType> payType;
        QString search;
        QString address;
        bool lift = true;
        int floor = 0;
        bool parking = false;
        bool porch = false;
        int porchNo = 0;
    };
    Fields fieldsNow() const;
    void restoreFields(const Fields& f);

    // Reads "Получено" for a paid sale of `total`: true with *out empty when the box is empty
    // or not in use, true with the amount when it covers the total; false (after saying why)
    // otherwise.
    bool readReceived(double total, std::optional<double>* out);

    TSQL& m_sql;
    CheckoutMode m_mode = CheckoutMode::Checkout;
    std::function<void()> m_beforeSale;
    std::function<void()> m_removeList;
    std::function<void()> m_showOrderEditor;
    std::function<bool(Clients::Fields*)> m_addClient;
    QString m_chosenName;
    int m_chosenId = 0;

    QLineEdit* m_search = nullptr;
    QToolButton* m_addButton = nullptr;
    BoundGrid* m_grid = nullptr;
    QButtonGroup* m_pay = nullptr;
    QLineEdit* m_address = nullptr;
    QCheckBox* m_lift = nullptr;
    QLabel* m_floorLabel = nullptr;
    QSpinBox* m_floor = nullptr;
    QCheckBox* m_parking = nullptr;
    QCheckBox* m_porch = nullptr;
    QSpinBox* m_porchNo = nullptr;
    QLineEdit* m_received = nullptr;
    QLabel* m_change = nullptr;
    double m_total = 0;
    int m_cashSale = 0;
    std::optional<double> m_cash;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
