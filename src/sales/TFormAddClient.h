#pragma once

#include "data/Clients.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The client dialog of the checkout and of the clients window: name, phone, e-mail and a
// multi-line address, each limited to its column's size, and "Сохранить", which closes it with
// OK (any other way of closing is Cancel). It checks nothing; the caller sets the caption and
// the fields before showing it and reads them after OK.
class TFormAddClient : public QDialog {
    Q_OBJECT
public:
    // Narrower than its column: the shop's phone numbers have 11 digits.
    static constexpr int PhoneLength = 11;

    explicit TFormAddClient(QWidget* parent = nullptr);
    ~TFormAddClient() override;

    Clients::Fields fields() const;
    void setFields(const Clients::Fields& fields);
    void clearFields();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QPushButton* m_save = nullptr;
};
