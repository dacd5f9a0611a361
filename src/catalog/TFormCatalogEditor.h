#pragma once

#include <QDialog>
#include <functional>

class BoundTree;
class QPushButton;
class TSQL;

// The catalog editor: the tree of active categories (Q_A_P_CTLG) with new section, new
// category under the chosen node, rename and remove, and the start of the catalog's
// synchronisation with the server (a hook installed by whoever owns that window). A modal
// dialog created once at start-up; closing it refreshes the data module.
class TFormCatalogEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFormCatalogEditor(TSQL& sql, QWidget* parent = nullptr);
    ~TFormCatalogEditor() override;

    // "Синхронизировать" runs this; the button is usable only while it is set and the API
    // exchange is on (setSyncEnabled).
    void setSyncHandler(std::function<void()> handler);
    void setSyncEnabled(bool on);
    // Whether a node was clicked since the window was last shown.
    bool nodeChosen() const;

    void cxButton1Click(); // new section
    void cxButton2Click(); // new category
    void cxButton3Click(); // rename
    void cxButton4Click(); // remove
    void cxButton5Click(); // synchronise

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateSyncButton();

    TSQL& m_sql;
    BoundTree* m_tree = nullptr;
    QPushButton* m_newSection = nullptr;
    QPushButton* m_newCategory = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_sync = nullptr;
    std::function<void()> m_syncHandler;
    bool m_syncEnabled = false;
    bool m_chosen = false;
};
