/*
 * Keeps a single delete button on whichever tab is current, beside two fixed buttons in the
 * corner, and passes their clicks on as signals; it removes no tab itself. placeTabButton() does
 * the moving and runs after a change of the current tab and after each insertion or removal. One
 * user action can trigger it several times, so a repeated call with nothing changed leaves the
 * button in place.
 */
#include "widgets/OrderTabs.h"

#include "widgets/Ribbon.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

OrderTabs::OrderTabs(QWidget* parent) : QTabWidget(parent) {
    auto* corner = new QWidget(this);
    auto* h = new QHBoxLayout(corner);
    h->setContentsMargins(2, 0, 2, 0);
    h->setSpacing(1);
    m_new = new QToolButton(corner);
    m_new->setObjectName(QStringLiteral("newOrderButton"));
    m_new->setIcon(Ribbon::icon(QStringLiteral("document-new"), QStyle::SP_FileDialogNewFolder));
    m_new->setToolTip(QStringLiteral("Новый заказ"));
    m_new->setAutoRaise(true);
    m_delete = new QToolButton(corner);
    m_delete->setObjectName(QStringLiteral("deleteOrderButton"));
    m_delete->setIcon(Ribbon::icon(QStringLiteral("edit-delete"), QStyle::SP_DialogDiscardButton));
    m_delete->setToolTip(QStringLiteral("Удалить накладную"));
    m_delete->setAutoRaise(true);
    h->addWidget(m_new);
    h->addWidget(m_delete);
    setCornerWidget(corner, Qt::TopRightCorner);
    connect(m_new, &QToolButton::clicked, this, &OrderTabs::newOrderClicked);
    connect(m_delete, &QToolButton::clicked, this, &OrderTabs::deleteOrderClicked);
    connect(this, &QTabWidget::currentChanged, this, [this] { placeTabButton(); });
}

QToolButton* OrderTabs::newOrderButton() const {
    return m_new;
}
QToolButton* OrderTabs::deleteOrderButton() const {
    return m_delete;
}
QToolButton* OrderTabs::tabDeleteButton() const {
    return m_tabDelete;
}

void OrderTabs::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    placeTabButton();
}

void OrderTabs::tabRemoved(int index) {
    QTabWidget::tabRemoved(index);
    placeTabButton();
}

void OrderTabs::placeTabButton() {
    QTabBar* bar = tabBar();
    const int cur = currentIndex();
    // The tab bar deletes (later) the buttons of a tab it removes, and detaches them first: a
    // button of ours that no tab holds any more may be doomed, so it is let go and replaced.
    if (m_tabDelete) {
        bool placed = false;
        for (int i = 0; i < bar->count() && !placed; ++i)
            placed = bar->tabButton(i, QTabBar::RightSide) == m_tabDelete;
        if (!placed) {
            // Deleted later, not at once: the tab may be going away in answer to a click on this
            // very button, which is then still emitting its signal.
            m_tabDelete->deleteLater();
            m_tabDelete = nullptr;
        }
    }
    // The old tab lets go before the new one takes the button, or two tabs would hold the same
    // widget. When the current tab goes from 0 to 2, tab 0 is cleared here and tab 2 gets the
    // button below.
    for (int i = 0; i < bar->count(); ++i)
        if (i != cur && m_tabDelete && bar->tabButton(i, QTabBar::RightSide) == m_tabDelete)
            bar->setTabButton(i, QTabBar::RightSide, nullptr);
    // Without a current tab the loop above has taken the button off any tab that held it, so it is
    // only hidden.
    if (cur < 0) {
        if (m_tabDelete)
            m_tabDelete->hide();
        return;
    }
    // Reached for the first tab and again whenever the button was let go above, so everything the
    // button needs, its connection included, is set here and not in the constructor.
    if (!m_tabDelete) {
        m_tabDelete = new QToolButton(bar);
        m_tabDelete->setObjectName(QStringLiteral("tabDeleteButton"));
        m_tabDelete->setIcon(
            Ribbon::icon(QStringLiteral("window-close"), QStyle::SP_TitleBarCloseButton));
        m_tabDelete->setToolTip(QStringLiteral("Удалить накладную"));
        m_tabDelete->setAccessibleName(m_tabDelete->toolTip());
        m_tabDelete->setAutoRaise(true);
        m_tabDelete->setIconSize(QSize(12, 12));
        m_tabDelete->setFixedSize(16, 16);
        connect(m_tabDelete, &QToolButton::clicked, this, &OrderTabs::deleteOrderClicked);
    }
    if (bar->tabButton(cur, QTabBar::RightSide) != m_tabDelete)
        bar->setTabButton(cur, QTabBar::RightSide, m_tabDelete);
    // Taking the button off its former tab hid it, so it has to be shown again.
    m_tabDelete->show();
}
