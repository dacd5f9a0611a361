/*
 * Lets the user enter a new product and hands it to Materials::addProduct. The constructor builds
 * the form, each show event empties it again through FormShow, and saveClick checks the input and
 * stores it. Between those, the photo is held in memory as bytes and a name, and m_categoryChosen
 * records whether a category was clicked since the tree was last reloaded. The units window and
 * the catalog editor are reached through handlers set from outside; after either returns, the list
 * it may have changed is read again.
 */
#include "catalog/TFormAddProduct.h"

#include "base/Numbers.h"
#include "data/Materials.h"
#include "data/Photos.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundTree.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/PhotoView.h"
#include "widgets/TextLimits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sets no validator, so any text can be typed; readMoney judges it when the user saves. The stock
// quantity uses the same kind of field.
QLineEdit* moneyEdit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

// An empty money editor counts as 0; anything else must read as a number.
bool readMoney(QLineEdit* edit, const QString& label, double* out, QWidget* parent) {
    const QString t = edit->text().trimmed();
    if (t.isEmpty()) {
        *out = 0;
        return true;
    }
    const Numbers::Reading r = Numbers::read(t);
    if (!r.ok) {
        // The label goes in front so the user knows which field is meant, for example "Остаток
        // «abc» — не число."
        Dialogs::instance().error(parent, label + QLatin1Char(' ') + r.error);
        edit->setFocus();
        return false;
    }
    *out = r.value;
    return true;
}

} // namespace

// The dialog keeps a reference to sql and binds its tree to one of its datasets, so sql has to
// outlive the dialog.
TFormAddProduct::TFormAddProduct(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormAddProduct"));
    setWindowTitle(QStringLiteral("Добавить материал"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* root = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    int r = 0;
    // Puts the label in the current row r, captured by reference. The row advances only with the
    // r++ where the input is added, so the label has to be created before its input.
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        form->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    // Each input is announced by its label.
    const auto named = [](QWidget* w, QLabel* l) {
        l->setBuddy(w);
        w->setAccessibleName(l->text());
    };

    QLabel* l = label(QStringLiteral("Цена опт(В):"));
    m_priceOptV = moneyEdit(this, QStringLiteral("cxCurrencyEdit1"));
    named(m_priceOptV, l);
    form->addWidget(m_priceOptV, r++, 1);
    l = label(QStringLiteral("Цена розн:"));
    m_priceRozn = moneyEdit(this, QStringLiteral("cxCurrencyEdit2"));
    named(m_priceRozn, l);
    form->addWidget(m_priceRozn, r++, 1);

    l = label(QStringLiteral("Единица измерения:"));
    auto* unitRow = new QHBoxLayout;
    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("cxComboBox1"));
    m_unit->setEditable(false);
    named(m_unit, l);
    unitRow->addWidget(m_unit, 1);
    m_unitButton = new QToolButton(this);
    m_unitButton->setObjectName(QStringLiteral("cxButton3"));
    m_unitButton->setText(QStringLiteral("..."));
    m_unitButton->setToolTip(QStringLiteral("Редактировать таблицу \"Единицы измерения\""));
    m_unitButton->setAccessibleName(m_unitButton->toolTip());
    // Stays disabled until setUnitsHandler supplies something to open.
    m_unitButton->setEnabled(false);
    unitRow->addWidget(m_unitButton);
    form->addLayout(unitRow, r++, 1);

    l = label(QStringLiteral("Остаток"));
    m_stock = moneyEdit(this, QStringLiteral("cxCurrencyEdit3"));
    named(m_stock, l);
    form->addWidget(m_stock, r++, 1);

    l = label(QStringLiteral("Наименование"));
    m_name = new QPlainTextEdit(this);
    m_name->setObjectName(QStringLiteral("cxMemo2"));
    m_name->setFixedSize(363, 49);
    TextLimits::apply(m_name, QStringLiteral("_MATERIALS"), QStringLiteral("_NAME"));
    named(m_name, l);
    form->addWidget(m_name, r++, 1);

    l = label(QStringLiteral("Штрихкод:"));
    m_barcode = new QLineEdit(this);
    m_barcode->setObjectName(QStringLiteral("cxTextEditBarcode"));
    m_barcode->setPlaceholderText(QStringLiteral("EAN-13, EAN-8, UPC-A или свой код"));
    TextLimits::apply(m_barcode, QStringLiteral("_MATERIALS"), QStringLiteral("_BARCODE"));
    // A scanner ends its code with Enter: that moves on instead of saving the dialog.
    m_barcode->installEventFilter(this);
    named(m_barcode, l);
    form->addWidget(m_barcode, r++, 1);

    l = label(QStringLiteral("Поставщик:"));
    m_supplier = new QComboBox(this);
    m_supplier->setObjectName(QStringLiteral("cxComboBox2"));
    m_supplier->setEditable(true);
    named(m_supplier, l);
    // In an editable combo box the inner line edit takes the typing, so it needs the name as well.
    // It exists only after setEditable(true).
    m_supplier->lineEdit()->setAccessibleName(l->text());
    // Enter in the field would otherwise add the typed text to the list, which is meant to hold
    // the journal's suppliers.
    m_supplier->setInsertPolicy(QComboBox::NoInsert);
    TextLimits::apply(m_supplier, QStringLiteral("_ARRIVAL_MATERIALS"),
                      QStringLiteral("_SUPPLIER"));
    form->addWidget(m_supplier, r++, 1);

    l = label(QStringLiteral("Раздел:"));
    m_category = new BoundTree(this);
    m_category->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_category->setDataset(sql.Q_A_P_CTLG, QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), -1,
                           QStringLiteral("_NAME"), QStringLiteral("Каталог"));
    // A click here picks a category; it must not start editing its name in place.
    m_category->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_category->setMinimumHeight(180);
    named(m_category, l);
    form->addWidget(m_category, r++, 1);

    l = label(QStringLiteral("Фотографии:"));
    auto* photoRow = new QHBoxLayout;
    m_photo = new PhotoView(this);
    m_photo->setObjectName(QStringLiteral("cxImage1"));
    m_photo->setFixedSize(160, 120);
    m_photo->setFramed(true);
    m_photo->setAccessibleName(l->text());
    photoRow->addWidget(m_photo);
    auto* photoButtons = new QVBoxLayout;
    m_addPhoto = new QPushButton(QStringLiteral("Добавить"), this);
    m_addPhoto->setAccessibleName(m_addPhoto->text());
    m_addPhoto->setObjectName(QStringLiteral("cxButton4"));
    m_addPhoto->setToolTip(QStringLiteral("Добавить наименование"));
    m_clearPhoto = new QPushButton(QStringLiteral("Очистить"), this);
    m_clearPhoto->setAccessibleName(m_clearPhoto->text());
    m_clearPhoto->setObjectName(QStringLiteral("cxButton5"));
    m_clearPhoto->setToolTip(QStringLiteral("Удалить наименование"));
    photoButtons->addWidget(m_addPhoto);
    photoButtons->addWidget(m_clearPhoto);
    photoButtons->addStretch(1);
    photoRow->addLayout(photoButtons);
    photoRow->addStretch(1);
    form->addLayout(photoRow, r++, 1);

    l = label(QStringLiteral("Описание:"));
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("cxMemo1"));
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_description->setFixedHeight(80);
    named(m_description, l);
    form->addWidget(m_description, r++, 1);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout;
    m_editor = new QPushButton(QStringLiteral("Редактор"), this);
    m_editor->setAccessibleName(m_editor->text());
    m_editor->setObjectName(QStringLiteral("cxButton2"));
    m_editor->setAutoDefault(false);
    m_editor->setEnabled(false);
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setAccessibleName(m_save->text());
    m_save->setObjectName(QStringLiteral("cxButton1"));
    // Without this, Enter in a line edit could press the button and save a half-filled form.
    m_save->setAutoDefault(false);
    buttons->addWidget(m_editor);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    root->addLayout(buttons);

    // This click is what makes a category count as chosen; saveClick refuses without it.
    connectGuarded(m_category, &BoundTree::nodeClicked, this, &TFormAddProduct::categoryClick);
    connectGuarded(m_addPhoto, &QPushButton::clicked, this, &TFormAddProduct::addPhotoClick);
    connectGuarded(m_clearPhoto, &QPushButton::clicked, this, &TFormAddProduct::clearPhotoClick);
    connectGuarded(m_unitButton, &QToolButton::clicked, this, &TFormAddProduct::unitButtonClick);
    connectGuarded(m_editor, &QPushButton::clicked, this, &TFormAddProduct::editorClick);
    connectGuarded(m_save, &QPushButton::clicked, this, &TFormAddProduct::saveClick);
}

TFormAddProduct::~TFormAddProduct() = default;

void TFormAddProduct::setUnitsHandler(std::function<void()> handler) {
    m_unitsHandler = std::move(handler);
    // An empty handler disables the button again, so the button and the handler stay in step.
    m_unitButton->setEnabled(bool(m_unitsHandler));
}

void TFormAddProduct::setCatalogEditorHandler(std::function<void()> handler) {
    m_catalogEditorHandler = std::move(handler);
    m_editor->setEnabled(bool(m_catalogEditorHandler));
}

// The reference is to the member itself: its content changes with the next photo added, cleared or
// reset by a show.
const QByteArray& TFormAddProduct::photoBytes() const {
    return m_photoBytes;
}

void TFormAddProduct::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    guard(this, [this] { FormShow(); });
}

void TFormAddProduct::FormShow() {
    // The tree may have a current row without any click, so the flag, not the row, says whether
    // the user made a choice.
    m_categoryChosen = false;
    m_description->clear();
    // Reuses the button's handler so that bytes, name and preview are emptied together.
    clearPhotoClick();
    m_priceOptV->clear();
    m_priceRozn->clear();
    m_name->clear();
    m_barcode->clear();
    m_stock->clear();
    m_sql.QueryCloseOpen(m_sql.Q_A_P_CTLG);
    fillUnits();
    // The supplier typed last time stays; the list is the journal's suppliers, each once.
    const QString typed = m_supplier->currentText();
    m_supplier->clear();
    m_supplier->addItems(Materials::suppliers(m_sql));
    // Adding items to an empty combo box selects the first one and shows its text. This puts the
    // typed supplier back, or an empty field if nothing was typed.
    m_supplier->setEditText(typed);
}

void TFormAddProduct::fillUnits() {
    m_unit->clear();
    Dataset* dims = m_sql.Q_A_P_Dim;
    if (!dims->isActive())
        dims->open();
    // All rows are requested before rowCount() sets the end of the loop.
    dims->fetchAll();
    const int id = dims->fieldIndex(QStringLiteral("_ID"));
    const int text = dims->fieldIndex(QStringLiteral("_DIMENSION"));
    for (int row = 0; row < dims->rowCount(); ++row)
        m_unit->addItem(dims->value(row, text).toString(), dims->value(row, id));
    // A combo box that is not editable selects the first item added to it. Index -1 undoes that,
    // so saveClick can tell that no unit was chosen and no product gets the first unit by
    // accident.
    m_unit->setCurrentIndex(-1);
}

void TFormAddProduct::categoryClick() {
    m_categoryChosen = true;
}

void TFormAddProduct::addPhotoClick() {
    const QString path = Dialogs::instance().openFileName(
        this, QStringLiteral("Добавить"),
        QStringLiteral("JPEG Image File (*.jpg,*.jpeg)|*.jpg;*.jpeg"));
    if (path.isEmpty())
        return;
    // Checked before any member changes, so a refused file leaves the previous photo and its
    // preview in place.
    const Photos::Accepted photo = Photos::acceptFile(path);
    if (!photo.ok) {
        Dialogs::instance().error(this, photo.error);
        return;
    }
    // One photo is held at a time: a second one replaces the first. Bytes and name are set
    // together because saveClick passes them on as a pair.
    m_photoBytes = photo.bytes;
    m_photoName = photo.name;
    m_photo->setPictureData(m_photoBytes);
}

void TFormAddProduct::clearPhotoClick() {
    m_photoBytes.clear();
    m_photoName.clear();
    m_photo->setPicture(QPixmap());
}

void TFormAddProduct::unitButtonClick() {
    if (!m_unitsHandler)
        return;
    // The unit's id is kept, not its index, because refilling can move the entries. If id 7 was at
    // index 2 and a new unit lands before it, findData(7) returns 3; if that unit was deleted, it
    // returns -1 and nothing is selected.
    const QVariant chosen = m_unit->currentData();
    m_unitsHandler();
    // A unit added or renamed in the units window is offered at once.
    m_sql.Q_A_P_Dim->refresh();
    // Has to follow the refresh, since it fills the list from the rows the dataset holds at that
    // moment.
    fillUnits();
    m_unit->setCurrentIndex(chosen.isValid() ? m_unit->findData(chosen) : -1);
}

void TFormAddProduct::editorClick() {
    if (!m_catalogEditorHandler)
        return;
    m_catalogEditorHandler();
    m_sql.QueryCloseOpen(m_sql.Q_A_P_CTLG);
    // After the reload the current row need not be the one the user clicked, so a new click is
    // required before saving.
    m_categoryChosen = false;
}

bool TFormAddProduct::eventFilter(QObject* watched, QEvent* event) {
    // Covers both the main Enter key and the one on the numeric keypad; other keys go on to the
    // field unchanged.
    if (watched == m_barcode && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            // Returning true ends the event here, so the dialog does not also treat this Enter as
            // a press of its default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Checks run in the order unit, category, numbers, barcode. The first refusal shows its message
// and returns with the dialog open and the input intact; nothing is handed over for storing until
// all have passed.
void TFormAddProduct::saveClick() {
    if (m_unit->currentIndex() < 0) {
        Dialogs::instance().error(this, QStringLiteral("Не выбрана единица для нового товара!"));
        return;
    }
    const QVariant category = m_category->currentKey();
    // Both parts are needed: the flag proves a click, and the key test refuses a current row that
    // carries no usable category id.
    if (!m_categoryChosen || !category.isValid() || category.isNull()) {
        Dialogs::instance().error(this, QStringLiteral("Не выбрана категория для нового товара!"));
        return;
    }
    Materials::NewProduct p;
    // The || stops at the first field that fails, so the user gets one message at a time and the
    // focus stays on that field.
    if (!readMoney(m_priceOptV, QStringLiteral("Цена опт(В):"), &p.priceOptV, this) ||
        !readMoney(m_priceRozn, QStringLiteral("Цена розн:"), &p.priceRozn, this) ||
        !readMoney(m_stock, QStringLiteral("Остаток"), &p.count, this))
        return;
    p.category = category.toInt();
    p.unit = m_unit->currentData().toInt();
    p.name = m_name->toPlainText();
    p.barcode = m_barcode->text().trimmed();
    // The result is the text of the refusal; an empty text means the barcode is accepted. It is
    // tested in its trimmed form, the same one that is stored.
    const QString barcodeRefusal = Materials::barcodeProblem(m_sql, 0, p.barcode);
    if (!barcodeRefusal.isEmpty()) {
        Dialogs::instance().error(this, barcodeRefusal);
        m_barcode->setFocus();
        return;
    }
    p.description = m_description->toPlainText();
    // Takes the text as typed, so a supplier that is not in the list yet can be entered.
    p.supplier = m_supplier->currentText();
    // A photo is optional: without one, both the bytes and the name are empty.
    p.image = m_photoBytes;
    p.imageName = m_photoName;
    // If this throws, the success message and accept() are skipped, so the dialog is not closed as
    // if the product had been added.
    Materials::addProduct(m_sql, p);
    Dialogs::instance().info(this, QStringLiteral("Товар успешно добавлен!"));
    accept();
}
