#pragma once

#include "app/AppHost.h"
#include "support/SaleShop.h"
#include "support/ScriptedDialogs.h"
#include "support/ShopFixture.h"
#include "support/TestShops.h"

#include <memory>
#include <type_traits>

// The set-up of a window test: the shop (SaleShop, or a plain ShopFixture) with the
// application's host and the data module open over it, and the scripted dialogs installed for
// the whole life of the windows (unless the test installed its own first), checked played out
// at the end. A test's own struct derives from it and declares its windows as members: they are
// made over the open shop and go before it.
//
//   struct Desk : WindowHarness<> {
//       TFormClients window{sql()};
//   };
template <class Shop = sale_shop::SaleShop> class WindowHarness {
public:
    explicit WindowHarness(const test_shop::ShopRows& rows = TestShops::withClients())
        : m_dialogs(dynamic_cast<ScriptedDialogs*>(&Dialogs::instance())
                        ? nullptr
                        : std::make_unique<ScriptedDialogs>()),
          shop(rows, &AppHost::instance()) {
        if constexpr (std::is_same_v<Shop, ShopFixture>)
            shop.connect();
    }
    ~WindowHarness() {
        if (m_dialogs)
            m_dialogs->verifyDone(__FILE__, __LINE__);
    }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    TSQL& sql() const { return shop.sql(); }
    DbConnection& db() const { return *shop.sql().SQL_Connection; }

private:
    // Declared first: made before the shop and the windows, gone after them.
    std::unique_ptr<ScriptedDialogs> m_dialogs;

public:
    Shop shop;
};
