#pragma once

#include <QDialog>

class BoundGrid;
class QPushButton;
class QToolButton;
class TSQL;

// The units of measure: a list of every unit (Q_Dimensions2) with add, rename and delete, and
// "ОК" to close. A modal dialog, created once at start-up.
class TFormEdIzm : public QDialog {
    Q_OBJECT
public:
    explicit TFormEdIzm(TSQL& sql, QWidget* parent = nullptr);
    ~TFormEdIzm() override;

    void dxBarButton1Click(); // add
    void dxBarButton2Click(); // rename
    void dxBarButton3Click(); // delete

private:
    TSQL& m_sql;
    BoundGrid* m_grid = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
    QPushButton* m_ok = nullptr;
};
