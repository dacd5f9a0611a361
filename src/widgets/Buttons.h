#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

// A push button found by its object name and read to screen readers by its own text.
inline QPushButton* namedButton(QWidget* parent, const QString& objectName, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    return b;
}
