// zark - the descriptors a run may reach (C++ only, inside the utility).
//
// A name of one of the process's descriptors (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, or a symbolic link to one of
// them) reaches only a descriptor that the caller handed the run open. A
// run records them when it begins (CallerDescriptors, in zarkup): every
// descriptor open then, but a standard one closed at the start that the
// program or the run holds on /dev/null (StandardHeld). A descriptor the
// run opened itself (the message file, the log and the copy of its lines,
// the caller's standard error kept aside while the log stands in for it, a
// ZARKFILE, an output) is none of the caller's: a name of it is refused
// with EBADF, as a name of a descriptor that is not open at all, for every
// file of the run alike (an input, a ZARKFILE read or written, an output,
// the log, the parameter file, the translation table). So is standard
// input or output itself where it was closed at the start, and a
// descriptor of the caller that is not open the way the file needs it (an
// input on one opened for writing only, an output on one opened for
// reading only).
#ifndef ZARK_UTILITY_ZKUPMOD_DESCRIPTORS_H
#define ZARK_UTILITY_ZKUPMOD_DESCRIPTORS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zark::run {

// How a file of the run uses its descriptor.
enum class Access : uint8_t { Read, Write };

// The descriptors open in the process when it is made (but the standard
// ones held on /dev/null) are the caller's until it is destroyed. Outside
// the life of one, every open descriptor but a held one is the caller's.
// Where the list cannot be read (no memory, or /proc/self/fd failing
// otherwise than by not being there), none is the caller's and error()
// says why (the run ends with that error).
class CallerDescriptors {
public:
    CallerDescriptors();
    ~CallerDescriptors();
    CallerDescriptors(const CallerDescriptors &) = delete;
    CallerDescriptors &operator=(const CallerDescriptors &) = delete;

    int error() const { return error_; }

private:
    int error_ = 0;
};

// Standard descriptor fd is held on /dev/null (true) or no longer (false).
void mark_held(int fd, bool held);

// Standard descriptor fd holds a file of the run in place of the caller's
// (standard error while the log stands in for it), or the caller's again.
void mark_stands_in(int fd, bool on);

// Whether fd is a descriptor the caller handed the run open (and still is).
bool caller_descriptor(int fd);

// What a name reaches among the process's descriptors.
struct NamedDescriptor {
    bool named = false;  // the name is one of a descriptor of the process
    int fd = -1;         // that descriptor, when the caller handed it over
                         // open for the access; -1 when not (EBADF)
    int error = 0;       // the error of a lookup of the name that failed
                         // (not ENOENT or ENOTDIR): nothing is known of
                         // what it reaches
};
NamedDescriptor descriptor_named(const std::string &name, Access access);

// 0, or EBADF as a system code (zk_rc_system) when the file a name of the
// run stands for is a descriptor the caller did not hand the run open for
// access: a name of a descriptor (descriptor_named), or standard input
// (Read) or output (Write) for an empty name or one with a blank first;
// the system code of a lookup of the name that failed.
int32_t descriptor_refused(std::string_view name, Access access);

}  // namespace zark::run

#endif  // ZARK_UTILITY_ZKUPMOD_DESCRIPTORS_H
