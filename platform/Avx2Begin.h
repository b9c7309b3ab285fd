// Code between this header and platform/Avx2End.h is compiled for AVX2; it
// runs only where the processor check found AVX2. (No include guard: each
// AVX2 section includes the pair.)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
