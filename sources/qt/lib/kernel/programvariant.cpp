/*
 * Stores the program variant in an atomic, which starts as Diagnostics.
 */
#include "sources/qt/lib/kernel/programvariant.h"

#include <atomic>

namespace {
std::atomic<ProgramVariant> g_variant{ProgramVariant::Diagnostics};
}

void setProgramVariant(ProgramVariant variant)
{
    g_variant.store(variant);
}

ProgramVariant programVariant()
{
    return g_variant.load();
}
