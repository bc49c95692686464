/*
 * Tracks each box's stop; letGo clears its flags and reports whether an answer was still owed.
 */
#include "RunLedger.h"

void RunLedger::stopSent(Box box, bool keepSets)
{
    running[box] = false;
    awaited[box] = true;
    kept[box] = keepSets;
}

bool RunLedger::letGo(Box box)
{
    const bool owes = running[box] || awaited[box];
    running[box] = kept[box] = awaited[box] = false;
    return owes;
}
