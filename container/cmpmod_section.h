// zark - members and section trailers (module cmpmod): the layout of
// SectionArea and the trailer codes, for the element writers and readers.
//
// SectionArea (96 bytes of CmpControl):
//    0  12  Kind1Check of the last block (SecurityKind 1)
//   12  15  member header image: 00 0D type member(4) 00 stamp(7)
//   27  60  trailer element image: 00 80 length, then the 45-byte body
//           (type member(4) 00 stamp(7) c1 c2 c3 c4, 8 bytes each), then
//           the MAC (4 bytes, SecurityKind 1) or TrailerTag (12, AES)
// Writers copy TrailerLength (48, 52, 60) bytes from offset 27. The element
// reader copies a trailer's content (type byte first) to offset 30, so the
// body and the MAC or tag lie where the writer builds them, and sets
// TrailerLength to 3 + the content length.
//
// SectionCounters: c1, c2, c3, c4, base of c1, base of c2. Write side: the
// values of the next trailer. Read side: the reader's own c1 and c2
// (passcount), c3 and c4 as PhysicalBytes and PhysicalRecords at the
// previous trailer (check_sectlr), the bases of c1 and c2 at the previous
// trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "cmpmod.h"
#include "container/cmpmod_envelope.h"

namespace zark::cmp {

inline constexpr size_t kKind1CheckOffset = ZK_CMP_KIND1_CHECK_OFFSET;
inline constexpr size_t kMemberHeaderOffset = 12;
inline constexpr size_t kMemberHeaderBytes = 15;
inline constexpr size_t kTrailerImageOffset = 27;
inline constexpr size_t kTrailerBodyOffset = kTrailerImageOffset + 3;
inline constexpr size_t kTrailerBodyBytes = 45;
inline constexpr size_t kTrailerCheckOffset = kTrailerBodyOffset + kTrailerBodyBytes; // MAC or tag
inline constexpr size_t kStampBytes = 7;
inline constexpr uint8_t kStampLead = 0x0A;

// Offsets inside the trailer body.
inline constexpr size_t kBodyMember = 1;
inline constexpr size_t kBodyStamp = 6;
inline constexpr size_t kBodyCounters = 13; // c1, c2, c3, c4

static_assert(kTrailerCheckOffset + ZK_TRAILER_TAG_BYTES <= ZK_CMP_SECTION_AREA);
static_assert(kMemberHeaderOffset >= ZK_KIND1_CHECK_BYTES &&
              kTrailerImageOffset >= kMemberHeaderOffset + kMemberHeaderBytes);

enum SectionCounter : size_t { kC1 = 0, kC2, kC3, kC4, kBaseC1, kBaseC2 };

enum TrailerCode : int32_t {
    kTrailerOk = 0,
    kTrailerLayout = 11,
    kTrailerMember = 351,
    kTrailerCounter = 352,
    kTrailerMemberTag = 354,
    kTrailerFinalTag = 355,
    kTrailerMac = 358,
    kTrailerFinalMac = 359
};

// The section trailer element's length by SecurityKind; 0 for any other.
inline constexpr int32_t kTrailerLengths[3] = {48, 52, 60};
constexpr int32_t trailer_length(int32_t security_kind) { return by_security_kind(kTrailerLengths, security_kind); }

// The 7-byte time stamp of a broken-down local time: the lead nibble
// (low nibble of lead), then the digits of year (mod 10000), day of the
// year (tm_yday + 1), hour, minute, second, two nibbles a byte.
void time_stamp(const std::tm &tm, uint8_t lead, uint8_t out[kStampBytes]);

using Stamp = std::array<uint8_t, kStampBytes>;

// The stamp of now (lead kStampLead). std::bad_alloc when the C library
// found no memory to convert the time (zark::local_time): a member header
// would carry a date off by the time zone.
Stamp stamp_now();

// init_sec with the stamp given (from stamp_now, taken before the control
// changes: a writer that finds no memory for it is left as it was).
void init_section(CmpControl *c, const Stamp &stamp);

} // namespace zark::cmp
