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
    void setPictureData(const QByteArray& bytes);
    const QPixmap& picture() const;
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
    QPixmap m_pic;
    bool m_scaleUp = false;
    bool m_framed = false;
};
