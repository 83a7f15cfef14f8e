// The record interface's shared helpers: the buffer mirror, the method
// open and close, and the release of everything below a handle.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

#include "container/zrkmod_cmp.h"
#include "container/zrkmod_internal.h"
#include "fileio/fiomod_user.h"
#include "nucmod.h"
#include "nucmod_adc.h"

namespace zark::zrk {

namespace {
constexpr double kTwoPartUnit = 2000000000.0;

struct Registry {
    std::mutex lock;
    std::unordered_set<const ZrkControl *> live;
    // Counts the handles taken out; a thread's memory of the last handle
    // it found live holds only while no handle has left since.
    std::atomic<uint64_t> departures{0};
};

// The last handle this thread found live, and the departures then: a
// record loop calls with one handle, so most calls need neither the lock
// nor the set.
struct LastFound {
    const ZrkControl *handle = nullptr;
    uint64_t departures = 0;
};
thread_local LastFound t_last;

// Built on first use and never destroyed, so that a handle closed while
// the program ends (a static object's destructor) is still looked up.
Registry &registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *const r = new (storage) Registry();
    return *r;
}
} // namespace

bool enter_handle(const ZrkControl *z)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    try {
        r.live.insert(z);
    } catch (const std::bad_alloc &) {
        // No memory, told as the C library tells it (zrkopn answers -1).
        errno = ENOMEM;
        return false;
    }
    return true;
}

void leave_handle(const ZrkControl *z)
{
    Registry &r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    r.live.erase(z);
    r.departures.fetch_add(1, std::memory_order_release);
}

bool live_handle(const ZrkControl *z)
{
    Registry &r = registry();
    if (z != nullptr && z == t_last.handle && r.departures.load(std::memory_order_acquire) == t_last.departures)
        return true;
    const std::lock_guard<std::mutex> hold(r.lock);
    if (r.live.count(z) == 0) return false;
    t_last = LastFound{z, r.departures.load(std::memory_order_relaxed)};
    return true;
}

void two_part(double total, int32_t *lo, int32_t *hi)
{
    const double high = std::floor(total / kTwoPartUnit);
    *hi = static_cast<int32_t>(high);
    *lo = static_cast<int32_t>(total - high * kTwoPartUnit);
}

void mirror_buffer(ZrkControl *z)
{
    BlockBuffer &b = buffer(z);
    z->block_buffer = b.data();
    z->compressed_area = b.compressed_area();
    z->matrix = b.data();
    z->data_start = b.layout() == BufferLayout::Adc ? b.data_area() : b.rows();
    mirror_positions(z);
}

uint32_t table_block_size(const ZrkControl *z, uint32_t request)
{
    for (int32_t size : z->block_sizes)
        if (static_cast<uint32_t>(size) >= request) return static_cast<uint32_t>(size);
    return static_cast<uint32_t>(z->block_sizes[ZK_BUFTAB_ENTRIES - 1]);
}

bool allocate_buffer(ZrkControl *z)
{
    BlockBuffer &b = buffer(z);
    const uint32_t limit = writing(z) ? static_cast<uint32_t>(z->record_limit) : 0;
    bool ok;
    if (z->method_code == ZK_METHOD_ADC) {
        z->block_size = ZK_ADC_DATA_BYTES;
        ok = b.allocate_adc(writing(z) ? limit : AdcLayout::kMaxRecords);
        z->max_record_length = static_cast<int32_t>(AdcLayout::kMaxRecordLength);
    } else {
        z->block_size = table_block_size(z, z->block_size);
        ok = b.allocate_matrix(z->block_size, writing(z) ? limit : MatrixLayout::kMaxRecords);
        z->max_record_length = static_cast<int32_t>(MatrixLayout::max_record_length(z->block_size));
    }
    mirror_buffer(z);
    return ok;
}

int32_t open_method(ZrkControl *z)
{
    if (z->method_code == ZK_METHOD_ADC)
        return nucopn_adc(&z->method, z->store_flag != 0 ? ZK_ADC_STORE_FLAG : 0, z->charset);
    int32_t rc = 0;
    nucopn(&z->method, &rc, &z->open_mode, &z->method_code, &z->charset, &z->show_level);
    return rc;
}

int32_t close_method(ZrkControl *z, int32_t *closetime)
{
    if (z->method == nullptr) return 0;
    int32_t rc = 0;
    if (z->method_code == ZK_METHOD_ADC) {
        rc = nuccls_adc(&z->method);
    } else {
        int32_t scratch = 0;
        nuccls(&z->method, &rc, closetime != nullptr ? closetime : &scratch);
    }
    z->method = nullptr;
    return rc;
}

void discard_container(ZrkControl *z)
{
    cmp_discard(&z->container);
    z->container = nullptr;
}

int32_t close_physical(ZrkControl *z, bool whole)
{
    if (z->file == nullptr) return 0;
    int32_t rc = 0;
    if (whole || !writing(z)) fiocls(&z->file, &rc);
    else zark::fio::discard_close(&z->file, &rc);
    z->file = nullptr;
    return rc;
}

void release_lower(ZrkControl *z)
{
    close_method(z, nullptr);
    buffer(z).release();
    mirror_buffer(z);
    if (z->container != nullptr) discard_container(z);
    close_physical(z, false);
}

void free_handle(ZrkControl **slot)
{
    ZrkControl *z = *slot;
    release_lower(z);
    buffer(z).~BlockBuffer();
    z->self = nullptr;
    leave_handle(z);
    std::free(z);
    *slot = nullptr;
}

} // namespace zark::zrk
