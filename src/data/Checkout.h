#pragma once

#include "data/Enums.h"

#include <QString>
#include <optional>

class TSQL;

// Recording the current temporary order as a sale (the checkout dialog's "OK").
namespace Checkout {

struct Order {
    PayType payType = PayType::Paid;
    QString address;
    bool lift = true;
    bool parking = false;
    std::optional<int> porch; // passed only when set; the procedure gets NULL otherwise
    std::optional<int> floor;
    int tempId = 0;
};

// Records `order` for the current client of Q_Clients; when Q_Clients shows no row, a walk-in
// client (Clients::walkInName(), balance 0) is appended first and the sale is his. Both writes
// are one transaction: on failure neither stays, and Q_Clients is re-read so that it lists no
// client that was rolled back. Returns the new sale's id. Throws DbError.
int saveOrder(TSQL& sql, const Order& order);

} // namespace Checkout
