#pragma once

#include <QDialog>
#include <QList>

class QPushButton;
class QTableWidget;
class TSQL;

// The section picker of the price and stock lists ("Экспорт"): the active sections of the
// catalog with tick boxes, one column "Раздел", nothing editable but the ticks, and "OK".
// Created once at start-up and reused; shown modally.
class TFormSelectMatExport : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectMatExport(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSelectMatExport() override;

    // Fills the list afresh, nothing ticked (the showing does it; callers that run the dialog
    // through the dialogs service call it first).
    void FormShow();
    // The ids of the ticked rows, in list order.
    QList<int> checkedIds() const;
    // Ticks or clears the row of this section; false when it is not listed.
    bool setChecked(int sectionId, bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSQL& m_sql;
    QTableWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_filled = false;
};
