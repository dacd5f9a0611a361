#pragma once

#include <QByteArray>
#include <QDialog>
#include <functional>

class BoundTree;
class PhotoView;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TSQL;

// The new-product dialog: one material with its category, name, unit, prices, opening stock,
// description and optional photo. It gets the next article, and its opening stock is recorded
// as an arrival from the chosen supplier ("Новый товар"), dated now. Inputs are reset each time
// it is shown, except the supplier. The units window and the catalog editor are reached through
// hooks (their buttons stay disabled until the composition root installs them).
class TFormAddProduct : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddProduct(TSQL& sql, QWidget* parent = nullptr);
    ~TFormAddProduct() override;

    void setUnitsHandler(std::function<void()> handler); // "Единицы измерения"
    void setCatalogEditorHandler(std::function<void()> handler); // "Редактор"

    // The photo that would be stored (after the picture checks); empty when none.
    const QByteArray& photoBytes() const;

    // --- handlers ---
    void FormShow(); // reset
    void categoryClick();
    void addPhotoClick();
    void clearPhotoClick();
    void unitButtonClick();
    void editorClick();
    void saveClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillUnits();

    TSQL& m_sql;
    QLineEdit* m_priceOptV = nullptr;
    QLineEdit* m_priceRozn = nullptr;
    QComboBox* m_unit = nullptr;
    QToolButton* m_unitButton = nullptr;
    QLineEdit* m_stock = nullptr;
    QPlainTextEdit* m_name = nullptr;
    QLineEdit* m_barcode = nullptr;
    QComboBox* m_supplier = nullptr;
    BoundTree* m_category = nullptr;
    PhotoView* m_photo = nullptr;
    QPushButton* m_addPhoto = nullptr;
    QPushButton* m_clearPhoto = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_editor = nullptr;
    QPushButton* m_save = nullptr;
    std::function<void()> m_unitsHandler;
    std::function<void()> m_catalogEditorHandler;
    bool m_categoryChosen = false;
    QByteArray m_photoBytes;
    QString m_photoName;
};
