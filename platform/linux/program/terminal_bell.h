// SPDX-License-Identifier: MIT
#pragma once

namespace beepcheck::platform {

// Writes BEL to the controlling terminal; whether the terminal took it at
// once. It never waits.
bool ring_terminal_bell();

} // namespace beepcheck::platform
