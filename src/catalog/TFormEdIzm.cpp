/*
 * Lets the user maintain the units of measure in a grid bound to Q_Dimensions2. The toolbar
 * handlers collect a name or a confirmation through Dialogs and leave the writing to
 * CatalogReference. Rename and delete pass no id, so the dataset's current row decides which unit
 * they touch, and both return silently when the list is closed or empty.
 */
#include "catalog/TFormEdIzm.h"

#include "data/CatalogReference.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDimension = QStringLiteral("_DIMENSION");

// The buttons carry no text, so the hint serves both as tooltip and as the name a screen reader
// announces. The icon comes from the desktop theme, and the style's standard icon stands in where
// the theme lacks it.
QToolButton* iconButton(QWidget* parent, const char* name, const QString& hint, const char* theme,
                        QStyle::StandardPixmap fallback) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(QIcon::fromTheme(QLatin1String(theme), parent->style()->standardIcon(fallback)));
    b->setAutoRaise(true);
    return b;
}

} // namespace

TFormEdIzm::TFormEdIzm(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormEdIzm"));
    setWindowTitle(QStringLiteral("Единицы измерения"));
    setModal(true);
    setFixedSize(320, 380);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_add = iconButton(this, "dxBarButton1", QStringLiteral("Добавить Единицу измерения"),
                       "list-add", QStyle::SP_FileDialogNewFolder);
    m_edit = iconButton(this, "dxBarButton2", QStringLiteral("Редактировать Единицу измерения"),
                        "document-edit", QStyle::SP_FileDialogDetailedView);
    m_delete = iconButton(this, "dxBarButton3", QStringLiteral("Удалить Единицу измерения"),
                          "list-remove", QStyle::SP_TrashIcon);
    bar->addWidget(m_add);
    bar->addWidget(m_edit);
    bar->addWidget(m_delete);
    bar->addStretch();
    layout->addLayout(bar);

    m_grid = new BoundGrid(this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->view()->setAccessibleName(QStringLiteral("Единицы измерения"));
    m_grid->setColumns({col(kDimension).caption("Единица измерения").width(250)});
    m_grid->setEmptyText(QStringLiteral("Нет информации..."));
    m_grid->setFitColumns(true);
    // The grid shares this dataset with the handlers, which read the unit's present name from its
    // current row.
    m_grid->setDataset(sql.Q_Dimensions2);
    layout->addWidget(m_grid, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    m_ok = new QPushButton(QStringLiteral("ОК"), this);
    m_ok->setObjectName(QStringLiteral("cxButton1"));
    m_ok->setAccessibleName(m_ok->text());
    bottom->addWidget(m_ok);
    layout->addLayout(bottom);

    connectGuarded(m_add, &QToolButton::clicked, this, &TFormEdIzm::dxBarButton1Click);
    connectGuarded(m_edit, &QToolButton::clicked, this, &TFormEdIzm::dxBarButton2Click);
    connectGuarded(m_delete, &QToolButton::clicked, this, &TFormEdIzm::dxBarButton3Click);
    // Accepting just closes the dialog. Each change was handed to CatalogReference when it was
    // made, so leaving by the window's own close button undoes nothing.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

TFormEdIzm::~TFormEdIzm() = default;

// Adding needs no current row, so unlike the other two handlers it also works on an empty list.
void TFormEdIzm::dxBarButton1Click() {
    const QString name = Dialogs::instance().inputText(
        this, QStringLiteral("Новая ед.изм."), QStringLiteral("Введите наименование"), QString());
    CatalogReference::addUnit(m_sql, name);
}

void TFormEdIzm::dxBarButton2Click() {
    Dataset* ds = m_sql.Q_Dimensions2;
    if (!ds->isActive() || ds->isEmpty())
        return;
    // The box opens with the present name in it, so the returned text alone cannot tell a
    // cancelled box from an accepted, unchanged name; ok does.
    bool ok = false;
    const QString name = Dialogs::instance().inputText(
        this, QStringLiteral("Редактирование ед.изм."), QStringLiteral("Новое наименование"),
        ds->fieldValue(kDimension).toString(), &ok);
    if (!ok)
        return; // cancelled: the unit keeps its name
    CatalogReference::renameUnit(m_sql, name);
}

void TFormEdIzm::dxBarButton3Click() {
    Dataset* ds = m_sql.Q_Dimensions2;
    if (!ds->isActive() || ds->isEmpty())
        return;
    // The question names the unit from the current row, so the user can see which one is about to
    // go before deleteUnit is called.
    if (!Dialogs::instance().confirm(this, QStringLiteral("Вы действительно хотите удалить - ") +
                                               ds->fieldValue(kDimension).toString() +
                                               QStringLiteral(" ?")))
        return;
    CatalogReference::deleteUnit(m_sql);
}
