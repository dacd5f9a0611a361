#pragma once

#include "data/Enums.h"

#include <QString>
#include <optional>

class TSQL;

// Recording the current temporary order as a sale (the checkout dialog's "OK").
namespace Checkout {

struct Order {
    int clientId = 0; // 0: nobody chosen, the sale goes to a new walk-in client
    PayType payType = PayType::Paid;
    QString address;
    bool lift = true;
    bool parking = false;
    std::optional<int> porch; // passed only when set; the procedure gets NULL otherwise
    std::optional<int> floor;
    int tempId = 0;
};

// Records `order` for its client; without one, a walk-in client (Clients::walkInName(),
// balance 0) is appended to the checkout's list Q_CheckoutClients first (it becomes the current
// row) and the sale is his. Both writes are one transaction: on failure neither stays, and the
// list is re-read so that it shows no client that was rolled back. A transaction the server
// undid for another counter's conflicting write runs again (ConflictRetry). Returns the new
// sale's id. Throws DbError.
int saveOrder(TSQL& sql, const Order& order);

} // namespace Checkout
