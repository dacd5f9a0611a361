#pragma once

#include <QDate>
#include <QDialog>
#include <memory>

class ArrivalPicker;
class BoundGrid;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TSQL;

// The material picker of a new delivery: materials are picked with their quantities into the
// pending list (kept in the database until booked or cleared), the supplier and the day are
// chosen, and "Сохранить" closes the window with OK for the journal to book the list.
class TFormSelectMaterialArrival : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectMaterialArrival(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSelectMaterialArrival() override;

    QDate date() const;
    QString supplier() const;

    ArrivalPicker& picker() const;

    // Asks the quantity of the material in this row of the materials grid and adds it.
    void addMaterial(int row);
    void cxButton1Click(); // delete the pending row
    void cxButton2Click(); // clear the pending list
    void cxButton3Click(); // save
    void searchChanged();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pendingChanged();

    std::unique_ptr<ArrivalPicker> m_picker;
    QLineEdit* m_search = nullptr;
    BoundGrid* m_materials = nullptr;
    BoundGrid* m_pending = nullptr;
    QComboBox* m_supplier = nullptr;
    QDateEdit* m_date = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
};
