#pragma once

// Where the simulated modem's control socket is when nobody names one. Both
// sides use this one rule: ravonctl talks to this socket when it is given
// neither -s nor RAVONLIB_CONTROL, and scripts/run (through "ravonctl socket")
// sets RAVONLIB_CONTROL to it for the service it starts. The library itself
// opens a control socket only when RAVONLIB_CONTROL names one.

#include "platform/ravonlib/ravonlib.h"

#include <string>

namespace ravonsim {

// The socket named by RAVONLIB_CONTROL when it is set and not empty, else
// defaultControlSocketPath().
RAVON_EXPORT std::string controlSocketPath(std::string* error = nullptr);

// "ravonlib.sock" in the user's runtime directory ($XDG_RUNTIME_DIR: an
// absolute path of a directory this user owns and nobody else may write,
// short enough for the socket's path); else "ravonlib.sock" in the private
// directory "ravonlib" of the user's cache directory ($XDG_CACHE_HOME when
// absolute, else $HOME/.cache), made with mode 0700 when missing. Empty,
// with *error saying why, when that directory cannot be made, is not this
// user's own or is open to others, or its socket path is too long as well.
RAVON_EXPORT std::string defaultControlSocketPath(std::string* error = nullptr);

} // namespace ravonsim
