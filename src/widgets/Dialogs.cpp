#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QUrl>

namespace {
Dialogs*& installed() {
    static Dialogs* d = nullptr;
    return d;
}
QMessageBox::Icon toQt(Dialogs::Icon i) {
    switch (i) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Error:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

Dialogs& Dialogs::instance() {
    static RealDialogs real;
    return installed() ? *installed() : real;
}

void Dialogs::install(Dialogs* d) {
    installed() = d;
}

QString Dialogs::qtFilter(const QString& delphiFilter) {
    if (!delphiFilter.contains(QLatin1Char('|')))
        return delphiFilter;
    const QStringList parts = delphiFilter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2) {
        const QString caption = parts.at(i).trimmed();
        QStringList patterns;
        if (i + 1 < parts.size())
            for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                patterns << p.trimmed();
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        if (caption.isEmpty())
            out << patterns.join(QLatin1Char(' '));
        else
            out << QStringLiteral("%1 (%2)").arg(caption, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

int Dialogs::execWindow(QDialog* window) {
    return window->exec();
}

bool Dialogs::openDocument(QWidget*, const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void Dialogs::error(QWidget* parent, const QString& text, const QString& caption) {
    message(parent, text, caption, Icon::Error, QMessageBox::Ok);
}

void Dialogs::info(QWidget* parent, const QString& text, const QString& caption) {
    message(parent, text, caption, Icon::Information, QMessageBox::Ok);
}

void Dialogs::plain(QWidget* parent, const QString& text) {
    message(parent, text, QApplication::applicationName(), Icon::None, QMessageBox::Ok);
}

bool Dialogs::confirm(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    return message(parent, text, caption, icon, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton RealDialogs::message(QWidget* parent, const QString& text,
                                                 const QString& caption, Icon icon,
                                                 QMessageBox::StandardButtons buttons) {
    QMessageBox box(toQt(icon), caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString RealDialogs::inputText(QWidget* parent, const QString& title, const QString& prompt,
                               const QString& defaultText, bool* ok) {
    bool accepted = false;
    const QString s =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &accepted);
    if (ok)
        *ok = accepted;
    return accepted ? s : QString();
}

QString RealDialogs::openFileName(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& dir) {
    return QFileDialog::getOpenFileName(parent, title, dir, qtFilter(filter));
}

QString RealDialogs::saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& defaultSuffix, bool confirmOverwrite,
                                  const QString& dir) {
    QFileDialog dlg(parent, title, dir, qtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultSuffix);
    if (!confirmOverwrite)
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}
