#pragma once

#include <QPointer>
#include <QTabWidget>

class QToolButton;

// The page control of the order area: one tab per open order, with a new-order button and a
// delete-order button in the tab row (corner of the tab bar) and a delete button on the active
// tab itself.
class OrderTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit OrderTabs(QWidget* parent = nullptr);

    QToolButton* newOrderButton() const;
    QToolButton* deleteOrderButton() const;
    // The delete button drawn on the active tab (nullptr while there are no tabs).

signals:
    void newOrderClicked();
    void deleteOrderClicked();

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void placeTabButton();

    QToolButton* m_new = nullptr;
    QToolButton* m_delete = nullptr;
    QPointer<QToolButton> m_tabDelete;
};
