#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTabWidget;

// The materials calculator: nine tabs, each estimating an amount of one material from an area
// and, on most tabs, a layer thickness. Every result is worked out again from its tab's boxes
// whenever one of them changes; nothing is stored. A modeless window created at start-up.
class TFormCalculator : public QWidget {
    Q_OBJECT
public:
    enum Tab {
        Pgp,
        FoamBlocks,
        Plaster,
        ExpandedClay,
        Paint,
        SelfLevelling,
        TileAdhesive,
        Screed,
        Putty,
        TabCount
    };

    explicit TFormCalculator(QWidget* parent = nullptr);
    ~TFormCalculator() override;

    // The input boxes of a tab in their order on it ("Краска": layers, area, density).
    QList<QLineEdit*> inputs(Tab tab) const;
    // The result labels of a tab, top to bottom.
    QList<QLabel*> results(Tab tab) const;

    // A number as the results show it: the locale's general format, up to 15 digits.
    static QString format(double value);

private:
    struct Page {
        QList<QLineEdit*> inputs;
        QList<QLabel*> results;
    };
    void recompute(Tab tab);

    QTabWidget* m_tabs = nullptr;
    Page m_pages[TabCount];
};
