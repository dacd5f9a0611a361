#pragma once

// Header only: the dialogs service of the benchmarks over windows (their programs link the
// widgets; the generator library beside this file does not).

#include "widgets/Dialogs.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

// Nothing may be asked while a benchmark runs: a message or an input box ends the program with
// its text, so a figure never includes a prompt nobody answered. File dialogs are cancelled.
class BenchDialogs : public Dialogs {
public:
    QMessageBox::StandardButton message(QWidget*, const QString& text, const QString&, Icon,
                                        QMessageBox::StandardButtons) override {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        std::abort();
    }
    QString inputText(QWidget*, const QString&, const QString& prompt, const QString&,
                      bool*) override {
        std::fprintf(stderr, "unexpected input box: %s\n", qPrintable(prompt));
        std::abort();
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, bool,
                         const QString&) override {
        return {};
    }
};
