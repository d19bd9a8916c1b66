// The process side's own names that the rest of the runtime uses. Not for the driver.
#pragma once

#include "control/control_server.h"

extern const char* vexa_snapshot_path;  // --snapshot PATH, null when not given
// Opens what the instance holds in its metadata directory: the lock files (vexa_meta), the
// metadata file (vexa_metadata) and the control socket. vexa_join_cnb_domain calls it once the
// domain is joined, so a run that fails earlier leaves nothing behind. Failures show as null
// vexa_meta / vexa_metadata / vexa_sock, each with a one-line reason on stderr.
void vexa_open_instance();
// Tells the rooms below what the process side does for them: the media side's host and the
// control requests' handlers.
void vexa_install_room_hosts();
