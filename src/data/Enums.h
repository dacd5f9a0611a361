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

// _PAYMENTS._KIND: what a row of the payment history records. Amounts are positive: the money
// received, the money handed back, or what the debt went down by.
enum class PaymentKind : int {
    DebtPayment = 1,  // "Оплата долга": the client paid (part of) a debt
    ReturnPayout = 2, // "Выплата по возврату": a return handed money back
    ReturnDebt = 3,   // "Возврат в счёт долга": a return lowered a debt
    DeletePayout = 4, // "Выплата за удалённую позицию": a deleted line handed money back
    DeleteDebt = 5, // "Удаление позиции в счёт долга": a deleted line lowered a debt
};

constexpr int toInt(PaymentKind k) {
    return static_cast<int>(k);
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
