// zark - the rule at every function of C linkage that the layers export
// (C++ only, shared by the layers): no exception leaves such a function.
// No memory (std::bad_alloc from a string or a container inside) and
// anything else thrown below the call (by a user exit, a user I/O module,
// an adc back-end or a key-management exit that a program supplies)
// become the call's own answer: its code for no memory or for a call
// that is not possible, -1 in every layer. A call that answers so for no
// memory leaves errno ENOMEM, as an allocation of the C library that
// finds none does: its caller tells no memory from the other -1s by it.
// A thread being cancelled (the unwinding the C library forces through a
// waiting read) goes on.
#ifndef ZARK_COMMON_ZK_BOUNDARY_H
#define ZARK_COMMON_ZK_BOUNDARY_H

#include <cxxabi.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace zark {

// What an exception that reached the boundary was.
enum class Thrown : uint8_t { NoMemory, Other };

// Runs body and gives what it gives; when an exception would leave it,
// gives failed(what was thrown) instead. failed must not throw.
template <class Body, class Failed>
auto c_boundary(Body &&body, Failed &&failed) -> decltype(body())
{
    try {
        return body();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return failed(Thrown::NoMemory);
    } catch (...) {
        return failed(Thrown::Other);
    }
}

// The usual case: a call that answers in *rc (when rc is given), -1 for
// no memory or anything else thrown.
template <class Body>
void answer_in(int32_t *rc, Body &&body)
{
    c_boundary(body, [rc](Thrown) {
        if (rc != nullptr) *rc = -1;
    });
}

// A call that returns its answer: fail (-1, a null handle) when an
// exception would leave it.
template <class Body, class Answer>
auto answer_or(Answer fail, Body &&body) -> decltype(body())
{
    return c_boundary(body, [fail](Thrown) { return fail; });
}

}  // namespace zark

#endif  // ZARK_COMMON_ZK_BOUNDARY_H
