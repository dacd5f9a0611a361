#pragma once

// The program's entry sequence: one instance per user, the self-update protocol ("-update",
// "-del"), the splash, the windows and the data module, then the event loop.
//
// Environment for unattended runs (the start-up tests use them; nothing changes unless set):
//   QUARVEL_AUTOANSWER_LOG=<file>  every prompt is logged to the file and answered at once
//                                  (see AutoAnswerDialogs);
//   QUARVEL_AUTOANSWER=<list>      answers for the message boxes, in order;
//   QUARVEL_QUIT_AFTER_MS=<ms>     the program quits that long after the main window is
//                                  revealed.
class SingleInstanceLock;

class Startup {
public:
    static int run(int argc, char** argv);

private:
    static bool installUpdate(SingleInstanceLock& marker);
    static void createRemainingWindows();
    static void freeRemainingWindows();
};
