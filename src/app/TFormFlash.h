#pragma once

#include <QImage>
#include <QWidget>

// The splash window shown while the program starts: borderless, 749 x 467, centred on the
// desktop. Black is its transparent colour: black pixels of the picture are see-through.
class TFormFlash : public QWidget {
    Q_OBJECT
public:
    explicit TFormFlash(QWidget* parent = nullptr);

    static constexpr int ClientWidth = 749;
    static constexpr int ClientHeight = 467;
    static constexpr int PictureMargin = 2;

    // The picture with the transparent colour already keyed out (what the window paints).
    const QImage& picture() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QImage renderPicture(const QSize& size);
    QImage m_image;
};
