#pragma once

#include <QDate>
#include <QDialog>
#include <functional>
#include <memory>

class ArrivalJournal;
class BoundGrid;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class TSQL;

// The arrivals journal: every arrival row, searchable by material, supplier and kind and
// limited to a range of days; delete a row, or enter a new delivery through the material picker
// (a hook installed by the composition root). Shown modally from the ribbon's "Приходы".
class TFormArrivals : public QDialog {
    Q_OBJECT
public:
    explicit TFormArrivals(TSQL& sql, QWidget* parent = nullptr);
    ~TFormArrivals() override;

    // Shows the picker; true (with its day and supplier) when it closed with OK.
    using PickDelivery = std::function<bool(QDate* date, QString* supplier)>;
    void setPickDelivery(PickDelivery pick);

    ArrivalJournal& journal() const;

    // An empty date box (also what "Очистить" leaves).
    static void clearDate(QDateEdit* box);
    static bool isEmptyDate(const QDateEdit* box);

    void cxButton1Click(); // new
    void cxButton2Click(); // delete
    void cxButton3Click(); // apply the dates
    void cxButton4Click(); // clear the dates
    void searchChanged();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateStatus();
    void showCount();

    std::unique_ptr<ArrivalJournal> m_journal;
    PickDelivery m_pick;
    BoundGrid* m_grid = nullptr;
    QLineEdit* m_search = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QStatusBar* m_status = nullptr;
    QTimer* m_count = nullptr; // counts a long list once the typing pauses
    QPushButton* m_new = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_clear = nullptr;
};
