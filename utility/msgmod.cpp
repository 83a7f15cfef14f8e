// zark - the message module: the message text file, the words for a return
// code, the final message and the elapsed-time line.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "common/zk_boundary.h"
#include "fileio/zark_unix_makros.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"

extern "C" {

char msgbuf[ZK_MSG_BUFFER];
char msgtxt[ZK_MSG_BUFFER];

const char unknerr[2][40] = {"\nUnknown Error: %04d\n\n", "\nUnbekannter Fehler: %04d\n\n"};

}  // extern "C"

namespace {

constexpr int64_t kText900 = 348;
constexpr int64_t kText998 = 349;
constexpr int64_t kText999 = 350;
constexpr std::size_t kFinalText = 79;  // characters of the final message

bool valid(MsgHandle *const *slot)
{
    return slot != nullptr && *slot != nullptr && (*slot)->self == *slot;
}

void fallback(char *buffer, int64_t number)
{
    std::snprintf(buffer, ZK_MSG_BUFFER, "Meldung %ld\n", static_cast<long>(number));
}

// The system's words for an error number.
std::string system_text(uint32_t number)
{
    return std::strerror(static_cast<int>(number & 0xFFFFFFu));
}

// A system error's words and the file it concerns (the token, when there
// is one): "<words>: <name>", the name cut at its front ("..." and its end)
// so that the whole fits the final message.
std::string system_with_name(const std::string &words, const char *name)
{
    if (name == nullptr || *name == '\0') return words;
    const std::string out = words + ": ";
    if (out.size() + 4 > kFinalText) return words;
    return out + zark::msg::shown_name(zark::msg::shown_text(name), kFinalText - out.size());
}

// Why the open message file cannot give the texts of the numbers it is
// opened for (at least up to highest): empty, shorter than their records,
// or records that hold no text (a first byte zero); empty when it can. A
// read of it that fails is no text missing: error receives the system's
// error number (else 0).
std::string texts_missing(const MsgHandle &h, int &error)
{
    error = 0;
    struct stat st {};
    const int fd = ::fileno(h.stream);
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    const int64_t first = std::max<int64_t>(h.lowest, 1);
    const int64_t last = h.highest;
    if (last < first) return {};
    const int64_t need = (last + 1) * ZK_MSG_RECORD;
    if (st.st_size == 0) return "the file is empty";
    if (st.st_size < need)
        return "shorter than " + std::to_string(need) + " bytes (" + std::to_string(last + 1) + " records of " +
               std::to_string(ZK_MSG_RECORD) + ")";
    int64_t empty = 0;
    int64_t first_empty = -1;
    for (int64_t n = first; n <= last; ++n) {
        char c = 0;
        const ssize_t got = ::pread(fd, &c, 1, static_cast<off_t>(n * ZK_MSG_RECORD));
        if (got < 0) {
            error = errno != 0 ? errno : EIO;
            return {};
        }
        if (got != 1 || c == '\0') {
            ++empty;
            if (first_empty < 0) first_empty = n;
        }
    }
    if (empty == last - first + 1) return "no record holds a text (zero bytes)";
    if (empty == 1) return "message " + std::to_string(first_empty) + " has no text";
    if (empty > 1) return std::to_string(empty) + " messages have no text, the first " + std::to_string(first_empty);
    return {};
}

// An open message file: its handle (first: the handle's address is the
// file's), the path it was opened by, and the system's error number of the
// first read of it that failed (0 while it reads). A run, the listing and
// put_zkmsg name such a file with that error (the texts it could not give
// are never shown as texts it lacks).
struct OpenFile {
    MsgHandle handle;
    int read_error;
    std::array<char, ZK_MSG_NAME_MAX + 1> path;
};
static_assert(std::is_standard_layout_v<OpenFile>);

// The open file of a handle msgopn made (valid() said so).
OpenFile &open_file(MsgHandle &h) { return *reinterpret_cast<OpenFile *>(&h); }

void note_read_failure(MsgHandle &h, int error)
{
    OpenFile &f = open_file(h);
    if (f.read_error == 0) f.read_error = error != 0 ? error : EIO;
}

// The line that names a message file that cannot be read, and why.
void say_unreadable(const std::string &path, int error)
{
    std::fprintf(stderr, "zark_msg.dat cannot be read: %s: %s\n", zark::msg::shown_text(path).c_str(),
                 zark::fio::file_error_text(error).c_str());
}

// The text of a return code, formatted with the token (or an empty one).
void code_text(std::span<char> out, const char *text, const char *token)
{
    const zark::msg::Arg arg(token != nullptr ? token : "");
    zark::msg::format(out, text, std::span(&arg, 1));
}

}  // namespace

extern "C" {

static void msgopn_body(MsgHandle **slot, int32_t *rc, int32_t *mode, void **user, const char *name,
                        int32_t *highest, int32_t *lowest)
{
    if (rc == nullptr) return;
    if (slot == nullptr) {
        *rc = -1;
        return;
    }
    *slot = nullptr;
    const int32_t m = mode != nullptr ? *mode : -1;
    if (m < 0 || m > 2) {
        *rc = -1;
        return;
    }
    std::array<char, ZK_MSG_NAME_MAX + 1> path{};
    if (name != nullptr) {
        const std::size_t len = std::strlen(name);
        if (len > ZK_MSG_NAME_MAX) {
            *rc = -1;
            return;
        }
        std::memcpy(path.data(), name, len);
    } else {
        zark::fio::DataFileTrouble trouble;
        const int found = zark::fio::find_data_file(FIO_DATA_MESSAGES, path.data(), &trouble);
        if (found != 0) {
            *rc = found;
            // Standard error: standard output may carry a run's data.
            if (!trouble.path.empty() && trouble.error == ENOMEM) {
                // No memory to look at it: the caller says so.
                *rc = -1;
            } else if (!trouble.path.empty()) {
                // Found, but it cannot be read or is no regular file.
                *rc = ZK_RC_MSG_READ;
                say_unreadable(trouble.path, trouble.error);
            } else if (found == FIO_RC_DATA_FILE_MISSING) {
                std::fprintf(stderr, "%s\n", zark::fio::missing_text(FIO_DATA_MESSAGES).c_str());
            }
            return;
        }
    }
    auto *file = static_cast<OpenFile *>(std::calloc(1, sizeof(OpenFile)));
    if (file == nullptr) {
        *rc = -1;
        return;
    }
    file->path = path;
    MsgHandle *h = &file->handle;
    h->self = h;
    h->user = user != nullptr ? *user : nullptr;
    h->reclen = ZK_MSG_RECORD;
    h->mode = m;
    h->highest = highest != nullptr ? *highest : ZK_MSG_HIGHEST;
    h->lowest = lowest != nullptr ? *lowest : ZK_MSG_LOWEST;
    // A FIFO or a device is never read (its read could wait or never end).
    int err = 0;
    zark::fio::FilePtr stream = zark::fio::open_regular(path.data(), err);
    if (!stream) {
        std::free(file);
        // No memory for the stream: the caller says so.
        *rc = err == ENOMEM ? -1 : ZK_RC_MSG_READ;
        if (err == ENOMEM) return;
        if (name == nullptr) say_unreadable(path.data(), err);
        return;
    }
    // Named once, when it is opened; the texts it lacks are "Meldung <n>".
    // A file whose texts cannot be read is not opened.
    h->stream = stream.get();
    int error = 0;
    const std::string why = texts_missing(*h, error);
    if (error != 0) {
        std::free(file);
        *rc = error == ENOMEM ? -1 : ZK_RC_MSG_READ;
        if (error != ENOMEM && name == nullptr) say_unreadable(path.data(), error);
        return;
    }
    h->stream = stream.release();
    *slot = h;
    *rc = 0;
    if (!why.empty())
        std::fprintf(stderr, "zark_msg.dat cannot give its texts: %s: %s\n",
                     zark::msg::shown_text(path.data()).c_str(), why.c_str());
}

extern "C" void msgopn(MsgHandle **slot, int32_t *rc, int32_t *mode, void **user, const char *name,
                       int32_t *highest, int32_t *lowest)
{
    zark::answer_in(rc, [&] { msgopn_body(slot, rc, mode, user, name, highest, lowest); });
}

static void msgload_body(MsgHandle **slot, int32_t *rc, char *buffer, int64_t number)
{
    if (rc == nullptr) return;
    if (!valid(slot) || buffer == nullptr) {
        *rc = -1;
        return;
    }
    *rc = 0;
    MsgHandle &h = **slot;
    const int64_t asked = number;
    if (number >= h.highest) {
        if (number == 999) number = kText999;
        else if (number == 900) number = kText900;
        else if (number == 998) number = kText998;
    }
    if (number > h.highest || number < h.lowest || number < 0) {
        fallback(buffer, asked);
        return;
    }
    std::memset(buffer, 0, ZK_MSG_RECORD + 2);
    // The caller's errno stays as it was.
    const int saved = errno;
    errno = 0;
    const bool placed = fseeko(h.stream, static_cast<off_t>(number) * ZK_MSG_RECORD, SEEK_SET) == 0;
    const std::size_t got = placed ? std::fread(buffer, 1, ZK_MSG_RECORD, h.stream) : 0;
    const int error = errno;
    errno = saved;
    if (!placed || std::ferror(h.stream) != 0) {
        // The file cannot be read: no text stands for the one asked, and
        // the failure is noted for the run (or the caller) to name.
        std::clearerr(h.stream);
        *rc = ZK_RC_MSG_READ;
        note_read_failure(h, error);
        std::snprintf(buffer, ZK_MSG_BUFFER, "zark_msg.dat: %s\n", std::strerror(open_file(h).read_error));
        return;
    }
    if (got == 0) {
        // Behind the end of a file shorter than its records.
        std::clearerr(h.stream);
        *rc = ZK_RC_MSG_READ;
        fallback(buffer, asked);
        return;
    }
    buffer[ZK_MSG_RECORD] = '\n';
    buffer[ZK_MSG_RECORD + 1] = '\0';
    // A record without a text (zeroed) says no more than one not there.
    if (buffer[0] == '\0' && number != 0) {
        *rc = ZK_RC_MSG_READ;
        fallback(buffer, asked);
    }
}

extern "C" void msgload(MsgHandle **slot, int32_t *rc, char *buffer, int64_t number)
{
    zark::answer_in(rc, [&] { msgload_body(slot, rc, buffer, number); });
}

static void msgcls_body(MsgHandle **slot, int32_t *rc)
{
    if (!valid(slot)) {
        if (rc != nullptr) *rc = -1;
        return;
    }
    std::fclose((*slot)->stream);
    std::free(&open_file(**slot));
    *slot = nullptr;
    if (rc != nullptr) *rc = 0;
}

extern "C" void msgcls(MsgHandle **slot, int32_t *rc)
{
    zark::answer_in(rc, [&] { msgcls_body(slot, rc); });
}

static void put_zkmsg_body(int32_t *rc)
{
    if (rc == nullptr || *rc == 0) return;
    const uint32_t n = static_cast<uint32_t>(*rc) & ZK_RC_SYSTEM_MASK;
    // -1 and the codes above the highest message number: the message the
    // table of return codes words them with.
    int64_t number = n;
    if (*rc == -1 || (n > ZK_MSG_HIGHEST && n < static_cast<uint32_t>(ZK_RC_SYSTEM_MARK)))
        if (const int worded = zark::msg::message_of(*rc); worded != 0) number = worded;
    if (number == n && n >= static_cast<uint32_t>(ZK_RC_SYSTEM_MARK)) {
        std::fprintf(stderr, "%s\n", system_text(n).c_str());
        return;
    }
    MsgHandle *h = nullptr;
    int32_t code = 0;
    int32_t mode = ZK_MSG_MODE_ONCE;
    int32_t highest = ZK_MSG_HIGHEST;
    int32_t lowest = ZK_MSG_LOWEST;
    msgopn(&h, &code, &mode, nullptr, nullptr, &highest, &lowest);
    if (code != 0) {
        std::fprintf(stderr, "Fehler %d\n", static_cast<int>(n));
        return;
    }
    char buffer[ZK_MSG_BUFFER];
    msgload(&h, &code, buffer, number);
    if (zark::msg::read_error(&h) != 0) {
        // As where the file cannot be opened: the file and why, the code.
        zark::msg::tell_unreadable(&h);
        std::fprintf(stderr, "Fehler %d\n", static_cast<int>(n));
        msgcls(&h, &code);
        return;
    }
    std::array<char, 256> text{};
    code_text(text, buffer, nullptr);
    std::fputs(text.data(), stderr);
    msgcls(&h, &code);
}

extern "C" void put_zkmsg(int32_t *rc)
{
    zark::c_boundary([&] { put_zkmsg_body(rc); }, [](zark::Thrown) {});
}

static int file_id_body(int32_t *rc)
{
    if (rc == nullptr) return 0;
    const auto c = static_cast<uint32_t>(*rc);
    int id = 0;
    if (c >= 0xA0000001u && c <= 0xAFFFFFFFu) id = 113;
    else if (c >= 0xE0000001u && c <= 0xEFFFFFFFu) id = 112;
    else if (c >= 0xF0000001u && c <= 0xFFFFFFFEu) id = 110;
    else if (c >= 0xC0000001u && c <= 0xCFFFFFFFu) id = 114;
    else if (c >= 0xD0000001u && c <= 0xDFFFFFFFu) id = 115;
    else if (c >= 0x80000001u && c <= 0x8FFFFFFFu) id = 270;
    if (id != 0) *rc = static_cast<int32_t>(c & ~ZK_CLASS_MASK);
    return id;
}

extern "C" int file_id(int32_t *rc)
{
    return zark::answer_or(0, [&] { return file_id_body(rc); });
}

static void msg_final_body(MsgHandle **slot, int32_t code, const char *token, int32_t german)
{
    const auto c = static_cast<uint32_t>(code);
    const uint32_t n = c & 0xFFFFFFu;
    const int64_t highest = valid(slot) ? (*slot)->highest : ZK_MSG_HIGHEST;
    std::array<char, 256> text{};
    std::size_t len = 0;
    // -1 and the codes above the highest message number that the table
    // of return codes words by a message of their own.
    const int worded = code == -1 || n > highest ? zark::msg::message_of(code) : 0;
    // The message of a number without its line end; where the message
    // file cannot be read, the file and the system's words for why.
    const auto message = [&](int64_t number) {
        int32_t rc = 0;
        msgload(slot, &rc, msgbuf, number);
        if (rc < 0) fallback(msgbuf, number);
        if (const int error = rc == ZK_RC_MSG_READ ? zark::msg::read_error(slot) : 0; error != 0) {
            const std::string words = system_with_name(std::strerror(error), zark::msg::file_path(slot).c_str());
            std::snprintf(text.data(), text.size(), "%s", words.c_str());
            len = std::strlen(text.data());
            return;
        }
        code_text(text, msgbuf, token);
        len = std::strlen(text.data());
        while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == ' ')) --len;
    };
    if (worded != 0) {
        message(worded);
    } else if ((c & static_cast<uint32_t>(ZK_RC_SYSTEM_MARK)) != 0) {
        const std::string words = system_with_name(system_text(n), token);
        std::snprintf(text.data(), text.size(), "%s", words.c_str());
        len = std::strlen(text.data());
    } else if ((n >= 1 && n <= highest) || code == 998 || code == 999) {
        message(n);
    } else {
        std::snprintf(text.data(), text.size(), unknerr[german != 0 ? 1 : 0], static_cast<int>(code));
        len = std::strlen(text.data());
    }
    len = std::min(len, kFinalText);
    std::memcpy(msgtxt, text.data(), len);
    msgtxt[len] = '\0';
    std::fprintf(stderr, "\n>>> %s", msgtxt);
    std::fputs("\n\n", stderr);
}

extern "C" void msg_final(MsgHandle **slot, int32_t code, const char *token, int32_t german)
{
    zark::c_boundary([&] { msg_final_body(slot, code, token, german); }, [](zark::Thrown) {});
}

int32_t msg_language(MsgHandle **slot)
{
    int32_t rc = 0;
    msgload(slot, &rc, msgtxt, 0);
    if (rc != 0) return 0;
    return msgtxt[0] == 'D' && msgtxt[1] == 'E' ? 1 : 0;
}

static void msg_cputime_body(MsgHandle **slot, int64_t start)
{
    const auto seconds = static_cast<int32_t>(static_cast<int64_t>(std::time(nullptr)) - start);
    zark::msg::show(slot, msgbuf, 125, {seconds, 0});
}

extern "C" void msg_cputime(MsgHandle **slot, int64_t start)
{
    zark::c_boundary([&] { msg_cputime_body(slot, start); }, [](zark::Thrown) {});
}

}  // extern "C"

bool zark::msg::final_shown(MsgHandle **slot, int32_t code, const char *token, int32_t german)
{
    return zark::c_boundary(
        [&] {
            msg_final_body(slot, code, token, german);
            return true;
        },
        [](zark::Thrown) { return false; });
}

namespace zark::msg {

int read_error(MsgHandle *const *slot)
{
    return valid(slot) ? open_file(**slot).read_error : 0;
}

std::string file_path(MsgHandle *const *slot)
{
    return valid(slot) ? std::string(open_file(**slot).path.data()) : std::string();
}

void tell_unreadable(MsgHandle *const *slot)
{
    if (const int error = read_error(slot); error != 0) say_unreadable(file_path(slot), error);
}

}  // namespace zark::msg
