// Record rebuild after adc decoding: a first length entry with any of bits
// 24-31 set is a flag word that asks for records to be rebuilt in place
// (0xEE markers, text lines, 0xAA fill runs, fields from the entries' upper
// bytes). Blocks written by this system never ask for it; it is a reading
// path for blocks written elsewhere. Every scan and store stays inside the
// D data bytes.
#include <cstring>

#include "compress/nucmod_adc_model.h"

namespace {

constexpr int32_t kDamaged = ZK_ADC_DAMAGED;
constexpr uint8_t kMarker = 0xEE;
constexpr uint8_t kFill = 0xAA;
constexpr uint8_t kDelchar[4] = {0x00, 0x0A, 0x25, 0x00};

// Overwrites the 0xAA run at position pos of the current record or line
// (len bytes at cur) with the bytes at position pos of the one before it.
void fill_run(uint8_t *cur, const uint8_t *prev, uint32_t len, uint32_t pos)
{
    for (uint32_t k = pos; k < len && cur[k] == kFill; ++k) cur[k] = prev[k];
}

uint32_t low_byte(int32_t v)
{
    return static_cast<uint32_t>(v) & 0xFF;
}

int32_t with_low(int32_t v, uint32_t low)
{
    return static_cast<int32_t>((static_cast<uint32_t>(v) & 0xFFFFFF00u) | (low & 0xFF));
}

// Position of the first marker in data[from, from + span), or -1.
int64_t find_marker(const uint8_t *data, uint32_t from, uint32_t span)
{
    const void *hit = span ? std::memchr(data + from, kMarker, span) : nullptr;
    return hit ? static_cast<const uint8_t *>(hit) - data : -1;
}

// Kind 6: each record ends with a marker that stands for its last byte.
bool ends_marked(int32_t n, int32_t *lengths, uint32_t d, uint8_t *data)
{
    uint32_t cursor = 0, rest = d;
    for (int32_t i = 0; i < n; ++i) {
        if (lengths[i] == kMarker) {
            lengths[i] = 0;
            continue;
        }
        const uint32_t span = rest < d - cursor ? rest : d - cursor;
        const int64_t pos = find_marker(data, cursor, span);
        if (pos < 0) return false;
        data[pos] = static_cast<uint8_t>(low_byte(lengths[i]));
        const uint32_t low = (static_cast<uint32_t>(pos) + 1 - cursor) & 0xFF;
        lengths[i] = with_low(lengths[i], low);
        cursor = static_cast<uint32_t>(pos) + 1;
        rest -= low;
    }
    return rest == 0;
}

// Kind 5: each record starts with a marker that stands for its first byte.
bool starts_marked(int32_t n, int32_t *lengths, uint32_t d, uint8_t *data)
{
    uint32_t cursor = 0, rest = d;
    for (int32_t i = 0; i < n; ++i) {
        if (low_byte(lengths[i]) == kMarker) {
            lengths[i] = with_low(lengths[i], 0);
            continue;
        }
        if (cursor >= d) return false;  // no room left for the record's first byte
        data[cursor] = static_cast<uint8_t>(low_byte(lengths[i]));
        const uint32_t span = rest < d - cursor ? rest : d - cursor;
        const int64_t pos = find_marker(data, cursor, span);
        if (pos >= 0) {
            const uint32_t low = (static_cast<uint32_t>(pos) - cursor) & 0xFF;
            lengths[i] = with_low(lengths[i], low);
            cursor = static_cast<uint32_t>(pos);
            rest -= low;
        } else {
            if (rest > 254) return false;
            lengths[i] = with_low(lengths[i], rest);
            rest = 0;
        }
    }
    return rest == 0;
}

// Kinds 1 and 2: lines ended by the delimiter; their lengths (modulo 256)
// go to the work area.
bool text_lines(uint32_t kind, uint32_t pos, uint32_t d, uint8_t *data, uint8_t *work)
{
    const uint8_t delim = kDelchar[kind];
    uint32_t count = 0, cursor = 0;
    while (cursor < d) {
        if (count >= uint32_t(ZK_ADC_WORK_BYTES)) return false;
        const void *hit = std::memchr(data + cursor, delim, d - cursor);
        if (hit == nullptr) {
            work[count++] = static_cast<uint8_t>(d - cursor);
            break;
        }
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t *>(hit) - data);
        work[count++] = static_cast<uint8_t>(at - cursor);
        cursor = at + 1;
    }
    // Lengths taken modulo 256 never place a line past its true end, so
    // the fill stays inside the data.
    if (count >= 2) rmovAA1(data, work, static_cast<int32_t>(count), static_cast<int32_t>(pos));
    return true;
}

} // namespace

extern "C" {

void rmovAA1(uint8_t *lines, const uint8_t *line_lengths, int32_t count, int32_t position)
{
    if (position < 0) return;
    const uint32_t pos = static_cast<uint32_t>(position);
    size_t prev = 0, cur = size_t(line_lengths[0]) + 1;
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t lp = line_lengths[i - 1], li = line_lengths[i];
        if (pos < lp && pos < li) fill_run(lines + cur, lines + prev, li, pos);
        prev = cur;
        cur += size_t(li) + 1;
    }
}

void rmovAA4(uint8_t *records, const int32_t *lengths, int32_t count, int32_t position)
{
    if (position < 0) return;
    const uint32_t pos = static_cast<uint32_t>(position);
    size_t prev = 0, cur = low_byte(lengths[0]);
    for (int32_t i = 1; i < count; ++i) {
        const uint32_t lp = low_byte(lengths[i - 1]), li = low_byte(lengths[i]);
        if (pos < lp && pos < li) fill_run(records + cur, records + prev, li, pos);
        prev = cur;
        cur += li;
    }
}

void ZRKREBLD(int32_t *rc, const int32_t *nrec, int32_t *lengths, const int32_t *datalen,
              uint8_t *data, uint8_t *work)
{
    const int32_t n = *nrec;
    const int32_t dd = *datalen;
    if (n < 1 || n > ZK_MAX_ADC_RECORDS || dd < 0 || dd > ZK_ADC_DATA_BYTES) {
        *rc = kDamaged;
        return;
    }
    const uint32_t d = static_cast<uint32_t>(dd);
    const uint32_t f = static_cast<uint32_t>(lengths[0]);
    const uint32_t kind = (f >> 28) & 7;
    const bool fill = (f >> 31) != 0;
    const uint32_t field_mode = (f >> 26) & 3;
    const uint32_t width = ((f >> 24) & 3) + 1;
    const uint32_t pos = (f >> 17) & 0x7F;
    const uint32_t a0 = (f >> 20) & 0x7F;
    const uint32_t a1 = (f >> 14) & 0x3F;
    const uint32_t a2 = (f >> 8) & 0x3F;
    uint32_t mask = 0x1FFFF;

    switch (kind) {
    case 0:
        break;
    case 1:
    case 2:
        if (!text_lines(kind, pos, d, data, work)) {
            *rc = kDamaged;
            return;
        }
        lengths[0] = static_cast<int32_t>(static_cast<uint32_t>(lengths[0]) & 0x1FFFF);
        *rc = 0;
        return;
    case 5:
    case 6:
        if (!(kind == 5 ? starts_marked(n, lengths, d, data) : ends_marked(n, lengths, d, data))) {
            *rc = kDamaged;
            return;
        }
        mask = 0xFF;
        break;
    default:
        *rc = kDamaged;
        return;
    }

    if (fill || field_mode != 0) {
        // The records as the low bytes describe them must lie in the data.
        uint64_t total = 0;
        for (int32_t i = 0; i < n; ++i) total += low_byte(lengths[i]);
        if (total > d) {
            *rc = kDamaged;
            return;
        }
    }
    if (fill) {
        mask = 0xFF;
        rmovAA4(data, lengths, n, field_mode == 0 ? static_cast<int32_t>(pos) : 0);
    }
    if (field_mode != 0) {
        mask = 0xFF;
        size_t start = low_byte(lengths[0]);
        for (int32_t i = 1; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(lengths[i]);
            const uint32_t len = v & 0xFF;
            uint8_t *rec = data + start;
            bool treated = true;
            if (field_mode == 1 && width >= 2) {
                if (pos + width <= len) {
                    if (width == 4) {
                        rec[pos + 3] = static_cast<uint8_t>(v >> 8);
                        rec[pos + 2] = static_cast<uint8_t>(v >> 16);
                        const uint8_t z = rec[pos + 2] & 0xF0;
                        rec[pos + 1] = static_cast<uint8_t>(z + ((v >> 24) & 0x0F));
                        rec[pos] = static_cast<uint8_t>(z + ((v >> 28) & 0x0F));
                    } else if (width == 3) {
                        rec[pos] = static_cast<uint8_t>(v >> 24);
                        rec[pos + 1] = static_cast<uint8_t>(v >> 16);
                        rec[pos + 2] = static_cast<uint8_t>(v >> 8);
                    } else {
                        rec[pos] = static_cast<uint8_t>(v >> 24);
                        rec[pos + 1] = static_cast<uint8_t>(v >> 16);
                    }
                } else {
                    treated = false;
                }
            } else if (field_mode == 1) {
                if (pos < len) rec[pos] = static_cast<uint8_t>(v >> 24);
            } else {
                if (a0 < len) rec[a0] = static_cast<uint8_t>(v >> 24);
                if (a1 != 0) {
                    if (a0 + a1 < len) rec[a0 + a1] = static_cast<uint8_t>(v >> 16);
                    if (a2 != 0 && a0 + a1 + a2 < len)
                        rec[a0 + a1 + a2] = static_cast<uint8_t>(v >> 8);
                }
            }
            if (treated) lengths[i] = static_cast<int32_t>(len);
            start += len;
        }
    }
    lengths[0] = static_cast<int32_t>(static_cast<uint32_t>(lengths[0]) & mask);
    *rc = 0;
}

} // extern "C"
