/*
 * Gives the program one place for message boxes, text prompts and file choices. Callers go through
 * Dialogs::instance(), which is the object given to install() or else a built-in RealDialogs. The
 * convenience calls of Dialogs all end in message() or inputText(), so an implementation decides
 * there how they look. The file choosers run a Qt dialog fitted with its own icons and a filtering
 * proxy, so that files DatabaseFiles reports as held are neither listed nor returned.
 */
#include "widgets/Dialogs.h"

#include "db/DatabaseFiles.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QUrl>

namespace {
// Returns a reference, so that install() writes the same pointer instance() reads. It starts as
// null, which means RealDialogs.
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

// Icons and type names of the listed files from their names alone. Qt's own provider asks the
// MIME database, which opens and reads every file whose name does not tell its type, the
// program's data file among them; closing that descriptor would drop SQLite's locks.
class NameOnlyIcons : public QAbstractFileIconProvider {
public:
    // Answers from the style alone; File shares the plain file icon at the end.
    QIcon icon(IconType type) const override {
        switch (type) {
        case Computer:
            return standard(QStyle::SP_ComputerIcon);
        case Desktop:
            return standard(QStyle::SP_DesktopIcon);
        case Trashcan:
            return standard(QStyle::SP_TrashIcon);
        case Network:
            return standard(QStyle::SP_DriveNetIcon);
        case Drive:
            return standard(QStyle::SP_DriveHDIcon);
        case Folder:
            return standard(QStyle::SP_DirIcon);
        case File:
            break;
        }
        return standard(QStyle::SP_FileIcon);
    }
    QIcon icon(const QFileInfo& info) const override {
        // A root is a directory too, so it has to be tested first or drives would show as folders.
        if (info.isRoot())
            return standard(QStyle::SP_DriveHDIcon);
        if (info.isDir())
            return standard(info.isSymLink() ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
        return standard(info.isSymLink() ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
    }
    // Uses only the part after the last dot: "a.tar.gz" gives "Файл GZ".
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QStringLiteral("Папка");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Файл")
                                : QStringLiteral("Файл ") + suffix.toUpper();
    }

private:
    static QIcon standard(QStyle::StandardPixmap p) {
        return QApplication::style()->standardIcon(p);
    }
};

// The database files the program has open are not listed at all.
class HideDatabaseFiles : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Asks about the full path, taken from column 0 of the source row. With a source that is no
    // QFileSystemModel there is no path to ask about, and every row is shown.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        return !files || !DatabaseFiles::isHeld(files->filePath(files->index(row, 0, parent)));
    }
};

// Qt's own dialog (a desktop's native one sniffs contents out of our reach), with the icons
// above, and a typed name of an open database file refused instead of handed to the caller.
class SafeFileDialog : public QFileDialog {
public:
    SafeFileDialog(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                   QAbstractFileIconProvider* icons)
        : QFileDialog(parent, title, dir, filter) {
        // Comes first because the icon provider and the proxy work only in Qt's widget dialog. The
        // proxy belongs to the dialog; the provider does not and must outlive it.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
        setIconProvider(icons);
        setProxyModel(new HideDatabaseFiles(this));
    }

    // The file chosen, or empty when cancelled.
    QString run() {
        if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
            return QString();
        const QString chosen = selectedFiles().constFirst();
        // The final path is checked once more after accept(); a held file looks like a cancelled
        // dialog to the caller.
        return DatabaseFiles::isHeld(chosen) ? QString() : chosen;
    }

protected:
    // Returning without the base call keeps the dialog open, so the user can pick another file
    // after the message. One held file among those selected is enough to refuse.
    void accept() override {
        const QStringList chosen = selectedFiles();
        for (const QString& f : chosen)
            if (DatabaseFiles::isHeld(f)) {
                Dialogs::instance().error(this, DatabaseFiles::refusalText(f));
                return;
            }
        QFileDialog::accept();
    }
};
} // namespace

Dialogs& Dialogs::instance() {
    static RealDialogs real;
    return installed() ? *installed() : real;
}

// Only the pointer is kept: the caller owns the object and must keep it alive while installed.
// Null brings RealDialogs back.
void Dialogs::install(Dialogs* d) {
    installed() = d;
}

// Turns caption and pattern pairs into Qt's form: "Images|*.png;*.jpg|All|*.*" becomes "Images
// (*.png *.jpg);;All (*.*)". Text without a bar is returned unchanged.
QString Dialogs::qtFilter(const QString& delphiFilter) {
    if (!delphiFilter.contains(QLatin1Char('|')))
        return delphiFilter;
    const QStringList parts = delphiFilter.split(QLatin1Char('|'));
    QStringList out;
    // A caption without patterns matches everything: "All|" gives "All (*)". A bar after the last
    // pair leaves one empty part, which adds a bare "*" entry.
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

// Goes through the plain text prompt; RealDialogs has its own version that hides the typed
// characters.
QString Dialogs::inputPassword(QWidget* parent, const QString& title, const QString& prompt,
                               bool* ok) {
    return inputText(parent, title, prompt, QString(), ok);
}

int Dialogs::execWindow(QDialog* window) {
    return window->exec();
}

bool Dialogs::openDocument(QWidget*, const QString& path) {
    // fromLocalFile() keeps characters such as # in the path from being read as URL syntax. True
    // means the request was handed to the desktop, not that the document was shown.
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

// Anything but Yes counts as a refusal, closing the box with Esc included.
bool Dialogs::confirm(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    return message(parent, text, caption, icon, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton RealDialogs::message(QWidget* parent, const QString& text,
                                                 const QString& caption, Icon icon,
                                                 QMessageBox::StandardButtons buttons) {
    QMessageBox box(toQt(icon), caption, text, buttons, parent);
    // exec() returns the value of the standard button pressed, which makes the cast valid.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString RealDialogs::inputText(QWidget* parent, const QString& title, const QString& prompt,
                               const QString& defaultText, bool* ok) {
    bool accepted = false;
    const QString s =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &accepted);
    // The pointer may be null. Only this flag tells a cancelled prompt from an accepted empty
    // text, as both return an empty string.
    if (ok)
        *ok = accepted;
    return accepted ? s : QString();
}

QString RealDialogs::inputPassword(QWidget* parent, const QString& title, const QString& prompt,
                                   bool* ok) {
    bool accepted = false;
    const QString s =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Password, QString(), &accepted);
    if (ok)
        *ok = accepted;
    return accepted ? s : QString();
}

QString RealDialogs::openFileName(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& dir) {
    NameOnlyIcons icons; // outlives the dialog, whose model uses it to the end
    SafeFileDialog dlg(parent, title, dir, qtFilter(filter), &icons);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // Limits the choice to a single file that already exists.
    dlg.setFileMode(QFileDialog::ExistingFile);
    return dlg.run();
}

QString RealDialogs::saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& defaultSuffix, bool confirmOverwrite,
                                  const QString& dir) {
    NameOnlyIcons icons;
    SafeFileDialog dlg(parent, title, dir, qtFilter(filter), &icons);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Added to a typed name that has no suffix.
    dlg.setDefaultSuffix(defaultSuffix);
    // The caller then gets the path of an existing file without the user being asked. Held files
    // are refused either way.
    if (!confirmOverwrite)
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    return dlg.run();
}
