#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QToolButton;

// A small ribbon: tabs holding groups of large and small tool buttons and check boxes, with
// the light blue look of the 2010 office programs. Icons come from the system theme.
class Ribbon : public QWidget {
    Q_OBJECT
public:
    class Group;
    explicit Ribbon(QWidget* parent = nullptr);
    ~Ribbon() override;

    // Adds a tab; returns its index.
    int addTab(const QString& caption);
    Group* addGroup(int tab, const QString& caption = QString());
    void setCurrentTab(int tab);
    int currentTab() const;

    // The key letters (Alt or F10) are on show; the letters shown, in the order of their
    // tabs or buttons.
    bool keyTipsShown() const;
    QStringList keyTips() const;

    // Theme icon with a standard-pixmap fallback.
    static QIcon icon(const QString& themeName, int standardPixmap);

    class Group : public QWidget {
    public:
        explicit Group(const QString& caption, QWidget* parent = nullptr);
        ~Group() override;
        QString caption() const;
        QToolButton* addLargeButton(const QString& objectName, const QString& caption,
                                    const QIcon& icon);
        QToolButton* addSmallButton(const QString& objectName, const QString& caption,
                                    const QIcon& icon);
        QCheckBox* addCheckBox(const QString& objectName, const QString& caption);

    private:
        struct Private;
        Private* d;
    };

private:
    struct Private;
    Private* d;
};
