#pragma once

// Header only, like BenchDialogs.h: the programs that include it link the widgets.

#include "base/Clock.h"
#include "support/BenchShops.h"

#include <QApplication>
#include <QLocale>
#include <benchmark/benchmark.h>

// The main of a benchmark over real windows: offscreen by default, in the shop's locale, the large
// shop made ready before any figure is taken; `closeSession` frees the windows and the data module
// while the application still exists.
template <class CloseSession>
int runWindowBenchmarks(int argc, char** argv, CloseSession closeSession) {
    // Offscreen unless a platform is asked for (QT_QPA_PLATFORM=xcb with DISPLAY measures on an
    // X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts.
    Clock::settleLocalZone();
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    BenchShops::prepareLargeShop();
    benchmark::RunSpecifiedBenchmarks();
    closeSession();
    benchmark::Shutdown();
    return 0;
}
