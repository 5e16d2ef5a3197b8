// The account this process runs as.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <string>

#include "common/result.h"

namespace korvale::platform::win32 {

// The SID of the user this process runs as, as text ("S-1-5-21-…"); an io error with the
// system's reason when it cannot be read.
Result<std::wstring> current_user_sid();

}  // namespace korvale::platform::win32
