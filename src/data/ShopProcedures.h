#pragma once

#include "db/ProcRegistry.h"

// The shop database's procedures, registered once on first use (see ProcSupport.h for the
// groups and ProcOrders.cpp for the form of one).
ProcRegistry& shopProcedures();
