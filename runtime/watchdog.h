// The service manager's watchdog: the display loop calls vexa_watchdog_tick on every turn, and
// WATCHDOG=1 goes out at half the interval the manager asked for. Sent from the loop itself, so a
// loop that stops turning (a stuck device wait, a decoder that never returns) stops the pings and
// the manager restarts the driver.
#pragma once

// Sends WATCHDOG=1 when one is due. Reads WATCHDOG_USEC and WATCHDOG_PID on its first call: without
// WATCHDOG_USEC, or with a WATCHDOG_PID that is not this process, it never sends.
void vexa_watchdog_tick();
// Milliseconds until the next ping is due (0 when it is due now); -1 without a watchdog. Waits in
// the loop are cut at this point, so a loop that waits turns on time.
int vexa_watchdog_due_in_ms();
