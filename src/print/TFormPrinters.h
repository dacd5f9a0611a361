#pragma once

#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <functional>

class QPushButton;
class TSQL;

// A drop-down list whose items are refilled each time it opens (the installed printers).
class PrinterBox : public QComboBox {
    Q_OBJECT
public:
    explicit PrinterBox(QWidget* parent = nullptr);
    void setSource(std::function<QStringList()> names) { m_names = std::move(names); }
    // Refills the list; the name shown stays shown (a stored printer no longer installed is
    // kept as the first item).
    void refill();
    void showPopup() override;

private:
    std::function<QStringList()> m_names;
};

// "Настройки": the default printers of the till receipt ("Чек:") and the A4 invoice
// ("Накладная:"), stored whole in the settings row (_Print_Check, _Print_Sale); a box that shows
// nothing stores null.
class TFormPrinters : public QDialog {
    Q_OBJECT
public:
    explicit TFormPrinters(TSQL& sql, QWidget* parent = nullptr);
    ~TFormPrinters() override;

    // The installed printers in the system's order (tests give their own list).
    void setPrinterNames(std::function<QStringList()> names);

    void FormShow();
    void cxButton1Click(); // "Сбросить"
    void cxButton2Click(); // "Сохранить"

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSQL& m_sql;
    PrinterBox* m_check = nullptr;
    PrinterBox* m_sale = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_save = nullptr;
};
