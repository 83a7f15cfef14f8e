// The run driver zarkup: defaults, parameters from the string and the
// parameter file, messages, log file, translation table, title, key-
// management exit, utility exits, settings, the file loop of the direction,
// the final message and the return code.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/zk_boundary.h"
#include "fileio/fiomod_waiting.h"
#include "fileio/zark_unix_makros.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_files_log.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "utility/zkupmod_runfiles.h"
#include "utility/zkupmod_signals.h"
#include "cmpmod.h"
#include "zk_cr_pw.h"
#include "zrkmod.h"

namespace zark::run {

namespace {

RunState g_state;

constexpr int32_t kLineBytes = 2048;
constexpr uint32_t kParfileClass = 0xCF000000u;
constexpr char kDefaultLibrary[] = "libzarkkm";
// The most of a log's name the final message shows beside its text.
constexpr std::size_t kShownLogName = 38;
// What the final messages of 192 and 190 leave of their 79 characters for
// the name they end with (its end shown, the file's own name).
constexpr std::size_t kNotRegularRoom = 79 - 20;
constexpr std::size_t kZeroByteRoom = 79 - 41;
// The most of a name whose lookup failed the final message shows beside
// the system's words.
constexpr std::size_t kShownLookupName = 64;
// The final message of a ZARKFILE that ends behind a member's section
// trailer, without its final trailer (353 in its first words).
constexpr int32_t kMsgNoFinalTrailer = 395;

int32_t with_errno(uint32_t cls)
{
    const int e = errno != 0 ? errno : EIO;
    return static_cast<int32_t>(cls | static_cast<uint32_t>(e));
}

// The two parameter blocks; they may hold a password, so they are wiped.
struct Blocks {
    Blocks()
    {
        zk_param_clear(&cmd);
        zk_param_clear(&file);
    }
    ~Blocks()
    {
        zk_param_wipe(&cmd);
        zk_param_wipe(&file);
    }
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    ParamBlock cmd;
    ParamBlock file;
};

// The final message of a system error names this file (a parameter file
// or a translation table: the run ends there).
const char *named(std::string_view name)
{
    state().token.assign(name);
    return state().token.c_str();
}

// The final message of a parse that failed names the item it stopped at,
// as typed.
const char *stopped_item() { return named(zark::util::shown_item(zark::util::failed_item())); }

// Keeps the items the last parse set, as typed, for what the merge names.
void keep_typed(std::array<std::string, ZK_PARAM_SLOTS> &into)
{
    for (int32_t slot = 1; slot < ZK_PARAM_SLOTS; ++slot)
        if (const std::string_view item = zark::util::typed_item(slot); !item.empty())
            into[static_cast<std::size_t>(slot)] = zark::util::shown_item(item);
}

// Step 4: the lines of the parameter file into the file block. A system
// error (the file missing, a directory, unreadable) names the file; so
// does a file that is no regular file (a FIFO or a device is never read:
// the read could wait or never end), 192, and a line that holds a zero
// byte (which would cut its value short), 190 naming the file and line.
int32_t read_parfile(UtilityControl &u, ParamBlock &file, const char *&token)
{
    const std::string name(zark::util::name_text(u.parfile_name));
    // A name of a descriptor is read only when the caller handed it over.
    const int32_t refused = descriptor_refused(name, Access::Read);
    int err = refused & 0xFFFFFF;
    const zark::fio::FilePtr f =
        refused == 0 ? zark::fio::open_regular(name.c_str(), err) : zark::fio::FilePtr(nullptr, &std::fclose);
    if (!f) {
        if (u.show != ZK_SHOW_NONE) std::fputs("Can't open parfile\n", stderr);
        token = named(name);
        if (err == zark::fio::kNotRegular) {
            token = named(zark::msg::shown_name(name, kNotRegularRoom));
            return static_cast<int32_t>(ZK_CLASS_PARMFILE | static_cast<uint32_t>(ZK_RC_NOT_REGULAR));
        }
        errno = err;
        return with_errno(kParfileClass);
    }
    auto *line = static_cast<char *>(std::calloc(1, kLineBytes));
    if (line == nullptr) {
        if (u.show != ZK_SHOW_NONE) std::fputs("Out of buffer for parfile\n", stderr);
        return no_memory();
    }
    int32_t rc = 0;
    int64_t number = 1;
    errno = 0;
    for (;;) {
        // One line, or a piece of kLineBytes - 1 characters of a longer one.
        int32_t n = 0;
        bool ended = false;
        for (int c = 0; n < kLineBytes - 1 && (c = std::getc(f.get())) != EOF;) {
            line[n++] = static_cast<char>(c);
            if (c == '\n') {
                ended = true;
                break;
            }
        }
        if (n == 0) break;
        const bool zero_byte = std::memchr(line, '\0', static_cast<std::size_t>(n)) != nullptr;
        if (ended) --n;
        line[n] = '\0';
        if (zero_byte) {
            rc = ZK_RC_PARFILE_NUL;
            token = named(zark::msg::shown_name(name + " line " + std::to_string(number), kZeroByteRoom));
            break;
        }
        char *tok = nullptr;
        rc = parse_cmd(line, &n, &file, &tok, 'P');
        token = tok;
        if (rc != 0) {
            token = stopped_item();
            break;
        }
        keep_typed(state().typed_file);
        if (ended) ++number;
    }
    if (rc == 0 && !std::feof(f.get())) {
        rc = with_errno(kParfileClass);
        token = named(name);
    }
    zk_wipe(line, kLineBytes);
    std::free(line);
    return rc;
}

// Steps 9 to 11: the key-management exit and the utility exit of the
// direction. 0 or the code that ends the run.
int32_t bind_exits(UtilityControl &u)
{
    if (u.km_buffer != nullptr) {
        char *function = reinterpret_cast<char *>(u.km_buffer);
        const char *library = function + ZK_KM_FUNCTION;
        dynlink(library[0] != '\0' ? library : kDefaultLibrary, function, &u.status, &u.km_handle, &u.km_fn);
        if (u.status != 0) {
            km_release(u);
            return u.status;
        }
    }
    u.zf_open = 0;
    u.file_open = 0;
    if (km_initialise(u) != 0) return ZK_RC_EXIT;

    if (u.direction == 1) {
        if (const int32_t rc = km_compress(u); rc != 0) return rc;
        if (u.mode <= ZK_METHOD_VR8) {
            if (u.maxrecords > ZK_MAX_MATRIX_RECORDS) u.maxrecords = ZK_MAX_MATRIX_RECORDS;
        } else if (u.mode == ZK_METHOD_ADC) {
            if (u.maxrecords > ZK_MAX_ADC_RECORDS) u.maxrecords = ZK_MAX_ADC_RECORDS;
            if (u.maxbuffer != 64) u.maxbuffer = 65536;
        }
    }

    uint8_t *name = u.direction == 1 ? u.exk10_name : u.exd10_name;
    if (name[1] != ' ') {
        uint8_t *&work = u.direction == 1 ? u.exk10_work : u.exd10_work;
        work = static_cast<uint8_t *>(std::calloc(1, ZK_EXIT_WORK_BYTES));
        if (work == nullptr) return no_memory();
        (u.direction == 1 ? u.exk10_fn : u.exd10_fn) = u.direction == 1 ? exk10 : exd10;
    }
    return 0;
}

// The final message of number naming token; where it cannot be worded for
// want of memory, the run ends with no memory (code -1), said without
// taking any, and number and token become that message's.
void final_or_no_memory(MsgHandle **slot, int32_t &code, int32_t &number, const char *&token, int32_t german)
{
    if (zark::msg::final_shown(slot, number, token, german)) return;
    code = no_memory();
    number = kMsgNoMemory;
    token = nullptr;
    std::fputs(kNoMemoryFinal, stderr);
}

// Whether the parameter string switches messages off (show=none).
bool silenced(const ParamBlock &cmd)
{
    return zk_param_given(&cmd, ZK_SLOT_SHOW) && cmd.slot[ZK_SLOT_SHOW].value == ZK_SHOW_NONE;
}

// Steps 1 (the defaults) to 13 of the run; code, token, german and the
// log are what step 14 ends the run with.
void run_steps(UtilityControl **work, UtilityControl &u, Blocks &blocks, int32_t &code, const char *&token,
               int32_t &german, bool &show_decided, LogFile &log)
{
    // The stored defaults are loaded as set_defaults loads them: a line
    // says when the built-in ones are used, unless the parameters switch
    // messages off (show=none). Without memory to read them the run does
    // not go on with other defaults than those stored: it ends.
    if (zark::util::load_defaults(u, silenced(blocks.cmd)) == ZK_RC_FAIL) {
        code = no_memory();
        return;
    }

    do {
        // Step 3: messages.
        const ParamBlock &cmd = blocks.cmd;
        if (silenced(cmd)) u.show = ZK_SHOW_NONE;
        else if (u.show != ZK_SHOW_NONE && zk_param_given(&cmd, ZK_SLOT_SHOW))
            u.show = cmd.slot[ZK_SLOT_SHOW].value;
        show_decided = true;
        if (u.show != ZK_SHOW_NONE) {
            msgopn(&u.msg_slot, &u.status, &u.msg_mode, &u.msg_user, u.msg_name, &u.msg_max,
                   &u.msg_min);
            if (u.status == ZK_RC_FAIL) {
                // No memory for the message file (zarkup's arguments are
                // valid): the run ends with -1 and says so.
                code = no_memory();
                break;
            }
            if (u.status != 0) {
                std::fputs("Can't open message text file\n", stderr);
                code = ZK_RC_MSG_RUN;
                break;
            }
        }
        if (code != 0) break;
        if (u.show != ZK_SHOW_NONE) german = msg_language(&u.msg_slot);

        // Step 4: the parameter file.
        if (zk_param_given(&cmd, ZK_SLOT_PARFILE)) {
            int32_t n = 0;
            const char *t = zk_param_text(&cmd, ZK_SLOT_PARFILE, &n);
            if (t != nullptr && n > 0 && zk_name_set(&u.parfile_name, t, n) != 0) {
                token = t;
                code = name_refused(0, kMsgLongName, std::string_view(t, static_cast<std::size_t>(n)));
                break;
            }
        }
        if (zk_name_is_set(&u.parfile_name)) {
            code = read_parfile(u, blocks.file, token);
            if (code != 0) break;
        }

        // Steps 5 and 6: the merge and the log file.
        bool at_once = false;
        code = merge_params(u, blocks.cmd, blocks.file, token, at_once);
        if (at_once) break;
        // The files of the run, known before anything is written: a log
        // that is another of them, and an output known by name that is a
        // file the run reads, are refused before anything is written (the
        // log then takes the final message all the same).
        RunFiles &files = run_files();
        LogWrite when = LogWrite::AsTheRunGoes;
        // A lookup of a name of the run that failed leaves the set short of
        // a file: the run ends here, before its log is opened, naming it.
        if (const int32_t built = files.build(u, when); built != 0) {
            if (code == 0) {
                code = built;
                if (!state().token.empty()) token = state().token.c_str();
            }
            break;
        }
        if (u.log_name.len != 0) {
            const std::string name(zark::util::name_text(u.log_name));
            int32_t lrc = files.log_conflict();
            if (lrc == 0) {
                lrc = log.to(name.c_str(), when, u.show != ZK_SHOW_NONE ? &u.msg_slot : nullptr);
                // A log that cannot be opened is named, or the temporary
                // directory that cannot hold its lines.
                if (lrc != 0 && code == 0) token = named(log.failed());
            }
            if (code == 0) code = lrc;
        }
        if (code == 0) code = files.output_conflict();
        if (code != 0) break;
        // From here on the final message names only what the file loops
        // name (a parameter token would be stale).
        token = nullptr;

        // Step 7.
        if (u.direction == 1 &&
            (zk_mode_security(u.mode) != 0 || u.km_buffer != nullptr || u.ndc == 1))
            u.user_header = 1;

        // Step 8: translation table and title.
        u.status = 0;
        if (u.translation != ZK_XLATE_NONE) load_codetable(work);
        msg_title(work);
        if (u.status != 0) {
            code = u.status;
            // A table file that cannot be read is named.
            if (zk_name_is_set(&u.translate_name)) token = named(zark::util::name_text(u.translate_name));
            break;
        }

        // Steps 9 to 11.
        code = bind_exits(u);
        if (code != 0) break;

        // Step 12: the settings.
        u.status = 0;
        if (u.direction == 1) msg_komp_attr(work);
        else msg_deko_attr(work);
        if (u.status != 0) {
            code = u.status;
            if (u.show != ZK_SHOW_NONE) std::fputs("Error logging ZARK settings\n", stderr);
            break;
        }

        // Step 13: the file loop.
        u.status = 0;
        if (u.direction == 1) komp_loop(work);
        else deko_loop(work);
        if (u.status != 0) code = u.status;
        if (!state().token.empty()) token = state().token.c_str();
        if (static_cast<uint32_t>(code) <= ZK_RC_NEXT_MEMBER && u.show != ZK_SHOW_NONE)
            msg_cputime(&u.msg_slot, u.start_time);
    } while (false);
}

}  // namespace

RunState &state() { return g_state; }

void reset_state()
{
    g_state = RunState{};
    run_files().clear();
}

int32_t no_memory()
{
    g_state.no_memory = true;
    return ZK_RC_FAIL;
}

int32_t lookup_failed(int e, std::string_view name, uint32_t cls)
{
    if (e == ENOMEM) return no_memory();
    g_state.token = zark::msg::shown_name(name, kShownLookupName);
    return static_cast<int32_t>(static_cast<uint32_t>(zk_rc_system(e != 0 ? e : EIO)) | cls);
}

int32_t no_memory_or_fail(zark::Thrown thrown)
{
    if (thrown == zark::Thrown::NoMemory) g_state.no_memory = true;
    return ZK_RC_FAIL;
}

int32_t message_file_failure(const UtilityControl &u)
{
    const int error = zark::msg::read_error(&u.msg_slot);
    return error != 0 ? zk_rc_with_class(zk_rc_system(error), ZK_CLASS_MESSAGES) : 0;
}

void ListCursor::set(const char *text, int32_t length)
{
    pos = text;
    left = length;
    // Only a value in parentheses is a list; any other value is one name
    // as written (a name may begin with '(' or hold a comma).
    single = !(left > 2 && pos[0] == '(' && pos[left - 1] == ')');
    if (!single) {
        ++pos;
        left -= 2;
    }
}

bool ListCursor::next(std::string &element, bool drop_quotes, bool &comma_followed, std::size_t max)
{
    element.clear();
    comma_followed = false;
    while (left > 0 && (single || *pos != ',')) {
        if (!(drop_quotes && *pos == '"')) element.push_back(*pos);
        ++pos;
        --left;
    }
    if (left > 0) {
        ++pos;
        --left;
        comma_followed = true;
    }
    return element.size() <= max;
}

}  // namespace zark::run

using namespace zark::run;

namespace {

// One run at a time in the process: the run's state, the message buffers
// and standard error are the process's. A zarkup called while another runs
// (from an exit of that run, or another thread) is refused at once.
std::atomic<bool> g_running{false};

class OneRun {
public:
    OneRun() : mine_(!g_running.exchange(true)) {}
    ~OneRun()
    {
        if (mine_) g_running.store(false);
    }
    OneRun(const OneRun &) = delete;
    OneRun &operator=(const OneRun &) = delete;
    bool mine() const { return mine_; }

private:
    bool mine_;
};

}  // namespace

static void zarkup_body(UtilityControl **work, int32_t *rc, const char *params, const int32_t *length)
{
    if (work == nullptr || rc == nullptr) return;
    const OneRun one;
    if (!one.mine()) {
        // Nothing of the running call is touched, its work cell neither.
        *rc = ZK_RC_RUNNING;
        return;
    }
    int32_t len = params != nullptr && length != nullptr && *length > 0 ? *length : 0;
    // Standard descriptors the caller has closed are held while the run
    // lasts, before any file is opened (a file on descriptor 2 would be
    // written by every message). The descriptors open now are the caller's:
    // names reach those only, never one the run opens itself.
    const StandardHeld standard;
    const CallerDescriptors caller;
    reset_state();

    // Step 2 (the parameter string) before step 1 reads the stored
    // defaults, and before the run's own block is allocated, so that a run
    // without memory for it knows whether it may say so.
    int32_t code = 0;
    const char *token = nullptr;
    Blocks blocks;
    zark::c_boundary(
        [&] {
            char *tok = nullptr;
            code = parse_cmd(len > 0 ? params : "", &len, &blocks.cmd, &tok, 'C');
            token = tok;
            if (code != 0) token = stopped_item();
            else keep_typed(state().typed_cmd);
        },
        [&](zark::Thrown t) { code = no_memory_or_fail(t); });
    const bool quiet = silenced(blocks.cmd);
    // The caller's descriptors not known: no name may reach one.
    if (code == 0 && caller.error() != 0) {
        code = lookup_failed(caller.error(), "/proc/self/fd", 0);
        if (code != ZK_RC_FAIL) token = state().token.c_str();
    }

    auto *u = static_cast<UtilityControl *>(std::calloc(1, sizeof(UtilityControl)));
    if (u == nullptr) {
        if (!quiet) std::fputs(kNoMemoryFinal, stderr);
        *rc = ZK_RC_FAIL;
        return;
    }
    *work = u;
    // A signal that ends the process removes the run's temporary files.
    const SignalCleanup cleanup;
    int32_t german = 0;
    bool show_decided = false;
    LogFile log;

    u->start_time = static_cast<int64_t>(std::time(nullptr));
    u->sysid[0] = 0x12;
    u->sysid[1] = 0x04;
    u->uio_parm4 = 0;
    u->msg_mode = ZK_MSG_MODE_RUN;
    u->msg_max = ZK_MSG_HIGHEST;
    u->msg_min = ZK_MSG_LOWEST;
    // Steps 1 to 13. An exception that would leave them (no memory for a
    // name, a list, a message) ends the run with -1 here; step 14 closes
    // and removes what the run has open, as after any failure.
    zark::c_boundary([&] { run_steps(work, *u, blocks, code, token, german, show_decided, log); },
                     [&](zark::Thrown t) { code = no_memory_or_fail(t); });

    // Step 14: the end of the run. A ZARKFILE that ends behind a member's
    // section trailer lacks its final trailer (353 says a section trailer);
    // asked while the reader is still open, whichever loop read it.
    if ((code & 0x00FFFFFF) == ZK_CMP_RC_TRAILER_MISSING && u->direction != 1 && u->zf_open == 1 &&
        zrk_behind_trailer(&u->zrk_slot) == 1)
        word_final(code, kMsgNoFinalTrailer, "");
    // No part of the end stops the others: one that finds no memory leaves
    // -1 as the result when nothing else failed.
    const auto failed_too = [&code](zark::Thrown thrown) {
        if (code == 0) code = no_memory_or_fail(thrown);
    };
    // A log that is a file of the run: the lines that wait for an existing
    // file are dropped (the file stays as it was) before the files are
    // abandoned, so that the lines naming what the run leaves behind (a
    // member's output kept aside) reach the caller's standard error, as
    // the final message does.
    if (const RunState &st = state();
        st.final_message == kMsgLogIsRunFile && (code & 0x0FFFFFFF) == (st.final_code & 0x0FFFFFFF))
        log.drop();
    abandon_files(*u);
    km_release(*u);
    std::free(u->exk10_work);
    std::free(u->exd10_work);
    u->exk10_work = nullptr;
    u->exd10_work = nullptr;
    if (code == 0) {
        code = state().warning;
        // 105 names the input file that ended inside a record.
        if (code == ZK_RC_EOF_IN_RECORD && !state().warning_name.empty()) token = state().warning_name.c_str();
    }
    // A message file that could not be read is the run's failure where
    // nothing else failed (the texts it could not give were left out).
    if (const int32_t unread = message_file_failure(*u); unread != 0 && (code == 0 || code == state().warning))
        code = unread;
    // A system call that found no memory (ENOMEM) is no memory as well.
    if (zk_rc_is_system(code) && (static_cast<uint32_t>(code) & 0xFFFFFFu) == ENOMEM) code = no_memory();
    // No memory anywhere is the run's result where nothing else failed:
    // also where a later step's status took the place of the -1 of a step
    // that found none (a display line left out, the run going on).
    if (state().no_memory && (code == 0 || code == state().warning)) code = ZK_RC_FAIL;
    const RunState &st = state();
    const bool worded_better = st.final_message != 0 && (code & 0x0FFFFFFF) == (st.final_code & 0x0FFFFFFF);
    const bool out_of_memory = code == ZK_RC_FAIL && st.no_memory;
    // A system error of the file loops that no routine named: its file, in
    // every loop (a skip over a member reads the ZARKFILE as a read does).
    std::string system_file;
    zark::c_boundary([&] { system_file = system_error_file(*u, code); }, failed_too);
    // The final message, as the run worded it.
    const bool telling = u->msg_slot != nullptr && u->show != ZK_SHOW_NONE;
    int32_t final_number = 0;
    const char *final_token = nullptr;
    if (telling && code != 0) {
        // A code some message words better (naming what it speaks of).
        if (worded_better) token = st.final_name.c_str();
        else if (!system_file.empty() && (token == nullptr || *token == '\0')) token = system_file.c_str();
        final_number = out_of_memory ? kMsgNoMemory : worded_better ? st.final_message : code;
        final_token = out_of_memory ? nullptr : token;
        final_or_no_memory(&u->msg_slot, code, final_number, final_token, german);
    } else if (out_of_memory && !quiet && (u->show != ZK_SHOW_NONE || !show_decided)) {
        // No message file: no memory for it, or none yet.
        std::fputs(kNoMemoryFinal, stderr);
    }
    // The log's lines end: those held for the end go into the log. A log
    // that lacks some makes a run that otherwise succeeded (or only warned)
    // end with 180; a line on the caller's standard error says where its
    // lines are, and the final message follows there (the run's own again,
    // when it failed otherwise).
    zark::c_boundary(
        [&] {
            if (log.end(telling)) return;
            const bool logs = code == 0 || code == state().warning;
            if (logs) code = static_cast<int32_t>(ZK_CLASS_LOGFILE | ZK_RC_LOG_KEPT);
            if (!telling) return;
            log.tell(&u->msg_slot);
            if (logs) {
                const std::string name = zark::msg::shown_name(zark::util::name_text(u->log_name), kShownLogName);
                int32_t number = ZK_RC_LOG_KEPT;
                const char *named_log = name.c_str();
                final_or_no_memory(&u->msg_slot, code, number, named_log, german);
            } else {
                final_or_no_memory(&u->msg_slot, code, final_number, final_token, german);
            }
        },
        failed_too);
    log.close();
    // Outside a run no set of files is built (a file loop called by itself
    // expands its own lists).
    run_files().clear();
    if (u->msg_slot != nullptr) {
        int32_t mrc = 0;
        msgcls(&u->msg_slot, &mrc);
    }
    zk_wipe(u->key, sizeof u->key);
    std::free(u);
    *work = nullptr;
    *rc = code;
}

extern "C" void zarkup(UtilityControl **work, int32_t *rc, const char *params, const int32_t *length)
{
    // Every message of the run is written whole, also where the caller left
    // standard error non-blocking.
    const zark::fio::StandardErrorWaits waits;
    zark::answer_in(rc, [&] { zarkup_body(work, rc, params, length); });
}
