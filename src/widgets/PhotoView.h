#pragma once

#include <QPixmap>
#include <QWidget>

// A picture area that shows its picture scaled down proportionally to fit and centred (never
// scaled up beyond its size unless asked), and reports the pointer entering and leaving.
class PhotoView : public QWidget {
    Q_OBJECT
public:
    explicit PhotoView(QWidget* parent = nullptr);
    void setPicture(const QPixmap& p); // null pixmap clears the area
    // An encoded picture (JPEG, PNG...): its size is read at once, the picture is decoded at the
    // size the area shows it in a worker thread and drawn when done (a picture set meanwhile
    // drops it); the full picture is decoded only when picture() is asked for. The same bytes
    // again change nothing.
    void setPictureData(const QByteArray& bytes);
    // A decode for the area is under way.
    bool isDecoding() const;
    // The full picture (decoded on first request after setPictureData).
    const QPixmap& picture() const;
    // Size of the full picture without decoding it (empty when there is none).
    QSize pictureSize() const;
    void setScaleUp(bool on);
    // A framed area on the base colour, visible as a place for the photo even while empty.
    void setFramed(bool on);

signals:
    // The picture decoded for the area is drawn (or the bytes proved unreadable).
    void pictureShown();
    void pointerEntered();
    void pointerLeft();
    void clicked();
    void wheelTurned();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    QRect pictureArea() const;
    QSize shownSize(const QSize& area) const; // the picture's size as drawn into `area`
    void decodeShown(const QSize& target);
    void decoded(quint64 ticket, const QImage& img);

    QByteArray m_bytes;    // encoded picture, when set by setPictureData
    QSize m_size;          // full size
    QPixmap m_shown;       // decoded at the size drawn
    mutable QPixmap m_pic; // full picture (lazily decoded from m_bytes)
    bool m_turned = false; // the orientation tag turns the stored picture by a quarter
    quint64 m_ticket = 0;  // the decode whose result is wanted; older ones are dropped
    QSize m_decoding;      // the size being decoded (empty: none)
    bool m_scaleUp = false;
    bool m_framed = false;
};
