#pragma once

#include "db/DbError.h"
#include "widgets/Dialogs.h"

#include <QObject>
#include <QWidget>
#include <exception>
#include <type_traits>
#include <utility>

// Qt does not let an exception leave a slot, an event filter or an event handler: every handler
// that reaches the data layer runs through guard(), which shows a failure in the standard error
// box ("Ошибка") and returns, so the window goes on working.
//
//   guard(this, [&] { m_sql.call("ClearOrder", {{"_temp_id", m_sql.CurrentTempId}}); });
//   connectGuarded(button, &QPushButton::clicked, this, &CurrentOrders::cxButton7Click);
//
// Returns true when `f` finished without an exception.
template <class F> bool guard(QWidget* parent, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const DbError& e) {
        Dialogs::instance().error(parent, e.message());
    } catch (const std::exception& e) {
        Dialogs::instance().error(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::instance().error(parent, QStringLiteral("Неизвестная ошибка."));
    }
    return false;
}

namespace guard_detail {

// The window an error box of a handler belongs to: the receiver itself when it is a widget,
// otherwise its nearest widget ancestor (a panel object owned by its window).
inline QWidget* ownerWidget(QObject* receiver) {
    for (QObject* o = receiver; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o);
    }
    return nullptr;
}

} // namespace guard_detail

// Connects a signal to a handler that runs inside guard(). The handler is a member function of
// `receiver` or any callable; it gets the signal's arguments when it takes them, none otherwise.
// The connection ends with `receiver`.
template <class Sender, class Signal, class Receiver, class Slot>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       Slot slot) {
    return QObject::connect(sender, signal, receiver, [receiver, slot](auto&&... args) {
        guard(guard_detail::ownerWidget(receiver), [&] {
            if constexpr (std::is_member_function_pointer_v<Slot>) {
                if constexpr (std::is_invocable_v<Slot, Receiver*, decltype(args)...>)
                    (receiver->*slot)(std::forward<decltype(args)>(args)...);
                else
                    (receiver->*slot)();
            } else {
                if constexpr (std::is_invocable_v<Slot, decltype(args)...>)
                    slot(std::forward<decltype(args)>(args)...);
                else
                    slot();
            }
        });
    });
}
