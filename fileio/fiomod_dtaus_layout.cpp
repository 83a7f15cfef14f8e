// zark - record file access: the DTAUS disk and tape layouts and the
// conversions between them.
#include <cstring>

#include "fileio/fiomod_dtaus_core.h"

namespace zark::fio::dtaus {

namespace {

using FK = FieldKind;

// A record: disk 128 bytes, tape 146 bytes.
constexpr Field kFieldsA[] = {
    {5, 1, 2, FK::chars},     // order kind
    {7, 3, 8, FK::packed},    // bank code
    {15, 8, 8, FK::packed},   // second bank-code field
    {23, 13, 27, FK::chars},  // customer name
    {50, 40, 6, FK::packed},  // creation date
    {56, 45, 4, FK::packed},  // reserved four-digit field
    {60, 48, 10, FK::packed}, // account number
    {70, 54, 57, FK::chars},  // reference, reserved, execution date, reserved
    {127, 145, 1, FK::chars}, // currency code
};

// C record constant part: disk 187 bytes in two sections, tape 146 bytes.
constexpr Field kFieldsC[] = {
    {5, 1, 8, FK::packed},      // bank code of the first bank
    {13, 6, 8, FK::packed},     // bank code of the account-holding bank
    {21, 11, 10, FK::packed},   // account number
    {31, 17, 12, FK::nibbles},  // internal customer number, digits 1-12
    {44, 30, 2, FK::nibbles},   // text key
    {46, 31, 3, FK::packed},    // text-key supplement
    {49, 33, 1, FK::chars},     // bank-internal field
    {50, 34, 11, FK::packed},   // amount (DM)
    {61, 40, 8, FK::packed},    // bank code of the orderer
    {69, 45, 10, FK::packed},   // account number of the orderer
    {79, 51, 11, FK::packed},   // amount (euro)
    {90, 57, 30, FK::chars},    // reserved and name
    {128, 87, 57, FK::chars},   // name, purpose, currency code, reserved
    {185, 144, 2, FK::packed},  // extension count
};

// E record: disk 128 bytes, tape 146 bytes.
constexpr Field kFieldsE[] = {
    {5, 1, 5, FK::chars},      // reserved behind the type byte
    {10, 6, 7, FK::packed},    // number of C records
    {17, 10, 13, FK::packed},  // sum of amounts (DM)
    {30, 17, 17, FK::packed},  // sum of account numbers
    {47, 26, 17, FK::packed},  // sum of bank codes
    {64, 35, 13, FK::packed},  // sum of amounts (euro)
    {77, 42, 51, FK::chars},   // reserved
};

constexpr int32_t kDiskType = 4;
constexpr int32_t kTapeType = 0;

inline void translate(uint8_t *dst, const uint8_t *src, int32_t len, const uint8_t *xlate)
{
    for (int32_t i = 0; i < len; ++i) dst[i] = xlate[src[i]];
}

}  // namespace

std::span<const Field> fields(Kind kind)
{
    switch (kind) {
    case Kind::a: return kFieldsA;
    case Kind::c: return kFieldsC;
    case Kind::e: break;
    }
    return kFieldsE;
}

int32_t disk_to_tape(Kind kind, const uint8_t *disk, int32_t n, uint8_t *tape, const Convert &cv)
{
    tape[kTapeType] = cv.type;
    for (const Field &f : fields(kind)) {
        const uint8_t *s = disk + f.disk;
        uint8_t *d = tape + f.tape;
        switch (f.kind) {
        case FK::chars: translate(d, s, f.len, cv.xlate); break;
        case FK::packed: pack(d, s, f.len); break;
        case FK::nibbles:
            for (int i = 0; i < f.len / 2; ++i)
                d[i] = static_cast<uint8_t>((s[2 * i] & 0xF) << 4 | (s[2 * i + 1] & 0xF));
            break;
        }
    }
    switch (kind) {
    case Kind::a:
        tape[44] = 0x00;
        std::memset(tape + 111, cv.blank, 34);
        return kTapeAE;
    case Kind::e:
        std::memset(tape + 93, cv.blank, 53);
        return kTapeAE;
    case Kind::c: break;
    }
    std::memset(tape + 23, 0x00, 6);
    tape[29] = 0x0F;
    for (int32_t k = 0; k < n; ++k) translate(tape + kTapeAE + kPart * k, disk + disk_part_offset(k), kPart, cv.xlate);
    return tape_c_bytes(n);
}

int32_t tape_to_disk(Kind kind, const uint8_t *tape, int32_t n, uint8_t *disk, const Convert &cv)
{
    const uint8_t z = cv.zone;
    const int32_t size = kind == Kind::c ? disk_c_bytes(n) : kDiskAE;
    const int32_t lv = kind == Kind::c ? c_length_value(n) : kDiskAE;
    disk[0] = static_cast<uint8_t>(z | (lv / 1000));
    disk[1] = static_cast<uint8_t>(z | (lv / 100 % 10));
    disk[2] = static_cast<uint8_t>(z | (lv / 10 % 10));
    disk[3] = static_cast<uint8_t>(z | (lv % 10));
    disk[kDiskType] = cv.type;
    if (kind == Kind::c) {
        // Section fill and the bytes the tape layout does not carry.
        std::memset(disk + 120, cv.blank, 8);
        std::memset(disk + 187, cv.blank, static_cast<size_t>(size - 187));
        disk[43] = z;  // 13th digit of the customer number
    }
    for (const Field &f : fields(kind)) {
        const uint8_t *s = tape + f.tape;
        uint8_t *d = disk + f.disk;
        switch (f.kind) {
        case FK::chars: translate(d, s, f.len, cv.xlate); break;
        case FK::packed: unpack(d, s, f.len, z); break;
        case FK::nibbles:
            for (int i = 0; i < f.len / 2; ++i) {
                d[2 * i] = static_cast<uint8_t>(z | (s[i] >> 4));
                d[2 * i + 1] = static_cast<uint8_t>(z | (s[i] & 0xF));
            }
            break;
        }
    }
    if (kind != Kind::c) return size;
    for (int32_t k = 0; k < n; ++k) translate(disk + disk_part_offset(k), tape + kTapeAE + kPart * k, kPart, cv.xlate);
    // The empty slots of a last section from section 3 on begin with two
    // zero digits.
    const int32_t sections = disk_sections(n);
    if (sections >= 3) {
        const int32_t used = n - 2 - 4 * (sections - 3);
        for (int32_t slot = used; slot < 4; ++slot) {
            uint8_t *p = disk + (sections - 1) * kSection + slot * kPart;
            p[0] = z;
            p[1] = z;
        }
    }
    return size;
}

void tape_translate(Kind kind, const uint8_t *src, int32_t len, uint8_t *dst, const uint8_t *xlate)
{
    std::memcpy(dst, src, static_cast<size_t>(len));
    dst[kTapeType] = xlate[src[kTapeType]];
    for (const Field &f : fields(kind))
        if (f.kind == FK::chars) translate(dst + f.tape, src + f.tape, f.len, xlate);
    switch (kind) {
    case Kind::a: translate(dst + 111, src + 111, 34, xlate); break;
    case Kind::e: translate(dst + 93, src + 93, 53, xlate); break;
    case Kind::c:
        if (len > kTapeAE) translate(dst + kTapeAE, src + kTapeAE, len - kTapeAE, xlate);
        break;
    }
}

}  // namespace zark::fio::dtaus
