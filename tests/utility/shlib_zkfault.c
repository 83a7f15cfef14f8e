/*
 * Faults for the tests, preloaded into a run of the program (LD_PRELOAD):
 * it stops the writes into one file at a chosen write, pauses (or stops)
 * the run at the open of a name, and plays a file system without
 * fallocate for that file. The environment says what:
 *   ZK_FAULT_FILE    "<device>:<inode>" (decimal) of the file concerned
 *   ZK_FAULT_NAME    or a name: the file concerned is the one whose path
 *                    (as /proc/self/fd gives it) ends in it, also one the
 *                    run makes itself
 *   ZK_FAULT_UNDER   or a directory: the files concerned are all those whose
 *                    path begins with it and a '/' (a full disk there,
 *                    with ZK_FAULT_ERRNO 28), the writes counted together
 *   ZK_FAULT_AT      n: the n-th write into that file (counted from 1) ...
 *   ZK_FAULT_SIGNAL  ... raises this signal first (then writes), or
 *   ZK_FAULT_EIO     (any value) ... and every write after it fail with EIO
 *   ZK_FAULT_ERRNO   n: ... with this error number instead (28: ENOSPC, a
 *                    full file system)
 *   ZK_FAULT_OPEN    a name: the first open for writing of a path that ends
 *                    in it raises ZK_FAULT_SIGNAL first (then opens); with
 *                    SIGSTOP the test finds the run stopped right before the
 *                    open, changes what the name holds, and continues it
 *   ZK_FAULT_ALSO    "<name>@<n>": besides, the writes into the file whose
 *                    path ends in name fail from its own n-th write on
 *                    (counted apart), with the same error
 *   ZK_FAULT_COUNT   a file: when the process ends, the writes counted into
 *                    the file concerned (with ZK_FAULT_AT 0: none failed)
 *                    are written into it as a decimal line
 *   ZK_FAULT_NO_FALLOCATE  (any value) fallocate fails with EOPNOTSUPP, and
 *                    posix_fallocate does what the C library then does: it
 *                    reads through the descriptor (EBADF on one opened
 *                    write-only) and writes zeros up to the new length
 *   ZK_FAULT_READ    a name: reads of the file whose path (as /proc/self/fd
 *                    gives it, " (deleted)" for a file without a name) ends
 *                    in it fail with EIO (ZK_FAULT_ERRNO: that number) ...
 *   ZK_FAULT_READ_AT n: ... from the n-th read of it on (counted from 1;
 *                    default 1), the reads before it made as they come
 *   ZK_FAULT_OPEN_FAILS  a text: every open of a path that holds it (for
 *                    reading or writing, a temporary file named after it
 *                    too, a directory opened for its entries), and every
 *                    access test of one, fails with EIO (ZK_FAULT_ERRNO:
 *                    that number)
 *   ZK_FAULT_NO_MEMFD  (any value) memfd_create fails with ENOSYS, as on a
 *                    kernel without it
 * The writes counted are write, pwrite and pwrite64 on a descriptor of
 * the file; the reads read, pread and pread64, and the reads of a stream
 * that fopen or fopen64 opens, or fdopen makes of a descriptor, for
 * reading only (it reads through read);
 * the opens are open, open64, openat and openat64 (and their checked
 * forms), and for ZK_FAULT_OPEN_FAILS fopen, fopen64, opendir and access
 * as well; nothing else changes.
 *
 * Lookups of names fail as an unreadable directory, a failing disk or no
 * memory would have them fail:
 *   ZK_FAULT_LOOKUP  a comma-separated list of the calls that fail, among
 *                    stat, lstat, fstatat, realpath, getcwd, readlink,
 *                    opendir and readdir ...
 *   ZK_FAULT_LOOKUP_PATH  a text: ... those only whose path holds it (any,
 *                    when unset): the path as given; for fstatat and
 *                    readlinkat a relative name joined to the path of its
 *                    directory descriptor (as /proc/self/fd gives it; the
 *                    working directory for AT_FDCWD); for fdopendir and
 *                    readdir the path of the descriptor; for getcwd the
 *                    working directory it would give; for realpath its
 *                    argument, and also its result when it resolves
 *   ZK_FAULT_LOOKUP_AT  n: the n-th of those calls fails (counted from 1,
 *                    all the kinds together, in the order made), and no
 *                    other; unset or 0: each fails. The failure is the
 *                    call's own (-1, NULL; a readdir that fails part-way)
 *                    with errno EIO (ZK_FAULT_ERRNO: that number)
 *   ZK_FAULT_LOOKUP_COUNT  a file: when the process ends, the number of
 *                    those calls it made (failed or not) is written into
 *                    it as a decimal line; a run that only counts names an
 *                    n past the last
 * The calls are stat and stat64, lstat and lstat64, fstatat and fstatat64,
 * realpath, getcwd, readlink and readlinkat, opendir and fdopendir,
 * readdir and readdir64. The wrapper's own looks at the path of a
 * descriptor or the working directory are made by the C library's calls,
 * and neither counted nor failed.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*write_fn)(int, const void *, size_t);
typedef ssize_t (*pwrite_fn)(int, const void *, size_t, off_t);
typedef int (*fallocate_fn)(int, int, off_t, off_t);
typedef int (*posix_fallocate_fn)(int, off_t, off_t);
typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

typedef ssize_t (*read_fn)(int, void *, size_t);
typedef ssize_t (*pread_fn)(int, void *, size_t, off_t);
typedef FILE *(*fopen_fn)(const char *, const char *);

static long g_writes;
static long g_reads;
static int g_opened;

static long number(const char *name)
{
    const char *v = getenv(name);
    return v != NULL ? strtol(v, NULL, 10) : 0;
}

typedef ssize_t (*readlink_fn)(const char *, char *, size_t);

/* The C library's readlink: the wrapper's own look at a link is none of
 * the lookups ZK_FAULT_LOOKUP counts or fails. */
static ssize_t real_readlink(const char *path, char *buf, size_t size)
{
    static readlink_fn real;
    if (real == NULL) real = (readlink_fn)dlsym(RTLD_NEXT, "readlink");
    return real(path, buf, size);
}

/* The path of fd into path (of size bytes): its length, or 0 when there is
 * none. */
static size_t path_of(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = real_readlink(link, path, size - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return (size_t)n;
}

/* Whether the path of fd ends in name. */
static int named(int fd, const char *name)
{
    char path[4096];
    const size_t k = strlen(name);
    const size_t n = path_of(fd, path, sizeof path);
    return n != 0 && k != 0 && n >= k && strcmp(path + n - k, name) == 0;
}

/* Whether the path of fd begins with the directory dir. */
static int under(int fd, const char *dir)
{
    char path[4096];
    const size_t k = strlen(dir);
    const size_t n = path_of(fd, path, sizeof path);
    return n > k && k != 0 && strncmp(path, dir, k) == 0 && path[k] == '/';
}

/* Whether fd is a descriptor of the file of ZK_FAULT_FILE (or of the
 * name of ZK_FAULT_NAME, or under the directory of ZK_FAULT_UNDER). */
static int concerned(int fd)
{
    const char *v = getenv("ZK_FAULT_FILE");
    const char *name = getenv("ZK_FAULT_NAME");
    const char *dir = getenv("ZK_FAULT_UNDER");
    struct stat st;
    char *end = NULL;
    if (v == NULL && name == NULL && dir != NULL) return under(fd, dir);
    if (v == NULL && name != NULL) return named(fd, name);
    if (v == NULL || fstat(fd, &st) != 0) return 0;
    const unsigned long long dev = strtoull(v, &end, 10);
    if (end == NULL || *end != ':') return 0;
    const unsigned long long ino = strtoull(end + 1, NULL, 10);
    return (unsigned long long)st.st_dev == dev && (unsigned long long)st.st_ino == ino;
}

/* The error of a write that fails. */
static int failure(void)
{
    return number("ZK_FAULT_ERRNO") > 0 ? (int)number("ZK_FAULT_ERRNO") : EIO;
}

/* Whether the write into fd is one ZK_FAULT_ALSO fails. */
static int also_fails(int fd)
{
    static long writes;
    const char *v = getenv("ZK_FAULT_ALSO");
    const char *at = v != NULL ? strrchr(v, '@') : NULL;
    char name[4096];
    if (at == NULL || (size_t)(at - v) >= sizeof name) return 0;
    memcpy(name, v, (size_t)(at - v));
    name[at - v] = '\0';
    if (!named(fd, name)) return 0;
    return ++writes >= strtol(at + 1, NULL, 10);
}

__attribute__((destructor)) static void write_count(void)
{
    const char *file = getenv("ZK_FAULT_COUNT");
    if (file == NULL) return;
    FILE *f = fopen(file, "w");
    if (f == NULL) return;
    fprintf(f, "%ld\n", g_writes);
    fclose(f);
}

/* Before a write into fd: 0 to make it, -1 (errno EIO) to fail it. */
static int before_write(int fd)
{
    if (also_fails(fd)) {
        errno = failure();
        return -1;
    }
    if (!concerned(fd)) return 0;
    const long at = number("ZK_FAULT_AT");
    ++g_writes;
    if (at <= 0 || g_writes < at) return 0;
    if (getenv("ZK_FAULT_EIO") != NULL || number("ZK_FAULT_ERRNO") > 0) {
        errno = failure();
        return -1;
    }
    if (g_writes == at && number("ZK_FAULT_SIGNAL") > 0) raise((int)number("ZK_FAULT_SIGNAL"));
    return 0;
}

ssize_t write(int fd, const void *buf, size_t n)
{
    static write_fn real;
    if (real == NULL) real = (write_fn)dlsym(RTLD_NEXT, "write");
    if (before_write(fd) != 0) return -1;
    return real(fd, buf, n);
}

static ssize_t pwrite_through(const char *name, int fd, const void *buf, size_t n, off_t at)
{
    pwrite_fn real = (pwrite_fn)dlsym(RTLD_NEXT, name);
    if (before_write(fd) != 0) return -1;
    return real(fd, buf, n, at);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) { return pwrite_through("pwrite", fd, buf, n, at); }

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t at)
{
    return pwrite_through("pwrite64", fd, buf, n, at);
}

static int fallocate_through(const char *name, int fd, int mode, off_t at, off_t len)
{
    if (getenv("ZK_FAULT_NO_FALLOCATE") != NULL && concerned(fd)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    fallocate_fn real = (fallocate_fn)dlsym(RTLD_NEXT, name);
    return real(fd, mode, at, len);
}

int fallocate(int fd, int mode, off_t at, off_t len) { return fallocate_through("fallocate", fd, mode, at, len); }

int fallocate64(int fd, int mode, off_t at, off_t len)
{
    return fallocate_through("fallocate64", fd, mode, at, len);
}

/* The C library's posix_fallocate on a file system without fallocate: it
 * reads a byte of each block through the descriptor and writes it back,
 * zeros past the end. */
static int posix_fallocate_through(const char *name, int fd, off_t at, off_t len)
{
    if (getenv("ZK_FAULT_NO_FALLOCATE") != NULL && concerned(fd)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return EBADF;
        struct stat st;
        if (fstat(fd, &st) != 0) return errno;
        if (st.st_size < at + len && ftruncate(fd, at + len) != 0) return errno;
        return 0;
    }
    posix_fallocate_fn real = (posix_fallocate_fn)dlsym(RTLD_NEXT, name);
    return real(fd, at, len);
}

int posix_fallocate(int fd, off_t at, off_t len) { return posix_fallocate_through("posix_fallocate", fd, at, len); }

int posix_fallocate64(int fd, off_t at, off_t len)
{
    return posix_fallocate_through("posix_fallocate64", fd, at, len);
}

/* Before an open of path with flags: the signal of ZK_FAULT_OPEN. */
static void before_open(const char *path, int flags)
{
    const char *name = getenv("ZK_FAULT_OPEN");
    if (name == NULL || path == NULL || g_opened || (flags & O_ACCMODE) == O_RDONLY) return;
    const size_t n = strlen(path);
    const size_t k = strlen(name);
    if (k == 0 || n < k || strcmp(path + n - k, name) != 0) return;
    g_opened = 1;
    if (number("ZK_FAULT_SIGNAL") > 0) raise((int)number("ZK_FAULT_SIGNAL"));
}

/* Whether an open of path fails (errno set), for ZK_FAULT_OPEN_FAILS. */
static int open_fails(const char *path)
{
    const char *text = getenv("ZK_FAULT_OPEN_FAILS");
    if (text == NULL || *text == '\0' || path == NULL || strstr(path, text) == NULL) return 0;
    errno = number("ZK_FAULT_ERRNO") > 0 ? (int)number("ZK_FAULT_ERRNO") : EIO;
    return 1;
}

static int open_through(const char *real_name, const char *path, int flags, mode_t mode)
{
    open_fn real = (open_fn)dlsym(RTLD_NEXT, real_name);
    before_open(path, flags);
    if (open_fails(path)) return -1;
    return real(path, flags, mode);
}

static int openat_through(const char *real_name, int dir, const char *path, int flags, mode_t mode)
{
    openat_fn real = (openat_fn)dlsym(RTLD_NEXT, real_name);
    before_open(path, flags);
    if (open_fails(path)) return -1;
    return real(dir, path, flags, mode);
}

typedef int (*access_fn)(const char *, int);

int access(const char *path, int how)
{
    access_fn real = (access_fn)dlsym(RTLD_NEXT, "access");
    if (open_fails(path)) return -1;
    return real(path, how);
}

/* The mode argument of an open, where its flags say that one follows. */
static mode_t mode_of(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, unsigned int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = mode_of(flags, ap);
    va_end(ap);
    return open_through("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = mode_of(flags, ap);
    va_end(ap);
    return open_through("open64", path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = mode_of(flags, ap);
    va_end(ap);
    return openat_through("openat", dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list ap;
    mode_t mode;
    va_start(ap, flags);
    mode = mode_of(flags, ap);
    va_end(ap);
    return openat_through("openat64", dir, path, flags, mode);
}

/* The checked forms take no mode; they open as open does. */
int __open_2(const char *path, int flags) { return open_through("open", path, flags, 0); }

int __open64_2(const char *path, int flags) { return open_through("open64", path, flags, 0); }

/* Before a read of fd: 0 to make it, -1 (errno EIO) to fail it. */
static int before_read(int fd)
{
    const char *name = getenv("ZK_FAULT_READ");
    if (name == NULL || !named(fd, name)) return 0;
    const long at = number("ZK_FAULT_READ_AT") > 0 ? number("ZK_FAULT_READ_AT") : 1;
    if (++g_reads < at) return 0;
    errno = number("ZK_FAULT_ERRNO") > 0 ? (int)number("ZK_FAULT_ERRNO") : EIO;
    return -1;
}

ssize_t read(int fd, void *buf, size_t n)
{
    static read_fn real;
    if (real == NULL) real = (read_fn)dlsym(RTLD_NEXT, "read");
    if (before_read(fd) != 0) return -1;
    return real(fd, buf, n);
}

static ssize_t pread_through(const char *name, int fd, void *buf, size_t n, off_t at)
{
    pread_fn real = (pread_fn)dlsym(RTLD_NEXT, name);
    if (before_read(fd) != 0) return -1;
    return real(fd, buf, n, at);
}

ssize_t pread(int fd, void *buf, size_t n, off_t at) { return pread_through("pread", fd, buf, n, at); }

ssize_t pread64(int fd, void *buf, size_t n, off_t at) { return pread_through("pread64", fd, buf, n, at); }

/* A stream opened for reading the file of ZK_FAULT_READ: the C library
 * reads a stream inside itself, so it reads through read above. */
static ssize_t stream_read(void *cookie, char *buf, size_t n) { return read((int)(intptr_t)cookie, buf, n); }

static int stream_seek(void *cookie, off64_t *at, int whence)
{
    const off_t to = lseek((int)(intptr_t)cookie, (off_t)*at, whence);
    if (to < 0) return -1;
    *at = to;
    return 0;
}

static int stream_close(void *cookie) { return close((int)(intptr_t)cookie); }

/* A stream reading the descriptor fd through read above (and closing it).
 * It keeps the descriptor's number, as the C library's own stream would:
 * fileno gives it (an fstat or a pread of it sees the file). */
static FILE *faulted_stream(int fd, const char *mode)
{
    cookie_io_functions_t io = {stream_read, NULL, stream_seek, stream_close};
    FILE *f = fopencookie((void *)(intptr_t)fd, mode, io);
    if (f != NULL) f->_fileno = fd;
    return f;
}

static FILE *fopen_through(const char *real_name, const char *path, const char *mode)
{
    fopen_fn real = (fopen_fn)dlsym(RTLD_NEXT, real_name);
    /* The C library opens a stream inside itself, not through open above. */
    if (open_fails(path)) return NULL;
    FILE *f = real(path, mode);
    const char *name = getenv("ZK_FAULT_READ");
    if (f == NULL || name == NULL || mode == NULL || mode[0] != 'r' || strchr(mode, '+') != NULL) return f;
    const int fd = fileno(f);
    if (fd < 0 || !named(fd, name)) return f;
    /* The descriptor keeps close-on-exec as the stream was opened ("e"). */
    const int own = fcntl(fd, strchr(mode, 'e') != NULL ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    fclose(f);
    if (own < 0) return NULL;
    f = faulted_stream(own, mode);
    if (f == NULL) close(own);
    return f;
}

FILE *fopen(const char *path, const char *mode) { return fopen_through("fopen", path, mode); }

typedef FILE *(*fdopen_fn)(int, const char *);

/* A stream made of a descriptor of that file for reading: the same. */
FILE *fdopen(int fd, const char *mode)
{
    fdopen_fn real = (fdopen_fn)dlsym(RTLD_NEXT, "fdopen");
    const char *name = getenv("ZK_FAULT_READ");
    if (name == NULL || mode == NULL || mode[0] != 'r' || strchr(mode, '+') != NULL || !named(fd, name))
        return real(fd, mode);
    if (fcntl(fd, F_GETFD) < 0) return NULL;
    return faulted_stream(fd, mode);
}

FILE *fopen64(const char *path, const char *mode) { return fopen_through("fopen64", path, mode); }

/* Lookups of names (ZK_FAULT_LOOKUP): the calls of the kinds listed whose
 * path holds the text of ZK_FAULT_LOOKUP_PATH are counted together, and
 * the n-th of ZK_FAULT_LOOKUP_AT (or each) fails. The wrapper's own looks
 * at a descriptor or the working directory go to the C library's calls. */

typedef int (*stat_fn)(const char *, struct stat *);
typedef int (*fstatat_fn)(int, const char *, struct stat *, int);
typedef char *(*realpath_fn)(const char *, char *);
typedef char *(*getcwd_fn)(char *, size_t);
typedef ssize_t (*readlinkat_fn)(int, const char *, char *, size_t);
typedef DIR *(*opendir_fn)(const char *);
typedef DIR *(*fdopendir_fn)(int);
typedef struct dirent *(*readdir_fn)(DIR *);
typedef struct dirent64 *(*readdir64_fn)(DIR *);

static long g_lookups;

__attribute__((destructor)) static void write_lookup_count(void)
{
    const char *file = getenv("ZK_FAULT_LOOKUP_COUNT");
    if (file == NULL) return;
    FILE *f = fopen(file, "w");
    if (f == NULL) return;
    fprintf(f, "%ld\n", g_lookups);
    fclose(f);
}

/* Whether ZK_FAULT_LOOKUP lists the calls of kind. */
static int lookup_listed(const char *kind)
{
    const char *v = getenv("ZK_FAULT_LOOKUP");
    const size_t k = strlen(kind);
    while (v != NULL) {
        if (strncmp(v, kind, k) == 0 && (v[k] == ',' || v[k] == '\0')) return 1;
        v = strchr(v, ',');
        if (v != NULL) ++v;
    }
    return 0;
}

/* Whether path holds the text of ZK_FAULT_LOOKUP_PATH (any path, when it
 * is unset; NULL, a path not known, none then). */
static int lookup_holds(const char *path)
{
    const char *text = getenv("ZK_FAULT_LOOKUP_PATH");
    return text == NULL || (path != NULL && strstr(path, text) != NULL);
}

/* A lookup that concerns the wrapper (concerned): 0 to make it, -1 (errno
 * ZK_FAULT_ERRNO, EIO by default) to fail it. */
static int lookup_fails(int concerned)
{
    if (!concerned) return 0;
    const long at = number("ZK_FAULT_LOOKUP_AT");
    ++g_lookups;
    if (at > 0 && g_lookups != at) return 0;
    errno = failure();
    return -1;
}

/* Whether the lookup of name against the directory dir (AT_FDCWD: the
 * working directory) concerns the wrapper: the path it stands for is the
 * directory's path (as /proc/self/fd gives it), a '/' and name, the
 * directory's own for an empty name, name itself when absolute. */
static int lookup_at_holds(int dir, const char *name)
{
    char path[2 * PATH_MAX + 2];
    size_t n = 0;
    if (getenv("ZK_FAULT_LOOKUP_PATH") == NULL || name[0] == '/') return lookup_holds(name);
    const int saved = errno;
    if (dir == AT_FDCWD) {
        static getcwd_fn real;
        if (real == NULL) real = (getcwd_fn)dlsym(RTLD_NEXT, "getcwd");
        n = real(path, PATH_MAX) != NULL ? strlen(path) : 0;
    } else {
        n = path_of(dir, path, PATH_MAX);
    }
    errno = saved;
    if (n == 0) return lookup_holds(name);
    if (name[0] != '\0') snprintf(path + n, sizeof path - n, "/%s", name);
    /* A name too long to fit is still looked at whole. */
    return lookup_holds(path) || lookup_holds(name);
}

/* Whether the lookup of the directory of fd concerns the wrapper. */
static int lookup_fd_holds(int fd)
{
    char path[PATH_MAX];
    if (getenv("ZK_FAULT_LOOKUP_PATH") == NULL) return 1;
    const int saved = errno;
    const size_t n = fd >= 0 ? path_of(fd, path, sizeof path) : 0;
    errno = saved;
    return lookup_holds(n != 0 ? path : NULL);
}

static int stat_through(const char *real_name, const char *kind, const char *path, struct stat *st)
{
    stat_fn real = (stat_fn)dlsym(RTLD_NEXT, real_name);
    if (lookup_fails(lookup_listed(kind) && lookup_holds(path))) return -1;
    return real(path, st);
}

int stat(const char *path, struct stat *st) { return stat_through("stat", "stat", path, st); }

int stat64(const char *path, struct stat64 *st) { return stat_through("stat64", "stat", path, (struct stat *)st); }

int lstat(const char *path, struct stat *st) { return stat_through("lstat", "lstat", path, st); }

int lstat64(const char *path, struct stat64 *st)
{
    return stat_through("lstat64", "lstat", path, (struct stat *)st);
}

static int fstatat_through(const char *real_name, int dir, const char *name, struct stat *st, int flags)
{
    fstatat_fn real = (fstatat_fn)dlsym(RTLD_NEXT, real_name);
    if (lookup_fails(lookup_listed("fstatat") && lookup_at_holds(dir, name))) return -1;
    return real(dir, name, st, flags);
}

int fstatat(int dir, const char *name, struct stat *st, int flags)
{
    return fstatat_through("fstatat", dir, name, st, flags);
}

int fstatat64(int dir, const char *name, struct stat64 *st, int flags)
{
    return fstatat_through("fstatat64", dir, name, (struct stat *)st, flags);
}

/* realpath looks up its argument as given and, when it resolves, the
 * path it gives. */
char *realpath(const char *path, char *resolved)
{
    static realpath_fn real;
    if (real == NULL) real = (realpath_fn)dlsym(RTLD_NEXT, "realpath");
    if (lookup_listed("realpath")) {
        char result[PATH_MAX];
        const int saved = errno;
        const int held = lookup_holds(path) || (real(path, result) != NULL && lookup_holds(result));
        errno = saved;
        if (lookup_fails(held)) return NULL;
    }
    return real(path, resolved);
}

/* getcwd looks up the working directory it would give. */
char *getcwd(char *buf, size_t size)
{
    static getcwd_fn real;
    if (real == NULL) real = (getcwd_fn)dlsym(RTLD_NEXT, "getcwd");
    if (lookup_listed("getcwd")) {
        char here[PATH_MAX];
        const int saved = errno;
        const int held = lookup_holds(real(here, sizeof here));
        errno = saved;
        if (lookup_fails(held)) return NULL;
    }
    return real(buf, size);
}

ssize_t readlink(const char *path, char *buf, size_t size)
{
    if (lookup_fails(lookup_listed("readlink") && lookup_holds(path))) return -1;
    return real_readlink(path, buf, size);
}

ssize_t readlinkat(int dir, const char *name, char *buf, size_t size)
{
    readlinkat_fn real = (readlinkat_fn)dlsym(RTLD_NEXT, "readlinkat");
    if (lookup_fails(lookup_listed("readlink") && lookup_at_holds(dir, name))) return -1;
    return real(dir, name, buf, size);
}

/* opendir also fails as an open, for ZK_FAULT_OPEN_FAILS. */
DIR *opendir(const char *path)
{
    opendir_fn real = (opendir_fn)dlsym(RTLD_NEXT, "opendir");
    if (lookup_fails(lookup_listed("opendir") && lookup_holds(path))) return NULL;
    if (open_fails(path)) return NULL;
    return real(path);
}

DIR *fdopendir(int fd)
{
    fdopendir_fn real = (fdopendir_fn)dlsym(RTLD_NEXT, "fdopendir");
    if (lookup_fails(lookup_listed("opendir") && lookup_fd_holds(fd))) return NULL;
    return real(fd);
}

/* A read of a directory that fails part-way: NULL with errno set, where
 * its end gives NULL with errno as it was. */
struct dirent *readdir(DIR *d)
{
    static readdir_fn real;
    if (real == NULL) real = (readdir_fn)dlsym(RTLD_NEXT, "readdir");
    if (lookup_fails(lookup_listed("readdir") && lookup_fd_holds(dirfd(d)))) return NULL;
    return real(d);
}

struct dirent64 *readdir64(DIR *d)
{
    static readdir64_fn real;
    if (real == NULL) real = (readdir64_fn)dlsym(RTLD_NEXT, "readdir64");
    if (lookup_fails(lookup_listed("readdir") && lookup_fd_holds(dirfd(d)))) return NULL;
    return real(d);
}

/* ZK_FAULT_NO_MEMFD: no file in memory, as on a kernel without one. */
typedef int (*memfd_create_fn)(const char *, unsigned int);

int memfd_create(const char *name, unsigned int flags)
{
    if (getenv("ZK_FAULT_NO_MEMFD") != NULL) {
        errno = ENOSYS;
        return -1;
    }
    memfd_create_fn real = (memfd_create_fn)dlsym(RTLD_NEXT, "memfd_create");
    return real(name, flags);
}
