// The key-management exit: binding the user's library (dynlink) and the
// three calls of the KmExit protocol (initialise, compress, decompress).
//
// The library is loaded only from the installation: <dir>/../lib/<name>.so
// with dir the absolute ZARK_PATH (else /usr/bin), resolved to a canonical
// path, never searched by the loader. Its name is a plain file name, the
// file and its directory are not writable by group or others, every symbol
// is resolved at load time, and the function must be defined in the
// library itself.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/zk_boundary.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_run.h"
#include "zk_cr_pw.h"
#include "zkupmod.h"

namespace {

constexpr std::size_t kLibraryPathMax = 511;
constexpr int32_t kMessageBytes = 128;
constexpr std::string_view kDefaultDirectory = "/usr/bin";
constexpr char kDefaultLibrary[] = "libzarkkm";

bool library_name_ok(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.size() > ZK_KM_LIBRARY - 1) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool function_name_ok(std::string_view name)
{
    if (name.empty() || name.size() > ZK_KM_FUNCTION - 1) return false;
    if (name.front() >= '0' && name.front() <= '9') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

int32_t refuse(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, zark::msg::shown_text(detail).c_str());
    return ZK_RC_KM_BIND;
}

// Not writable by group or others.
bool guarded(const struct stat &st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The directory the library is looked for in (<dir>/../lib): ZARK_PATH,
// else /usr/bin, and its bin when it names the installation root.
std::string library_directory()
{
    std::string dir(kDefaultDirectory);
    if (const char *env = std::getenv("ZARK_PATH"); env != nullptr && *env != '\0') dir = env;
    if (::access((dir + "/zark").c_str(), X_OK) != 0 && ::access((dir + "/bin/zark").c_str(), X_OK) == 0)
        dir += "/bin";
    return dir + "/../lib";
}

// The canonical path of the library, checked; empty with the answer set.
std::string library_path(const char *library, int32_t &answer)
{
    answer = 0;
    if (const char *env = std::getenv("ZARK_PATH"); env != nullptr && *env != '\0' && env[0] != '/') {
        answer = refuse("dlopen", "ZARK_PATH is not an absolute path");
        return {};
    }
    if (!library_name_ok(library)) {
        answer = refuse("dlopen", "library name not valid");
        return {};
    }
    // ZARK_PATH names the program's directory; when it names the
    // installation above it (the program at <dir>/bin/zark, as the data
    // files are found too), the library lives beside that bin directory.
    const std::string libdir = library_directory();
    char canon[PATH_MAX];
    if (::realpath(libdir.c_str(), canon) == nullptr) {
        answer = refuse("dlopen", libdir + ": " + std::strerror(errno));
        return {};
    }
    const std::string path = std::string(canon) + "/" + library + ".so";
    if (path.size() > kLibraryPathMax) {
        answer = refuse("dlopen", "library path longer than 511 characters");
        return {};
    }
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) {
        answer = refuse("dlopen", path + ": " + std::strerror(errno));
        return {};
    }
    const std::string file(real);
    const std::string parent = file.substr(0, file.rfind('/'));
    // A symbolic link in lib/ may not lead to a library elsewhere: the
    // file itself, links resolved, lies in the installation's lib/.
    if (parent != canon) {
        answer = refuse("dlopen", path + " leads to " + file + ", outside " + canon);
        return {};
    }
    struct stat fs {};
    struct stat ds {};
    struct stat ls {};
    if (::stat(file.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode) || !guarded(fs) ||
        ::stat(parent.empty() ? "/" : parent.c_str(), &ds) != 0 || !guarded(ds) ||
        ::stat(canon, &ls) != 0 || !guarded(ls)) {
        answer = refuse("dlopen", file + ": not a regular file, or writable by group or others");
        return {};
    }
    return file;
}

// The cells of one call. The exit writes its key into a buffer of the
// call's own (zero-filled, wiped afterwards); only a key of a valid length
// from the compression or decompression call reaches the run's key.
struct Cells {
    int32_t function;
    int32_t answer;
    int32_t infolen;
    int32_t keylen;
    int32_t msglen;
    uint8_t key[ZK_KEY_TEXT + 1] = {};

    Cells(int32_t f, int32_t a, int32_t info, int32_t klen, int32_t mlen)
        : function(f), answer(a), infolen(info), keylen(klen), msglen(mlen)
    {
    }
    ~Cells() { zk_wipe(key, sizeof key); }
    Cells(const Cells &) = delete;
    Cells &operator=(const Cells &) = delete;

    // Takes the key when its length is 1 to 64.
    void give_key(UtilityControl &u) const
    {
        if (keylen <= 0) return;
        zk_wipe(u.key, sizeof u.key);
        std::memcpy(u.key, key, static_cast<std::size_t>(keylen));
        u.keylen = keylen;
    }
};

void call(UtilityControl &u, Cells &c)
{
    // The message area starts empty, so that a message length the exit
    // leaves as it was shows nothing.
    std::memset(u.seg_header, 0, sizeof u.seg_header);
    char *parameter = reinterpret_cast<char *>(u.km_buffer) + ZK_KM_FUNCTION + ZK_KM_LIBRARY;
    u.km_fn(&c.function, &c.answer, &u.km_user, parameter, &c.infolen, u.km_buffer, &c.keylen, c.key,
            &c.msglen, reinterpret_cast<char *>(u.seg_header));
}

// The exit's message, at most 128 characters; an empty text is none.
void print_message(UtilityControl &u, int32_t msglen)
{
    if (msglen <= 0) return;
    const int32_t n = msglen < kMessageBytes ? msglen : kMessageBytes;
    u.seg_header[n] = 0;
    if (u.seg_header[0] == 0) return;
    std::fprintf(stderr, "\nExit Message: %s\n", reinterpret_cast<const char *>(u.seg_header));
}

bool bound(const UtilityControl &u)
{
    return u.km_fn != nullptr && u.km_buffer != nullptr;
}

}  // namespace

namespace zark::run {

std::string km_library_file(const UtilityControl &u)
{
    if (u.km_buffer == nullptr) return {};
    const char *library = reinterpret_cast<const char *>(u.km_buffer) + ZK_KM_FUNCTION;
    const std::string name = library[0] != '\0' ? library : kDefaultLibrary;
    if (!library_name_ok(name)) return {};
    return library_directory() + "/" + name + ".so";
}

int32_t km_check_names(std::string_view function, std::string_view library)
{
    return function_name_ok(function) && library_name_ok(library) ? 0 : ZK_RC_KMEXIT;
}

int32_t km_initialise(UtilityControl &u)
{
    if (!bound(u)) return 0;
    // The key length arrives 0: a key is what the exit sets (its area
    // holds ZK_KEY_MAX bytes), so a cell it leaves alone is no key.
    Cells c{-1, 0, kKmInfoBytes, 0, kMessageBytes};
    call(u, c);
    if (c.answer != 0) return ZK_RC_EXIT;
    if (u.show == ZK_SHOW_ALL) print_message(u, c.msglen);
    return 0;
}

int32_t km_compress(UtilityControl &u)
{
    if (!bound(u)) return 0;
    Cells c{1, 0, kKmInfoBytes, 0, kMessageBytes};
    call(u, c);
    if (c.answer != 0 || c.keylen < 0 || c.keylen > ZK_KEY_MAX || c.infolen < 0 || c.infolen > kKmInfoBytes)
        return ZK_RC_EXIT;
    if (u.show != ZK_SHOW_NONE) print_message(u, c.msglen);
    u.infolen = c.infolen;
    c.give_key(u);
    // Asking for key management never writes a ZARKFILE in the clear: with
    // no key from the exit (and no password given) the run stops before
    // anything is written, whatever the mode (adc alone would write the
    // blocks unenciphered, an encrypting mode a file nothing opens).
    if (u.keylen == 0) return ZK_RC_KM_NO_KEY;
    return 0;
}

int32_t km_decompress(UtilityControl &u, int32_t answer)
{
    if (!bound(u)) return 0;
    if (u.infolen < 0 || u.infolen > kKmInfoBytes) return ZK_RC_EXIT;
    Cells c{0, answer, u.infolen, 0, 0};
    call(u, c);
    if (c.answer != 0 || c.keylen < 0 || c.keylen > ZK_KEY_MAX) return ZK_RC_EXIT;
    c.give_key(u);
    return 0;
}

void km_release(UtilityControl &u)
{
    if (u.km_buffer != nullptr) {
        zk_wipe(u.km_buffer, ZK_KM_BUFFER);
        std::free(u.km_buffer);
        u.km_buffer = nullptr;
    }
    if (u.km_handle != nullptr) {
        ::dlclose(u.km_handle);
        u.km_handle = nullptr;
    }
    u.km_fn = nullptr;
}

}  // namespace zark::run

static void dynlink_body(const char *library, const char *function, int32_t *answer, void **handle,
                         KmExit *fn)
{
    if (answer == nullptr) return;
    if (library == nullptr || function == nullptr || handle == nullptr || fn == nullptr) {
        *answer = ZK_RC_KM_BIND;
        return;
    }
    *handle = nullptr;
    *fn = nullptr;
    if (!function_name_ok(function)) {
        *answer = refuse("dlsym", "function name not valid");
        return;
    }
    const std::string path = library_path(library, *answer);
    if (*answer != 0) return;

    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char *e = ::dlerror();
        *answer = refuse("dlopen", e != nullptr ? e : path);
        return;
    }
    ::dlerror();
    void *sym = ::dlsym(lib, function);
    const char *e = ::dlerror();
    if (sym == nullptr || e != nullptr) {
        *answer = refuse("dlsym", e != nullptr ? e : std::string(function) + ": no address");
        ::dlclose(lib);
        return;
    }
    // The function must come from the library itself, not from one it
    // depends on.
    Dl_info info{};
    struct link_map *map = nullptr;
    if (::dladdr(sym, &info) == 0 || ::dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        info.dli_fname == nullptr || map->l_name == nullptr || std::strcmp(info.dli_fname, map->l_name) != 0) {
        *answer = refuse("dlsym", std::string(function) + " is not defined in " + path);
        ::dlclose(lib);
        return;
    }
    *handle = lib;
    *fn = reinterpret_cast<KmExit>(sym);
}

extern "C" void dynlink(const char *library, const char *function, int32_t *answer, void **handle,
                        KmExit *fn)
{
    zark::answer_in(answer, [&] { dynlink_body(library, function, answer, handle, fn); });
}
