/*
 * Allocation faults for the tests, preloaded into a run of the program
 * (LD_PRELOAD): it counts the allocations the program makes from the
 * first instruction of main on and fails one of them. The environment
 * says what:
 *   ZK_MEM_FAIL   n: the n-th allocation counted (from 1) fails: malloc,
 *                 calloc, realloc, aligned_alloc and posix_memalign answer
 *                 no memory (errno ENOMEM), a nothrow operator new answers
 *                 NULL, every other operator new throws std::bad_alloc
 *   ZK_MEM_AFTER  (any value) ... and so does every allocation after it
 *   ZK_MEM_COUNT  a file: when the process ends (exit, or the end of
 *                 main) the count is written into it as a decimal line
 *   ZK_MEM_TRACE  a file: the stack of the allocation that fails is
 *                 appended to it (addresses, as backtrace_symbols_fd
 *                 writes them), for a test to show where it was
 * The allocations counted are those of malloc, calloc, realloc,
 * aligned_alloc, posix_memalign and the eight C++ allocation operators
 * (new, new[], their nothrow and aligned forms); an operator new that
 * takes its memory from malloc counts once. Allocations before main (the
 * C runtime, static constructors) are not counted, nor those the
 * sanitizer makes for itself or for the functions it replaces (strdup,
 * under AddressSanitizer). Every allocation goes on to the allocator
 * that follows this library (the C library's, or the sanitizer's), found
 * through dlsym(RTLD_NEXT); while that lookup runs, its own allocations
 * come from a small static area that free leaves alone. Under
 * AddressSanitizer the run needs ASAN_OPTIONS=verify_asan_link_order=0;
 * the functions here are not instrumented, as the libraries' constructors
 * allocate before the sanitizer is ready. A program that defines malloc
 * itself (clang links AddressSanitizer's runtime into the executable)
 * comes before any preloaded library: there this one sees no allocation.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);
typedef void *(*aligned_alloc_fn)(size_t, size_t);
typedef int (*posix_memalign_fn)(void **, size_t, size_t);
typedef void *(*new_fn)(size_t);
typedef void *(*new_nothrow_fn)(size_t, const void *);
typedef void *(*new_aligned_fn)(size_t, size_t);
typedef void *(*new_aligned_nothrow_fn)(size_t, size_t, const void *);
typedef int (*main_fn)(int, char **, char **);
typedef int (*start_fn)(main_fn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *);

static malloc_fn real_malloc;
static calloc_fn real_calloc;
static realloc_fn real_realloc;
static free_fn real_free;
static aligned_alloc_fn real_aligned_alloc;
static posix_memalign_fn real_posix_memalign;
static void (*real_throw_bad_alloc)(void);

/* The C++ allocation operators, by their mangled names. */
enum { NEW, NEW_ARRAY, NEW_NOTHROW, NEW_ARRAY_NOTHROW, NEW_ALIGNED, NEW_ARRAY_ALIGNED,
       NEW_ALIGNED_NOTHROW, NEW_ARRAY_ALIGNED_NOTHROW, OPERATORS };
static const char *const operator_names[OPERATORS] = {
    "_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t", "_ZnwmSt11align_val_t",
    "_ZnamSt11align_val_t", "_ZnwmSt11align_val_tRKSt9nothrow_t", "_ZnamSt11align_val_tRKSt9nothrow_t"};
static void *real_operator[OPERATORS];

/* Allocations made while the real functions are looked up. */
static unsigned char g_arena[16384] __attribute__((aligned(16)));
static size_t g_arena_used;
static int g_resolving;
static int g_resolved;

static int g_armed;     /* main has begun */
static long g_count;    /* allocations counted */
static long g_fail_at;  /* ZK_MEM_FAIL */
static int g_fail_after;

/* Inside an operator new: the malloc it makes is not counted again. */
static __thread int t_inside __attribute__((tls_model("initial-exec")));

__attribute__((no_sanitize("address", "undefined"))) static void resolve(void)
{
    if (__atomic_load_n(&g_resolved, __ATOMIC_ACQUIRE)) return;
    g_resolving = 1;
    real_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
    real_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
    real_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
    real_free = (free_fn)dlsym(RTLD_NEXT, "free");
    real_aligned_alloc = (aligned_alloc_fn)dlsym(RTLD_NEXT, "aligned_alloc");
    real_posix_memalign = (posix_memalign_fn)dlsym(RTLD_NEXT, "posix_memalign");
    for (int k = 0; k < OPERATORS; ++k) real_operator[k] = dlsym(RTLD_NEXT, operator_names[k]);
    real_throw_bad_alloc = (void (*)(void))dlsym(RTLD_DEFAULT, "_ZSt17__throw_bad_allocv");
    g_resolving = 0;
    __atomic_store_n(&g_resolved, 1, __ATOMIC_RELEASE);
}

__attribute__((no_sanitize("address", "undefined"))) static void *from_arena(size_t n)
{
    const size_t need = (n + 15) & ~(size_t)15;
    if (need > sizeof g_arena - g_arena_used) return NULL;
    void *p = g_arena + g_arena_used;
    g_arena_used += need;
    return p;
}

__attribute__((no_sanitize("address", "undefined"))) static int in_arena(const void *p)
{
    return (const unsigned char *)p >= g_arena && (const unsigned char *)p < g_arena + sizeof g_arena;
}

__attribute__((no_sanitize("address", "undefined"))) static long number(const char *name)
{
    const char *v = getenv(name);
    return v != NULL ? strtol(v, NULL, 10) : 0;
}

/* The (first) allocation that fails: a place for a debugger's breakpoint,
 * and its stack into the file of ZK_MEM_TRACE. */
__attribute__((noinline, no_sanitize("address", "undefined"))) static void failing(void)
{
    const char *name = getenv("ZK_MEM_TRACE");
    if (name == NULL || *name == '\0') return;
    void *frames[64];
    const int n = backtrace(frames, 64);
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    backtrace_symbols_fd(frames, n, fd);
    (void)!write(fd, "--\n", 3);
    close(fd);
}

/* Counts an allocation; 1 when it is to fail. */
__attribute__((no_sanitize("address", "undefined"))) static int fails(void)
{
    if (!__atomic_load_n(&g_armed, __ATOMIC_ACQUIRE) || t_inside) return 0;
    const long n = __atomic_add_fetch(&g_count, 1, __ATOMIC_RELAXED);
    if (g_fail_at <= 0 || !(n == g_fail_at || (g_fail_after && n > g_fail_at))) return 0;
    if (n == g_fail_at) {
        ++t_inside;
        failing();
        --t_inside;
    }
    return 1;
}

__attribute__((no_sanitize("address", "undefined"))) void *malloc(size_t n)
{
    if (g_resolving) return from_arena(n);
    resolve();
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(n);
}

__attribute__((no_sanitize("address", "undefined"))) void *calloc(size_t k, size_t n)
{
    if (g_resolving) {
        if (n != 0 && k > SIZE_MAX / n) return NULL;
        return from_arena(k * n); /* static, hence zero-filled */
    }
    resolve();
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_calloc(k, n);
}

__attribute__((no_sanitize("address", "undefined"))) void *realloc(void *p, size_t n)
{
    if (g_resolving) return from_arena(n);
    resolve();
    if (in_arena(p)) {
        /* Not expected: the arena's blocks are only for the lookup. */
        const size_t left = (size_t)(g_arena + sizeof g_arena - (const unsigned char *)p);
        void *q = malloc(n);
        if (q != NULL) memcpy(q, p, n < left ? n : left);
        return q;
    }
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_realloc(p, n);
}

__attribute__((no_sanitize("address", "undefined"))) void free(void *p)
{
    if (p == NULL || in_arena(p)) return;
    resolve();
    real_free(p);
}

__attribute__((no_sanitize("address", "undefined"))) void *aligned_alloc(size_t align, size_t n)
{
    resolve();
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_aligned_alloc(align, n);
}

__attribute__((no_sanitize("address", "undefined"))) int posix_memalign(void **out, size_t align, size_t n)
{
    resolve();
    if (fails()) return ENOMEM;
    return real_posix_memalign(out, align, n);
}

__attribute__((no_sanitize("address", "undefined"))) static void throw_bad_alloc(void)
{
    if (real_throw_bad_alloc == NULL)
        real_throw_bad_alloc = (void (*)(void))dlsym(RTLD_DEFAULT, "_ZSt17__throw_bad_allocv");
    if (real_throw_bad_alloc == NULL) abort();
    real_throw_bad_alloc();
    abort();
}

/* An operator new: counted here, and not again in the malloc it makes. */
__attribute__((no_sanitize("address", "undefined"))) static void *new_through(int which, size_t n)
{
    resolve();
    if (fails()) throw_bad_alloc();
    ++t_inside;
    void *p = ((new_fn)real_operator[which])(n);
    --t_inside;
    return p;
}

__attribute__((no_sanitize("address", "undefined"))) static void *new_nothrow_through(int which, size_t n, const void *tag)
{
    resolve();
    if (fails()) return NULL;
    ++t_inside;
    void *p = ((new_nothrow_fn)real_operator[which])(n, tag);
    --t_inside;
    return p;
}

__attribute__((no_sanitize("address", "undefined"))) static void *new_aligned_through(int which, size_t n, size_t align)
{
    resolve();
    if (fails()) throw_bad_alloc();
    ++t_inside;
    void *p = ((new_aligned_fn)real_operator[which])(n, align);
    --t_inside;
    return p;
}

__attribute__((no_sanitize("address", "undefined"))) static void *new_aligned_nothrow_through(int which, size_t n, size_t align, const void *tag)
{
    resolve();
    if (fails()) return NULL;
    ++t_inside;
    void *p = ((new_aligned_nothrow_fn)real_operator[which])(n, align, tag);
    --t_inside;
    return p;
}

__attribute__((no_sanitize("address", "undefined"))) void *_Znwm(size_t n) { return new_through(NEW, n); }
__attribute__((no_sanitize("address", "undefined"))) void *_Znam(size_t n) { return new_through(NEW_ARRAY, n); }
__attribute__((no_sanitize("address", "undefined"))) void *_ZnwmRKSt9nothrow_t(size_t n, const void *t) { return new_nothrow_through(NEW_NOTHROW, n, t); }
__attribute__((no_sanitize("address", "undefined"))) void *_ZnamRKSt9nothrow_t(size_t n, const void *t) { return new_nothrow_through(NEW_ARRAY_NOTHROW, n, t); }
__attribute__((no_sanitize("address", "undefined"))) void *_ZnwmSt11align_val_t(size_t n, size_t a) { return new_aligned_through(NEW_ALIGNED, n, a); }
__attribute__((no_sanitize("address", "undefined"))) void *_ZnamSt11align_val_t(size_t n, size_t a) { return new_aligned_through(NEW_ARRAY_ALIGNED, n, a); }

__attribute__((no_sanitize("address", "undefined"))) void *_ZnwmSt11align_val_tRKSt9nothrow_t(size_t n, size_t a, const void *t)
{
    return new_aligned_nothrow_through(NEW_ALIGNED_NOTHROW, n, a, t);
}

__attribute__((no_sanitize("address", "undefined"))) void *_ZnamSt11align_val_tRKSt9nothrow_t(size_t n, size_t a, const void *t)
{
    return new_aligned_nothrow_through(NEW_ARRAY_ALIGNED_NOTHROW, n, a, t);
}

/* The count, into the file of ZK_MEM_COUNT. */
__attribute__((no_sanitize("address", "undefined"))) static void write_count(void)
{
    const char *name = getenv("ZK_MEM_COUNT");
    if (name == NULL || *name == '\0') return;
    char line[32];
    const int n = snprintf(line, sizeof line, "%ld\n", __atomic_load_n(&g_count, __ATOMIC_RELAXED));
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (n > 0) (void)!write(fd, line, (size_t)n);
    close(fd);
}

__attribute__((destructor, no_sanitize("address", "undefined"))) static void at_end(void) { write_count(); }

/* Main, with the count armed. */
static main_fn g_main;

__attribute__((no_sanitize("address", "undefined"))) static int counted_main(int argc, char **argv, char **envp)
{
    g_fail_at = number("ZK_MEM_FAIL");
    g_fail_after = getenv("ZK_MEM_AFTER") != NULL;
    __atomic_store_n(&g_armed, 1, __ATOMIC_RELEASE);
    return g_main(argc, argv, envp);
}

__attribute__((no_sanitize("address", "undefined"))) int __libc_start_main(main_fn main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end)
{
    const start_fn real = (start_fn)dlsym(RTLD_NEXT, "__libc_start_main");
    g_main = main;
    return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
