// zark - the files of a run, known before it writes anything (C++ only,
// inside the utility).
//
// A run never writes a file it reads or was given to read. Before its
// first write (before the log is opened) the run expands its lists once
// (RunLists: the file loops take those names and no others) and keeps
// each file by the file its name opens (place_of: device and inode, or
// directory and base name for a file not there yet):
// - read: every input or ZARKFILE of the lists (each name a wildcard or a
//   directory expands to), standard input when the lists take it, the
//   parameter file, the translation table, the data files zark_msg.dat
//   and zark_def.dat as the lookup finds them, the key-management library;
// - the log;
// - the outputs whose names are known before the run begins: list
//   positions, [old=new] results, names of descriptors, standard output
//   when the lists take it (a ZARKFILE written, or an output).
// A lookup of one of these names that fails (otherwise than ENOENT or
// ENOTDIR) leaves the set short of a file: the run ends there, before the
// log is opened, naming the name and the system's error. An output known
// before the run that is a read file, and a log that is any other file of
// the run, end the run with 85 before it writes anything; two outputs
// known before the run that are one file (each opened apart: a name the
// loops keep open for the next list element is one output) end it with 86
// before it writes anything. Every output open then asks the same set
// (refuse_output, from OutputFile::begin_named and begin_stored), whatever
// named it: a member's stored name ([], [name], [pattern], [*]) is refused
// there, before its file is made, and so is a name that is the log (85)
// or an output opened before in the run (86: the file it opened, and the
// file that takes its name), and a name whose lookup fails (its system
// error). A name of a descriptor the run may not use is no file of the
// run (the run refuses it as such, 9). Devices are never the same file as
// another, and a socket read is none of the outputs (reading and writing
// it are streams of their own), but the log is not written into it.
#ifndef ZARK_UTILITY_ZKUPMOD_RUNFILES_H
#define ZARK_UTILITY_ZKUPMOD_RUNFILES_H

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utility/zkupmod_files_log.h"
#include "utility/zkupmod_run.h"

namespace zark::run {

// The final message of 85 for an output that is a file the run reads,
// naming the output (the log's is kMsgLogIsRunFile, naming the log).
inline constexpr int32_t kMsgOutputIsRead = 273;
// The final messages of 86, naming the output: one opened before in the
// run (274), one that another output known before the run is (276,
// nothing written).
inline constexpr int32_t kMsgWrittenEarlier = 274;
inline constexpr int32_t kMsgOutputTwice = 276;

class RunFiles {
public:
    // The run's files from its parameters (after the merge), its lists
    // expanded once (lists()). when is set to AtTheEnd when outputs whose
    // names members give may follow (an existing log must then not be
    // written before the end of the run). 0, or the code of a lookup of
    // one of its names that failed (otherwise than ENOENT or ENOTDIR: the
    // set would miss a file): the system's error of the file's class,
    // naming it (ENOMEM: -1); the run then ends before it writes anything,
    // before its log is opened.
    int32_t build(const UtilityControl &u, LogWrite &when);

    // The lists of the run as build() expanded them.
    const RunLists &lists() const { return lists_; }

    // Whether a run's set is built (from build() to the end of the run).
    bool built() const { return built_; }

    // 0, or 85 (the final message naming the log) when the log is another
    // file of the run.
    int32_t log_conflict() const;

    // 0, or 85 (the final message naming the output) when an output known
    // before the run is a file it reads, or 86 (of the output's class,
    // naming the later one) when it is another of them.
    int32_t output_conflict() const;

    // An output about to be opened, at place (name is what the final
    // message calls it): 0, or 85 when it is a file the run reads or its
    // log, 86 when an output opened before in this run is that file, the
    // system's error where the lookup of its place failed.
    // While a run's set is built, the place is an output of the run from
    // here on.
    int32_t refuse_output(const FilePlace &place, std::string_view name);

    // The file an output open made (the temporary file that takes the
    // name, or the file written): an output of the run too.
    void output_made(const FileId &id);

    void clear();

private:
    // A file by what its place is (comparable places only).
    struct Key {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::string base;
        auto operator<=>(const Key &) const = default;
    };
    static Key key_of(const FilePlace &place);
    struct Named {
        FilePlace place;
        std::string name;    // as the final message calls it
        bool again = false;  // an output before it is the same file
    };
    enum class Role : uint8_t { Read, Log, Output };
    int32_t add(Role role, const std::string &name, int stream, uint32_t cls);
    bool is_log(const FilePlace &place) const;
    std::string log_name() const;

    RunLists lists_;
    std::set<Key> read_;            // read files, and symbolic links named
                                    // for them (a stored name replaces one)
    std::set<Key> streams_;         // sockets read (no output is the same)
    std::optional<Named> log_;
    std::vector<Named> outputs_;    // each open, in the order the run
                                    // meets them
    std::set<Key> output_keys_;
    uint32_t output_class_ = 0;     // of the run's outputs (86)
    bool built_ = false;            // a run's set (outputs are noted)
    std::set<Key> written_;         // the outputs the run opened
};

// The set of the run in progress (cleared when a run begins).
RunFiles &run_files();

// The place of the name base in the open directory dir, a symbolic link
// of that name not followed (a name stored in a ZARKFILE replaces a link).
FilePlace place_in(int dir, const std::string &base);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_RUNFILES_H
