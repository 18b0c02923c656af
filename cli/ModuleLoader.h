#pragma once

#include <QFunctionPointer>

// zk73ctl keeps what only some commands need in modules of its own, loaded on the first use: a
// serial read starts without their libraries. A module is looked for next to the program (the
// build tree), then in ../lib/zk73tool (an installed tree). Works before the application object
// exists (the certificate module makes it).
//
// The symbol of the module named, or null (with the reason on stderr) when it cannot be loaded.
// The module stays loaded for the rest of the run.
QFunctionPointer resolveModuleSymbol(const char* module, const char* symbol);
