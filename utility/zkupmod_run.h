// zark - state of one zarkup run beyond UtilityControl, shared by the run
// driver, the file loops and the key-management exit (C++ only, inside
// the utility). The utility runs one zarkup call at a time, so the state
// is one object for the process.
#ifndef ZARK_UTILITY_ZKUPMOD_RUN_H
#define ZARK_UTILITY_ZKUPMOD_RUN_H

#include <glob.h>
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/zk_boundary.h"
#include "zarkup.h"

namespace zark::run {

// A list of names: the text left to read. A value in parentheses is a
// list of names separated by commas; any other value is a single name.
struct ListCursor {
    const char *pos = nullptr;
    int32_t left = 0;
    bool single = false;

    void set(const char *text, int32_t length);
    bool empty() const { return left <= 0; }
    // The next element up to a comma (or the end), stepping over the comma;
    // double quotes dropped when drop_quotes. comma_followed tells whether a
    // comma ended the element. False when the element does not fit max.
    bool next(std::string &element, bool drop_quotes, bool &comma_followed, std::size_t max);
};

// One file, by device and inode.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId &) const = default;
};

// The output file attributes the run was given; every output open starts
// from them (the file access writes back what it made of them).
struct OutputConfig {
    bool set = false;
    int32_t organisation = 0;
    int32_t recformat = 0;
    int32_t recsize = 0;
    int32_t delim = 0;
    int32_t blksize = 0;
};

struct RunState {
    ListCursor in_list;
    ListCursor out_list;
    int32_t warning = 0;         // 105 or 1, the run's result when nothing fails
    std::string warning_name;    // the input file that ended inside a record
    OutputConfig output;         // set by the decompression loop
    bool stored_delimiter = false; // the output's delimiter is the one its
                                 // member stored (no outrecdelim= given)
    std::string token;           // what the final message names (a record
                                 // number, a file), set by the file loops
    std::string ber_cut_began;   // the record (as the loops name it) that
                                 // began the cut element a BER output holds
    int32_t final_code = 0;      // a code whose final message is worded by
    int32_t final_message = 0;   // this message instead of its own,
    std::string final_name;      // naming this
    bool has_log = false;        // the log file the run writes (not a device):
    FileId log{};                // the file its name opens
    std::string log_name;
    FileId log_written{};        // the file standard error writes (the one its
                                 // lines wait in until the end, or the log)
    bool no_memory = false;      // the run found no memory for something: its
                                 // -1 is worded as such (kMsgNoMemory)
    // Each slot's item as typed (zark::util::shown_item) in the parameter
    // string and in the parameter file: what a refusal of its value names.
    std::array<std::string, ZK_PARAM_SLOTS> typed_cmd;
    std::array<std::string, ZK_PARAM_SLOTS> typed_file;
};

// Messages that word the final message of a code instead of its own text
// (each names what it speaks of).
enum : int32_t {
    kMsgStoredLink = 362,       // 9: a directory of a stored name is a symbolic link
    kMsgStoredMissing = 363,    // 9: ... is missing
    kMsgStoredUnusable = 364,   // 9: ... cannot be opened as a directory
    kMsgLongName = 342,         // 39: a name longer than a name holds
    kMsgLogIsRunFile = 365,     // 85: the log file is a file of the run
    kMsgNoTempElsewhere = 366,  // an unwritable directory and no temporary file elsewhere
    kMsgCopyKept = 368,         // where the whole content of a file not written whole is kept
    kMsgChangedDuringRun = 371, // ESTALE: the file to copy over is no longer at its name
    kMsgReplacedDuringCopy = 381, // ESTALE: ... no longer at its name once copied over
    kMsgNoMemory = 390,         // -1: no memory for something the run needed
};

// The final message of -1 from no memory where no message file is open
// (no memory for it, or the run stopped before it was opened).
inline constexpr char kNoMemoryFinal[] = "\n>>> Out of memory (-1)\n\n";

// The output element in force: its text, its kind and the two texts of
// its rule, and whether it is the last of the output list.
struct OutputSpec {
    std::string element;
    int kind = ZK_OUT_NAME;
    bool last = false;
    char part1[ZK_OUT_PART] = {};
    char part2[ZK_OUT_PART] = {};
};

// One name of a list element as the file loops take it.
struct ListName {
    std::string in;   // the input (compression: its absolute path) or the
                      // ZARKFILE (decompression: as listed); empty for
                      // standard input
    std::string out;  // the output the lists give it: the output element
                      // (a literal name, empty for standard output) or
                      // the [old=new] result; empty where members name
                      // their outputs
    bool refused = false;  // a name of a descriptor the run may not read
};

// One input element of the lists with the output element in force.
struct ListElement {
    std::string element;          // the input element as taken (empty for
                                  // the standard-input entry)
    bool standard = false;        // the standard-input entry
    bool refused = false;         // a name of a descriptor the run may not
                                  // read: its one name, not expanded
    OutputSpec o;
    std::vector<ListName> names;  // its files, in the expansion's order (a
                                  // directory's names follow it; the
                                  // directories themselves are left out)
};

// The lists of a run's direction, expanded and paired once, before the
// run writes anything: each input element (wildcards and directories
// expanded, each name taken as the loop takes it) with the next output
// element, or the one before when the output list has ended. The lists
// are the ones the parameters gave, else the names stored in the
// defaults. The run's set of files (RunFiles) and the file loops both take
// these names and no others, so the files of a run are the ones that were
// there before it: a file the run makes (its log, a ZARKFILE, an output,
// the temporary file of one) is never one of its inputs.
//
// What ends a run at a list element - one that finds no file (31), a name
// or rule not valid (39, 47, 92, 96), a name of a descriptor the run may
// not use (9) - ends it before the file loops write anything: the loops
// then only word it (stop()).
class RunLists {
public:
    // Expands and pairs the lists of u. 0, or the code of a lookup that
    // failed (a directory that could not be read, a stat, realpath or the
    // working directory that failed otherwise than ENOENT or ENOTDIR): the
    // system's error of the class of the list (its final message naming the
    // name, through state().token; ENOMEM: -1). The run then ends before
    // its first write, before its log is opened.
    int32_t build(const UtilityControl &u);

    // The elements the loops take: those before the stop.
    const std::vector<ListElement> &elements() const { return elements_; }
    // Every name the lists give to read, also behind the stop (a file
    // given is not to be written, whether the run reaches it or not).
    const std::vector<std::string> &read() const { return read_; }

    // 0, or the code with which the loops stop before doing anything.
    int32_t stop() const { return stop_.code; }
    // Words the stop (a display line, the final message) and answers its
    // code.
    int32_t word_stop(UtilityControl &u) const;

    // The output name of the [old=new] rule o for the input name in: 0 or
    // the code of do_subst.
    static int32_t substituted(const OutputSpec &o, const std::string &in, std::string &out);

    // Whether o takes output names from the members ([], [name], [pattern],
    // [*]).
    static bool by_member(const OutputSpec &o);

    void clear();

private:
    struct Stop {
        int32_t code = 0;
        std::string token;     // what the final message names
        std::string too_long;  // a full name longer than a ZARKFILE stores
        uint32_t cls = 0;      // ... and the class of its file
    };
    bool stopped() const { return stop_.code != 0; }
    void stop_at(int32_t code, std::string token = {});
    void stop_too_long(uint32_t cls, std::string full);
    int32_t next_input(ListCursor &in, bool first, ListElement &el, std::vector<std::string> &names);
    void next_output(const UtilityControl &u, ListCursor &out, OutputSpec &o);
    int32_t take(const std::string &name, ListName &n, bool &skip);
    int32_t check_name(const UtilityControl &u, const ListElement &el, ListName &n);

    bool komp_ = false;
    std::vector<ListElement> elements_;
    std::vector<std::string> read_;
    Stop stop_;
};

// The final message of code (when the run ends with it) is worded by
// message, naming name.
void word_final(int32_t code, int32_t message, std::string_view name);

// 39 (a name not valid) of the class cls, its final message worded by
// message naming what (the name or rule as given or built).
int32_t name_refused(uint32_t cls, int32_t message, std::string_view what);

// The container's code for a block that was changed or does not follow
// the block before it (moved, dropped, repeated), of any class.
inline constexpr int32_t kBlockChain = 63;
inline bool chain_refused(int32_t code) { return (code & 0x00FFFFFF) == kBlockChain; }

// A skip past the blocks of the member whose file header was read last
// (stored: the name its header stores) failed with code: a block refused
// for its place in the order (the skip checks every block it passes) is
// worded by message 376, which names the member's stored base name.
void word_skipped_member(int32_t code, const ZkName &stored);

RunState &state();

// The file a system error (a code with all of bits 24-27 set) of the file
// loops concerns, by the class in its top nibble: the ZARKFILE, the input
// or the output file the run was on ("(stdin)", "(stdout)" for the
// standard streams); empty for any other code or class. The final message
// of such an error names it when nothing named a file before.
std::string system_error_file(const UtilityControl &u, int32_t code);

// No memory for something the run needs: noted for the final message;
// answers -1, the code the run ends with.
int32_t no_memory();

// A lookup of a file of the run that failed with the system's error e
// (not ENOENT or ENOTDIR: zark::found_of_error): the code the run ends
// with, the system error of the class cls, its final message naming name
// (state().token); ENOMEM is no memory (-1).
int32_t lookup_failed(int e, std::string_view name, uint32_t cls);

// What an exception that reached a step of the run ends it with: -1, no
// memory noted for std::bad_alloc.
int32_t no_memory_or_fail(zark::Thrown thrown);

// A message file the run could not read (a read of it failed after its
// open): the code that names it, the system's error in the message file's
// class (errno OR 0x7F000000); 0 while it reads. The displays leave out
// the texts it could not give, and the run ends with this code.
int32_t message_file_failure(const UtilityControl &u);

// The answer rc of a call of a layer below the run (the record interface,
// the file access), taken right after the call: a layer answers -1 for no
// memory as for a handle not valid or a call refused, and leaves errno
// ENOMEM where it found no memory (a handle, a block buffer, a method, an
// open that the system refused for want of it). Such a -1 is noted as no
// memory (the run's -1 worded so).
inline void from_layer(int32_t rc)
{
    if (rc == ZK_RC_FAIL && errno == ENOMEM) (void)no_memory();
}

// The boundary of a step of the run that reports in (*work)->status (the
// per-file routines, the file loops, the displays): an exception that
// would leave it ends the step with -1 (an earlier failure of the step
// stays the one reported). The step begins with errno cleared (from_layer
// sees what its calls leave), and a step whose displays could not read the
// message file ends with its failure.
template <class Body>
void run_step(UtilityControl **work, Body &&body)
{
    errno = 0;
    zark::c_boundary(body, [work](zark::Thrown thrown) {
        const int32_t code = no_memory_or_fail(thrown);
        if (work != nullptr && *work != nullptr && (*work)->status == 0) (*work)->status = code;
    });
    if (work != nullptr && *work != nullptr && (*work)->status == 0)
        (*work)->status = message_file_failure(**work);
}

// Clears the state at the start of a run.
void reset_state();


// The key-management library a kmexit value names, as dynlink looks for it
// (<dir>/../lib/<name>.so); empty without kmexit or with a name dynlink
// refuses.
std::string km_library_file(const UtilityControl &u);

// Applies the command block and the file block to u slot by slot (the
// command block wins) and sets the input and output lists. Returns 0 or
// the code that ends the run; token names the value at fault (never a
// password); at_once is set for the failures that end the run before the
// log file is opened.
int32_t merge_params(UtilityControl &u, const ParamBlock &cmd, const ParamBlock &file, const char *&token,
                     bool &at_once);

struct StoredTarget;

// The output name of a member under a bracket rule (kind 2 to 5) from the
// name stored in its file header (u.stored_name, untrusted): an absolute or
// climbing stored name is taken by its base name under the output
// directory (outpath, or the working directory); [*] keeps a relative
// stored name below the working directory, in directories that are no
// symbolic links. skip is set when [name] or [pattern] does not match. 0,
// 39 (not the last output element, a base name that is empty, "." or "..",
// a result over 255 characters) or 9 (no file header; [*] with a directory
// that is missing or a symbolic link), or the system's error of a working
// directory that cannot be known. target (when given) receives the place
// for the output open.
int32_t member_output_name(const UtilityControl &u, int kind, const char *part1, bool last, bool no_header,
                           bool &skip, std::string &out, StoredTarget *target = nullptr);

// Closes what a failed run left open without messages: the input or
// output file, and the ZARKFILE (the temporary file of a ZARKFILE or an
// output file this run was writing is removed; the real name keeps what it
// held). Frees the record buffer.
void abandon_files(UtilityControl &u);

// The information block of the key-management exit, the user header of
// every ZARKFILE the run writes or reads with it: at most 512 bytes.
inline constexpr int32_t kKmInfoBytes = 512;

// Key-management exit calls (the exit bound by dynlink in u.km_fn).
// Each returns 0, or 43 when the exit answers non-zero or hands back a
// length outside its area; km_compress 214 when the mode encrypts and
// neither the exit nor a password gives a key.
int32_t km_initialise(UtilityControl &u);
int32_t km_compress(UtilityControl &u);
int32_t km_decompress(UtilityControl &u, int32_t answer);

// Frees km_buffer (wiped) and unloads the library.
void km_release(UtilityControl &u);

// 0 when a kmexit value's function is a C identifier and its library name
// holds only [A-Za-z0-9_.-] and does not begin with '.', else 271.
int32_t km_check_names(std::string_view function, std::string_view library);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_RUN_H
