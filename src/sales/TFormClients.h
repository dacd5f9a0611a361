#pragma once

#include "data/Clients.h"

#include <QWidget>
#include <functional>

class BoundGrid;
class QLineEdit;
class QPushButton;
class TSQL;

// The clients window ("Клиенты"), modeless: the client list Q_Clients with a name search of its
// own (the checkout searches a list of its own), "Добавить", "Изменить" and "Удалить"; a double
// click shows the client's purchases.
class TFormClients : public QWidget {
    Q_OBJECT
public:
    explicit TFormClients(TSQL& sql, QWidget* parent = nullptr);
    ~TFormClients() override;

    // The client dialog, shown modally with this caption and these fields; true on OK, and the
    // fields then hold what was typed.
    using ClientDialog = std::function<bool(const QString& caption, Clients::Fields* fields)>;
    void setClientDialog(ClientDialog f) { m_clientDialog = std::move(f); }
    // The purchases of the current client (shown modally).
    void setShowPurchases(std::function<void()> f) { m_showPurchases = std::move(f); }

    // Ribbon "Просмотр": re-runs the list, then shows the window, or maximises it when it is
    // showing already.
    void showList();

    // --- handlers ---
    void cxButton1Click(); // "Добавить"
    void cxButton3Click(); // "Изменить"
    void cxButton2Click(); // "Удалить"
    void cxGrid1DblClick();
    void searchChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSQL& m_sql;
    ClientDialog m_clientDialog;
    std::function<void()> m_showPurchases;
    QLineEdit* m_search = nullptr;
    BoundGrid* m_grid = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
};
