// For the preloaded test libraries: REAL(name) declares `real_name`, the C library's own `name`, looked
// up once past the library that wraps it. The union converts the symbol's address to a function
// pointer without the cast that ISO C leaves undefined.
#pragma once

#include <dlfcn.h>
#include <stddef.h>

#define REAL(name)                          \
    static __typeof__(&name) real_##name;   \
    if (real_##name == NULL) {              \
        union {                             \
            void* symbol;                   \
            __typeof__(&name) function;     \
        } next = {dlsym(RTLD_NEXT, #name)}; \
        real_##name = next.function;        \
    }
