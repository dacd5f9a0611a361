#pragma once

#include <functional>

class SingleInstanceLock;
class TFormMain;
class TSQL;
namespace Composition {
struct Windows;
}

// The program's entry sequence: one instance per user, the self-update protocol ("-update",
// "-del"), the splash, the windows and the data module, then the event loop. It is also the
// composition root: every window is created here and handed the data module.
class Startup {
public:
    // What an embedding program (the unattended build the start-up tests drive) adds to the
    // sequence; the program itself passes none.
    struct Hooks {
        // Runs once the main window exists, before the event loop starts.
        std::function<void(TFormMain&)> mainWindowCreated;
    };

    static int run(int argc, char** argv, const Hooks& hooks = {});

    // Every window after the main window, created over the ready data module in the program's
    // order, and freed in reverse; tests that drive the whole program build it the same way.
    static void createRemainingWindows(TSQL& sql, Composition::Windows& w);
    // The calls between the windows (Composition), once they all exist.
    static void connectWindows(TSQL& sql, Composition::Windows& w);
    static void freeRemainingWindows(Composition::Windows& w);

private:
    static bool installUpdate(SingleInstanceLock& marker);
};
