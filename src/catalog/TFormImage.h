#pragma once

#include <QPixmap>
#include <QWidget>

// The photo viewer that pops up over the desktop while the pointer rests on a material's photo
// in the catalog browser. It has no border and holds one picture, centred and scaled to the
// window with its proportions kept. The caller sizes it, gives it the picture and shows it
// (showCentered); a click or any turn of the mouse wheel closes it. It never takes the keyboard
// focus, so typing in the catalog search goes on while it is open.
class TFormImage : public QWidget {
    Q_OBJECT
public:
    explicit TFormImage(QWidget* parent = nullptr);
    ~TFormImage() override;

    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const;
    // Shows the window with its current size, centred on the desktop of the screen the pointer
    // is on (the primary screen when there is none).
    void showCentered();
    // The available desktop the viewer is shown on: the screen the pointer is on (the primary
    // screen when there is none), without task bars.
    static QRect desktop();

    // The rectangle the picture is drawn into: scaled to fit the window, proportions kept,
    // centred. Empty without a picture.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPixmap m_picture;
};
