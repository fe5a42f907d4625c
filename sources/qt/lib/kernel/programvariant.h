#pragma once

// Both programs share the framework, but a few behaviours differ between the
// host service's build and the diagnostics program's build (trace output,
// path-query case rules, object assignment, ...). The choice is made once at
// program start, before any framework object is used; tests may switch it.
enum class ProgramVariant { Diagnostics, HostService };

void setProgramVariant(ProgramVariant variant);
ProgramVariant programVariant();
inline bool isHostService() { return programVariant() == ProgramVariant::HostService; }
