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
    // An encoded picture (JPEG, PNG...): decoded at the size the area shows it; the full picture
    // is decoded only when picture() is asked for. The same bytes again change nothing.
    void setPictureData(const QByteArray& bytes);
    // The full picture (decoded on first request after setPictureData).
    const QPixmap& picture() const;
    // Size of the full picture without decoding it (empty when there is none).
    QSize pictureSize() const;
    void setScaleUp(bool on);
    // A framed area on the base colour, visible as a place for the photo even while empty.
    void setFramed(bool on);

signals:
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

    QByteArray m_bytes;    // encoded picture, when set by setPictureData
    QSize m_size;          // full size
    QPixmap m_shown;       // decoded at the size drawn
    mutable QPixmap m_pic; // full picture (lazily decoded from m_bytes)
    bool m_turned = false; // the orientation tag turns the stored picture by a quarter
    bool m_scaleUp = false;
    bool m_framed = false;
};
