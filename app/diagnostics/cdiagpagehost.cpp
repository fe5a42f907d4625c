/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "app/diagnostics/cdiagpagehost.h"

CDiagPageHost::~CDiagPageHost() = default;
