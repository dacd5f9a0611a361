#pragma once

// Numbers the database and the windows agree on. The payment types are the rows of _TYPE_PAY
// (kept in _sales._TYPE_PAY); the window modes are what a caller sets before showing a window.

// _TYPE_PAY._ID.
enum class PayType : int {
    Debt = 1,        // "Долг"
    Paid = 2,        // "Оплата"
    Installment = 3, // "Рассрочка"
    Estimate = 4,    // "Просчет": recorded without moving stock or money
};

constexpr int toInt(PayType t) {
    return static_cast<int>(t);
}
// Debt and installment sales carry an amount still owed.
constexpr bool isDebt(PayType t) {
    return t == PayType::Debt || t == PayType::Installment;
}

// The checkout dialog: a full checkout, or only the confirmation of a sale being edited.
enum class CheckoutMode : int {
    Checkout = 0,
    ConfirmationOnly = 1,
};

// Catalog synchronisation with the server: the categories only, or everything.
enum class SyncMode : int {
    Categories = 0,
    Full = 2,
};

// What the report window prints for a sale.
enum class ReportKind : int {
    Invoice = 0,
    Receipt = 1,
};
