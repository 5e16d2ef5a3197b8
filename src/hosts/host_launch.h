// Starting an Adobe host application, found by a fresh detection.
// Thread-safety: may be called from any thread; concurrent launches are independent.
#pragma once

#include "common/result.h"
#include "hosts/host_app.h"

namespace korvale {

// Detects every host afresh, checks that the requested host's executable exists and starts it as
// a new process that is never awaited. The error texts (no prefix) name the host by its display
// name: "<name> is not installed on this machine", "<name> install path unknown",
// "<name> executable not found at <path>", "failed to launch <name>: <system text>", and
// "host not detected: <diagnostic name>" when detection gave no record for it.
Result<void> launch_host_app(HostApp host);

}  // namespace korvale
