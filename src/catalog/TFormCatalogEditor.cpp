/*
 * Puts catalog maintenance behind a tree and five buttons that share one dataset, Q_A_P_CTLG. A
 * handler asks for a name or a confirmation through Dialogs, then passes the change to
 * CatalogReference. Rename and removal hand over no id, so their target rests on the dataset's
 * current row. m_chosen adds the fact that the user clicked a node since the window was shown,
 * which new categories and renaming insist on.
 */
#include "catalog/TFormCatalogEditor.h"

#include "data/CatalogReference.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundTree.h"
#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("_NAME");

} // namespace

TFormCatalogEditor::TFormCatalogEditor(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormCatalogEditor"));
    setWindowTitle(QStringLiteral("Редактор каталога"));
    setModal(true);
    setFixedSize(420, 520);

    auto* layout = new QVBoxLayout(this);
    m_tree = new BoundTree(this);
    m_tree->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_tree->setAccessibleName(QStringLiteral("Каталог"));
    m_tree->setDataset(sql.Q_A_P_CTLG, QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), -1,
                       kName, QStringLiteral("Каталог"));
    // Typing into a node is switched off, so a name changes through cxButton3Click and its call to
    // renameCategory.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tree, 1);

    auto* buttons = new QGridLayout;
    m_newSection = namedButton(this, "cxButton1", QStringLiteral("Новый раздел"));
    m_newCategory = namedButton(this, "cxButton2", QStringLiteral("Новый категория"));
    m_rename = namedButton(this, "cxButton3", QStringLiteral("Изменить"));
    m_remove = namedButton(this, "cxButton4", QStringLiteral("Удалить"));
    m_sync = namedButton(this, "cxButton5", QStringLiteral("Синхронизировать"));
    buttons->addWidget(m_newSection, 0, 0);
    buttons->addWidget(m_newCategory, 0, 1);
    buttons->addWidget(m_rename, 1, 0);
    buttons->addWidget(m_remove, 1, 1);
    buttons->addWidget(m_sync, 2, 0, 1, 2);
    layout->addLayout(buttons);

    // A non-empty dataset does not prove that the user picked anything, so the click is recorded
    // separately.
    connect(m_tree, &BoundTree::nodeClicked, this, [this] { m_chosen = true; });
    connectGuarded(m_newSection, &QPushButton::clicked, this, &TFormCatalogEditor::cxButton1Click);
    connectGuarded(m_newCategory, &QPushButton::clicked, this, &TFormCatalogEditor::cxButton2Click);
    connectGuarded(m_rename, &QPushButton::clicked, this, &TFormCatalogEditor::cxButton3Click);
    connectGuarded(m_remove, &QPushButton::clicked, this, &TFormCatalogEditor::cxButton4Click);
    connectGuarded(m_sync, &QPushButton::clicked, this, &TFormCatalogEditor::cxButton5Click);
    // With no handler yet and m_syncEnabled false, this leaves the button disabled from the start.
    updateSyncButton();
}

TFormCatalogEditor::~TFormCatalogEditor() = default;

void TFormCatalogEditor::setSyncHandler(std::function<void()> handler) {
    m_syncHandler = std::move(handler);
    updateSyncButton();
}

void TFormCatalogEditor::setSyncEnabled(bool on) {
    m_syncEnabled = on;
    updateSyncButton();
}

bool TFormCatalogEditor::nodeChosen() const {
    return m_chosen;
}

// Both setters end here, so they may be called in either order: a handler installed while the
// exchange is off leaves the button disabled until setSyncEnabled(true).
void TFormCatalogEditor::updateSyncButton() {
    m_sync->setEnabled(m_syncEnabled && bool(m_syncHandler));
}

// The same dialog object is shown again and again, so a click made in an earlier showing must not
// count as a choice in this one.
void TFormCatalogEditor::showEvent(QShowEvent* event) {
    m_chosen = false;
    QDialog::showEvent(event);
}

// Accepting, rejecting and closing the window all end in done(). The base call comes first, so the
// dialog is already hidden when the refresh runs.
void TFormCatalogEditor::done(int result) {
    QDialog::done(result);
    guard(this, [this] { m_sql.RefreshFull(); });
}

// A section needs no chosen node, hence no check here. If addSection throws, the success message
// is skipped.
void TFormCatalogEditor::cxButton1Click() {
    const QString name = Dialogs::instance().inputText(this, QStringLiteral("Создание раздела"),
                                                       QStringLiteral("Наименование:"), QString());
    CatalogReference::addSection(m_sql, name);
    m_tree->syncToDataset();
    Dialogs::instance().info(this, QStringLiteral("Раздел успешно добавлен!"));
}

void TFormCatalogEditor::cxButton2Click() {
    Dataset* ds = m_sql.Q_A_P_CTLG;
    if (!m_chosen || !ds->isActive() || ds->isEmpty()) {
        Dialogs::instance().error(this, QStringLiteral("Не выбран раздел!!!"));
        return;
    }
    // The parent's id is read before the name box opens, so the new category belongs to the node
    // that was current when the button was pressed.
    const int parent = ds->fieldValue(QStringLiteral("_ID")).toInt();
    const QString name = Dialogs::instance().inputText(this, QStringLiteral("Создание категории"),
                                                       QStringLiteral("Наименование:"), QString());
    CatalogReference::addCategory(m_sql, name, parent);
    m_tree->syncToDataset();
    Dialogs::instance().info(this, QStringLiteral("Категория успешно добавлена!"));
}

void TFormCatalogEditor::cxButton3Click() {
    Dataset* ds = m_sql.Q_A_P_CTLG;
    if (!m_chosen || !ds->isActive() || ds->isEmpty()) {
        Dialogs::instance().info(this, QStringLiteral("Вы не выбрали раздел в каталоге!!!"));
        return;
    }
    bool ok = false;
    const QString name = Dialogs::instance().inputText(
        this, QStringLiteral("Изменение наименования"), QStringLiteral("Новое наименование:"),
        ds->fieldValue(kName).toString(), &ok);
    if (!ok)
        return; // cancelled: the node keeps its name
    CatalogReference::renameCategory(m_sql, name);
    Dialogs::instance().info(this, QStringLiteral("Наименование успешно изменено!"));
    // A finished rename uses up the choice: another rename or a new category needs a fresh click.
    // Cancelling returns earlier and keeps the choice.
    m_chosen = false;
}

void TFormCatalogEditor::cxButton4Click() {
    Dataset* ds = m_sql.Q_A_P_CTLG;
    if (!ds->isActive() || ds->isEmpty())
        return;
    // Comes before the question, so nobody confirms a removal that is then refused. The result is
    // not looked at, so a refusal has to arrive as an exception.
    CatalogReference::checkRemovable(m_sql);
    if (!Dialogs::instance().confirm(
            this, QStringLiteral("Подтвердите удаление - ") + ds->fieldValue(kName).toString(),
            QStringLiteral("Подтверждение удаления")))
        return;
    CatalogReference::removeCategory(m_sql);
}

// The method is public and can be called without the button, so both conditions are tested again.
void TFormCatalogEditor::cxButton5Click() {
    if (m_syncHandler && m_syncEnabled)
        m_syncHandler();
}
