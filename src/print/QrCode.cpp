#include "print/QrCode.h"

#include <memory>
#include <qrencode.h>
#include <stdexcept>

namespace QrCode {

namespace {
constexpr int kQuietZone = 4;
}

QByteArray payload(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    return text.toLatin1();
}

QImage picture(const QString& text, int pixelsPerModule) {
    const QByteArray data = payload(text);
    // Mode hint 8-bit with case sensitivity: the encoder picks numeric, alphanumeric and byte
    // segments by itself, which is what automatic encoding means.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), QRcode_free);
    if (!code)
        throw std::runtime_error("Не удалось построить QR-код.");
    const int modules = code->width + 2 * kQuietZone;
    const int side = modules * pixelsPerModule;
    QImage img(side, side, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    img.fill(0);
    const unsigned char* cells = code->data;
    for (int y = 0; y < code->width; ++y) {
        // Each run of dark modules in a row is filled at once.
        int x = 0;
        while (x < code->width) {
            if (!(cells[y * code->width + x] & 1)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < code->width && (cells[y * code->width + x] & 1))
                ++x;
            for (int py = 0; py < pixelsPerModule; ++py)
                for (int px = (start + kQuietZone) * pixelsPerModule;
                     px < (x + kQuietZone) * pixelsPerModule; ++px)
                    img.setPixel(px, (y + kQuietZone) * pixelsPerModule + py, 1);
        }
    }
    return img;
}

} // namespace QrCode
