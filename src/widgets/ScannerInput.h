#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QKeyEvent;
class QLineEdit;

// A search box that also serves the counter's barcode scanner. A scanner is a keyboard that
// types a code as a burst of characters (a few milliseconds apart, by the key events' own time
// stamps) and then Enter. When Enter comes, a code that names a material exactly (its barcode or
// its article, whether scanned or typed) adds that material to what the window is filling, and
// the box is emptied for the next scan; a burst naming nothing is reported as an unknown code
// and emptied as well. Any other Enter is left to the window (the quantity box for the list's
// row).
//
// The helper watches the box's key presses itself (an event filter on the box). A window whose
// own filter sees Enter before the box does (an application-wide one) calls offerEnter() there.
class ScannerInput : public QObject {
public:
    struct Actions {
        std::function<int(const QString& code)> find;     // the material a code names; 0: none
        std::function<bool()> addsAtOnce;                 // the scanner setting (unset: true)
        std::function<void(int material)> addOne;         // adds quantity 1 (to its line)
        std::function<void(int material)> askQuantity;    // the quantity box, then adds
        std::function<void(const QString& code)> unknown; // a scanned code that names nothing
    };

    ScannerInput(QLineEdit* box, Actions actions);

    // Offers an Enter pressed in the box; true when it was taken (the box is then empty). Runs
    // the actions inside guard(): a failure is shown and the Enter counts as taken.
    bool offerEnter(const QKeyEvent* key);

    // The characters of a burst come at most this far apart, Enter included.
    static constexpr unsigned long MaxGapMs = 30;
    // Shorter bursts are fast typing, not a scan.
    static constexpr int MinBurst = 5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takeEnter(const QKeyEvent* key);
    void resetBurst();

    QLineEdit* m_box;
    Actions m_actions;
    QString m_burst;          // the characters of the burst under way
    unsigned long m_last = 0; // time stamp of its last character
};
