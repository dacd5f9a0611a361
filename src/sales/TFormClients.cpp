/*
 * Shows the clients of one dataset in a grid and turns button clicks, double clicks and typed text
 * into calls on Clients or on callbacks. The handlers leave the grid alone: they take the client
 * from the current row of Q_Clients, ask through a dialog and pass the answer on. The two
 * callbacks are installed after construction, and until then adding, editing and showing purchases
 * do nothing. The text of the search is kept outside the edit box, which copies it when the window
 * is shown.
 */
#include "sales/TFormClients.h"

#include "data/TSQL.h"
#include "sales/ClientGrids.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const GridColumns kClientColumns = {
    col("_USER").caption("Клиент").width(220),     money("_BALANCE").caption("Баланс").width(110),
    phone("_PHONE").caption("Телефон").width(130), col("_ADDRESS").caption("Адрес").width(260),
    col("_EMAIL").caption("Почта").width(160),
};

} // namespace

// Only a reference to the TSQL is kept, so it must outlive this window.
TFormClients::TFormClients(TSQL& sql, QWidget* parent) : QWidget(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormClients"));
    setWindowTitle(QStringLiteral("Клиенты"));
    setAccessibleName(windowTitle());
    setWindowFlag(Qt::Window);
    resize(900, 560);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(4);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    m_search->setAccessibleName(QStringLiteral("Поиск клиента"));
    m_search->setPlaceholderText(QStringLiteral("Поиск клиента..."));
    lay->addWidget(m_search);

    m_grid = client_grids::listGrid(this, QStringLiteral("cxGrid1"), QStringLiteral("Клиенты"),
                                    QStringLiteral("Клиенты отсутствуют..."));
    m_grid->setColumns(kClientColumns);
    m_grid->setIndicator(true);
    // One text line per row, tall enough for the bold selection: measuring every cell's text at
    // each re-run of the list would double the cost of a keystroke in the search.
    m_grid->view()->verticalHeader()->setMinimumSectionSize(1);
    // The 8 pixels are room around the text: a bold font 17 pixels high gives rows of 25.
    m_grid->view()->verticalHeader()->setDefaultSectionSize(
        QFontMetrics(client_grids::boldFont()).height() + 8);
    // Medium grey grid lines, through the palette: a style sheet would slow every repaint.
    QPalette lines = m_grid->view()->palette();
    lines.setColor(QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
    m_grid->view()->setPalette(lines);
    m_grid->setDataset(sql.Q_Clients);
    lay->addWidget(m_grid, 1);

    auto* bar = new QHBoxLayout;
    m_add = client_grids::button(this, QStringLiteral("cxButton1"), QStringLiteral("Добавить"));
    // The object names do not follow the order on screen: cxButton3 stands in the middle and
    // edits, cxButton2 stands last and deletes. The handlers carry the same numbers.
    m_edit = client_grids::button(this, QStringLiteral("cxButton3"), QStringLiteral("Изменить"));
    m_delete = client_grids::button(this, QStringLiteral("cxButton2"), QStringLiteral("Удалить"));
    bar->addWidget(m_add);
    bar->addWidget(m_edit);
    bar->addWidget(m_delete);
    bar->addStretch(1);
    lay->addLayout(bar);

    // The signals are connected last, so none of these handlers can run before the widgets and the
    // dataset are in place.
    connectGuarded(m_add, &QPushButton::clicked, this, &TFormClients::cxButton1Click);
    connectGuarded(m_edit, &QPushButton::clicked, this, &TFormClients::cxButton3Click);
    connectGuarded(m_delete, &QPushButton::clicked, this, &TFormClients::cxButton2Click);
    connectGuarded(m_grid, &BoundGrid::rowActivated, this, &TFormClients::cxGrid1DblClick);
    connectGuarded(m_search, &QLineEdit::textChanged, this, &TFormClients::searchChanged);
}

TFormClients::~TFormClients() = default;

void TFormClients::showList() {
    client_grids::showList(this, m_sql.Q_Clients);
}

void TFormClients::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The box says what is listed, whatever searched the list while the window was hidden.
    const QSignalBlocker block(m_search);
    // Without the blocker, a text that differs from the box would emit textChanged and run a
    // search for what is listed already.
    m_search->setText(Clients::searchText(m_sql));
}

void TFormClients::searchChanged(const QString& text) {
    // Runs for each change of the text, with no delay, so the cost of a search is felt at every
    // keystroke.
    Clients::search(m_sql, text);
}

void TFormClients::cxButton1Click() {
    Clients::Fields f;
    // The callback is tested first because calling an empty std::function throws. Cancel also ends
    // here, before anything is added.
    if (!m_clientDialog || !m_clientDialog(QStringLiteral("Добавить клиента"), &f))
        return;
    Clients::add(m_sql, m_sql.Q_Clients, f);
}

void TFormClients::cxButton3Click() {
    if (m_sql.Q_Clients->currentRow() < 0)
        return;
    // The dialog works on this copy, so Cancel leaves the row as it was. On OK, editCurrent gets
    // no id and relies on the same row still being current, which holds as long as the dialog is
    // modal.
    Clients::Fields f = Clients::currentFields(m_sql);
    if (!m_clientDialog || !m_clientDialog(QStringLiteral("Редактировать клиента"), &f))
        return;
    Clients::editCurrent(m_sql, f);
}

void TFormClients::cxButton2Click() {
    Dataset* clients = m_sql.Q_Clients;
    if (clients->currentRow() < 0)
        return;
    // The id and the name are read before the question, so the client removed is the one named in
    // it even if the current row moves while the question is open.
    const int id = clients->fieldValue(QStringLiteral("_ID")).toInt();
    const QString user = clients->fieldValue(QStringLiteral("_USER")).toString();
    if (!Dialogs::instance().confirm(this, Clients::deleteQuestion(user)))
        return;
    Clients::remove(m_sql, id);
}

void TFormClients::cxGrid1DblClick() {
    // The callback takes no argument: it has to find the client by the current row, so without a
    // row it is not called.
    if (m_sql.Q_Clients->currentRow() < 0 || !m_showPurchases)
        return;
    m_showPurchases();
}
