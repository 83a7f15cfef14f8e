// What the parts of the record interface share: the handle check, the
// block buffer object inside the handle, the marking of codes, the block
// steps of put, flush and close, and the release of the lower layers.
#pragma once

#include <cstdint>
#include <new>

#include "container/zrkmod_buffer.h"
#include "zrkmod.h"

namespace zark::zrk {

// The registry of live handles: every handle from its zrkopn until it is
// freed (thread-safe). A pointer that is not in it is never dereferenced,
// so a copy of a slot whose handle was freed answers -1.
// enter_handle: false when there is no memory to enter it.
bool enter_handle(const ZrkControl *z);
void leave_handle(const ZrkControl *z);
bool live_handle(const ZrkControl *z);

// The handle in the slot, or null for an empty slot, a pointer that is no
// live handle, or a block that does not point to itself.
inline ZrkControl *handle_of(ZrkControl **slot)
{
    if (slot == nullptr || *slot == nullptr || !live_handle(*slot) || (*slot)->self != *slot) return nullptr;
    return *slot;
}

static_assert(sizeof(BlockBuffer) <= sizeof(ZrkControl::buffer_object.bytes));
static_assert(alignof(BlockBuffer) <= alignof(decltype(ZrkControl::buffer_object)));

inline BlockBuffer &buffer(ZrkControl *z)
{
    return *std::launder(reinterpret_cast<BlockBuffer *>(z->buffer_object.bytes));
}

// A code above 11 gets the ZARKFILE class (the opens and the close).
inline int32_t mark(int32_t rc)
{
    return rc > 11 ? static_cast<int32_t>(static_cast<uint32_t>(rc) | ZK_CLASS_ZARKFILE) : rc;
}

inline bool writing(const ZrkControl *z) { return z->open_mode == ZK_OPEN_WRITE; }
inline bool reading(const ZrkControl *z) { return z->open_mode == ZK_OPEN_READ; }

// A total as two parts of 2,000,000,000.
void two_part(double total, int32_t *lo, int32_t *hi);

// Counts that cross the interface as one 32-bit integer wrap.
inline int32_t add_count(int32_t total, uint32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(total) + n);
}

// Copies the block buffer's regions and positions into the handle's
// fields; mirror_positions the positions alone (after each record).
void mirror_buffer(ZrkControl *z);

inline void mirror_positions(ZrkControl *z)
{
    BlockBuffer &b = buffer(z);
    const bool write = writing(z);
    const uint32_t at = write ? b.record_count() : b.read_index();
    z->records_in_block = static_cast<int32_t>(at);
    z->block_data_bytes = static_cast<int32_t>(b.data_bytes());
    z->space_left = static_cast<int32_t>(b.space_left());
    z->descriptor_cursor = nullptr;
    z->length_cursor = nullptr;
    z->data_cursor = nullptr;
    if (b.layout() == BufferLayout::Adc) {
        z->data_cursor = write ? b.data_cursor() : b.read_cursor();
        z->length_cursor = b.length_array() + at;
    } else if (b.layout() == BufferLayout::Matrix) {
        z->data_cursor = b.data_cursor();
        z->descriptor_cursor = b.matrix() + at;
    }
}

// The block size the buffer takes for a requested one: the smallest
// BUFTAB size not below it (the largest for a larger request).
uint32_t table_block_size(const ZrkControl *z, uint32_t request);

// Lays the buffer out for the handle's method and block size; false when
// there is no memory (the buffer is then empty).
bool allocate_buffer(ZrkControl *z);

// Write side. Compresses and writes the current block (at least one
// record), raises the totals and starts a new block; the first failure is
// kept as the handle's write failure. Returns 0 or the code.
int32_t put_block(ZrkControl *z);
// Writes a block without records (block length 0).
int32_t put_empty_block(ZrkControl *z);
// Writes the header element that zrkphd or zrkpsh left to write.
int32_t put_owed_header(ZrkControl *z);

// Opens the method of the handle's method code and character set.
int32_t open_method(ZrkControl *z);
// Closes the method (closetime receives nuccls's time when given); the
// slot is cleared.
int32_t close_method(ZrkControl *z, int32_t *closetime);

// Closes the container without writing anything; the slot is cleared.
void discard_container(ZrkControl *z);

// Closes the handle's file (none: 0) and answers the close's code. A file
// written that is not whole (every close of a write handle but that of a
// zrkcls that succeeded) is closed as discarded: a user I/O module keeps
// nothing of it under its name.
int32_t close_physical(ZrkControl *z, bool whole);

// Releases the container without writing anything, the method, the
// buffer and the file. Used where a handle goes without a proper close.
void release_lower(ZrkControl *z);

// Frees the handle and clears the slot.
void free_handle(ZrkControl **slot);

} // namespace zark::zrk
