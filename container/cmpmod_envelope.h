// zark - the mode-3 block envelope (module cmpmod): sealing a compressed adc
// block in place and opening and checking one read from a file.
//
// The envelope around the D bytes of an adc block at `data`:
//
//   P = data - 26   prefix: length D + 30 + K, K, the method's 24-bit size
//                   (P[5..7]), block counter, host field, prefix CRC c,
//                   chain field, P[22..25] (tail CRC and length-section
//                   size, or the data's last four bytes)
//   data            the D block bytes, enciphered in place
//   T = data + D    trailer of K + 8 bytes: chain CRC, mixed sampled
//                   CRC-32, sampled CRC-16, the kind part (kind-1 check
//                   bytes or the AES block CRC and BlockTag), check-area
//                   CRC, K, the low 24 bits of the length, "ZARK"
//
// K is 12 without security, 19 for SecurityKind 1, 34 for AES; the envelope
// is D + K + 34 bytes from P on. The values the format leaves open are in
// cmpmod_params.h.
//
// Writing (cmpput, mode 3):
//   int32_t n;
//   rc = seal_envelope(c, data, d, &n);   // then copy n bytes from data - 26
//
// Reading (getma8, mode 3), byte1 the block header's byte 1:
//   read the four length bytes into len (P[0..3]);
//   rc = check_envelope_length(len, byte1);   // 11: refuse before copying
//   copy the len bytes behind them to P + 4 on;
//   rc = open_envelope(c, data, len, byte1, announced_kind, &d);
//   rc = follow_block_counter(c, data);       // 63: out of order
//   rc = follow_chain(c, data, previous);     // 63: not the block after
//                                             // the one read before
// A reader that passes over a block calls pass_envelope in place of
// open_envelope, and follow_chain only when the chain field is in the
// clear.
//
// The caller keeps 26 writable bytes in front of data and K + 8 behind the
// block (the compressed-block area of the adc block buffer, 102656 bytes
// from data on, always has them: check_envelope_length admits only
// envelopes whose block and trailer fit that area).
//
// Codes: 0; -1 an argument the caller must not pass (null, D out of range);
// the EnvelopeCheckCode of a damaged envelope: 64 prefix CRC, 11 frame
// (length, K, magic and its neighbours), 356 check area (its CRC, its
// layout bytes, the sampled CRC-16), 63 chain CRC or the tail CRC of an
// unenciphered block, 357 sampled CRC-32, 29 cipher (no key material, a
// block not enciphered as its member announced, a check-byte or tag
// mismatch, the tail CRC of an enciphered block). The first failure ends
// the call, in the order 64, 11, 356, 63, 357, 356 (sampled CRC-16, which
// needs the deciphered chain), 29, tail.
#pragma once

#include <cstdint>

#include "cmpmod.h"
#include "nucmod_adc.h"

namespace zark::cmp {

inline constexpr int32_t kPrefixBytes = ZK_ADC_PREFIX_BYTES;       // 26
inline constexpr int32_t kAreaBytes = ZK_ADC_BLOCK_AREA_BYTES;     // block + trailer fit here
inline constexpr int32_t kEnvelopeOverhead = 34;                   // + K + D
inline constexpr int32_t kK[3] = {12, 19, 34};                     // by SecurityKind
// The kind-1 cipher works on D + 4 bytes of at least this many (zrkpwdv,
// zrkpwde); a shorter block leaves the Kind1Check area as it was.
inline constexpr int32_t kKind1CheckedMin = 9;

// Envelope return codes.
enum EnvelopeCode : int32_t {
    kEnvelopeOk = 0,
    kEnvelopeFrame = 11,
    kEnvelopeCipher = 29,
    kEnvelopeChain = 63,
    kEnvelopePrefix = 64,
    kEnvelopeCheckArea = 356,
    kEnvelopeSample = 357
};

// The entry of a table by SecurityKind (0, 1, 2); 0 for any other value.
constexpr int32_t by_security_kind(const int32_t (&table)[3], int32_t security_kind)
{
    return security_kind >= 0 && security_kind <= 2 ? table[security_kind] : 0;
}

// K for a SecurityKind; 0 for any other value.
constexpr int32_t envelope_k(int32_t security_kind) { return by_security_kind(kK, security_kind); }

// K that a mode-3 block header's byte 1 announces: 0x40 AES, else 0x10
// (enciphered) kind 1, else none.
constexpr int32_t envelope_k_for_header(uint8_t byte1)
{
    return (byte1 & 0x40) ? kK[2] : (byte1 & 0x10) ? kK[1] : kK[0];
}

// The header bytes of a mode-3 block after the separator and length: the
// flag byte (| 0x04 for one record), byte 1 (the template's 0x20 or 0x60,
// | 0x10 when enciphered, | the count's bits 8..11 when count > 1), the
// count's low byte (count > 1), the reserved 0x00 under AES. Returns h,
// the number of bytes in out (2 to 4).
int32_t mode3_block_header(uint8_t flag, uint8_t template_byte1, bool enciphered, int32_t count,
                           uint8_t out[4]);

// True when the key material of the kind is in place: kind 1 the
// PasswordTable, AES the file part of the AesKeyArea (faesi never leaves it
// all zero; zk_wipe does).
bool envelope_key_set(const CmpControl &c, int32_t security_kind);

// Seals the d bytes at data in place (P[5..7] and P[24..25] as the method
// left them). Reads SecurityKind, Encrypted, HostHash and the key material;
// moves BlockCounter (+1) and ChainValue on; under kind 1 leaves the block's
// Kind1Check in SectionArea. On 0, *envelope_bytes = d + K + 34. Refuses
// with 29 (nothing changed) a SecurityKind without Encrypted or key
// material, and Encrypted without a SecurityKind: no envelope is written
// that a reader would refuse. -1: null, SecurityKind outside 0..2, d < 0,
// d + K + 8 above kAreaBytes, or under AES a length-section size
// (P[24..25]) above d.
int32_t seal_envelope(CmpControl *c, uint8_t *data, int32_t d, int32_t *envelope_bytes);

// The frame rule for the length field read first: 30 + K <= len and the
// block and trailer (len - 22 bytes) fit kAreaBytes, with K from byte1.
// 0 or 11.
int32_t check_envelope_length(int32_t len, uint8_t byte1);

// Checks and opens the envelope whose len + 4 bytes lie from data - 26 on
// (P[0..3] = len). announced_kind: the SecurityKind the current member
// header announced (0 without members); a block not enciphered with that
// kind is refused (29). On 0, *d = D and data holds the plain adc block
// with P[5..7] and P[24..25] for the method; ChainValue = the block's
// chain CRC; under kind 1 SectionArea holds the block's Kind1Check. After a
// failure the bytes are partly deciphered and not to be decoded.
int32_t open_envelope(CmpControl *c, uint8_t *data, int32_t len, uint8_t byte1,
                      int32_t announced_kind, int32_t *d);

// For a reader that passes over a block without decoding it (a skip to
// the next header element, block data the element reader passes over):
// open_envelope when the block is not enciphered or its key material is
// set; otherwise the checks that need no key (64, 11, 356, 63, 357, 356,
// and 29 for a block not enciphered with the kind its member announced).
// *chain_clear: P[18..21] holds the plain chain field (always after
// open_envelope; without the key only under AES, whose cipher leaves those
// bytes alone, not under the password cipher). On 0, *d = D.
int32_t pass_envelope(CmpControl *c, uint8_t *data, int32_t len, uint8_t byte1, int32_t announced_kind,
                      int32_t *d, bool *chain_clear);

// The order of the blocks a reader takes, after open_envelope accepted the
// envelope from data - 26 on (its prefix CRC covers the counter): a writer
// gives each block the last one's counter plus 1 for the container's whole
// life, so a block whose counter (P[8..11]) is not NextCounter was moved,
// repeated or has lost its predecessor (63). Where a writer may have begun
// afresh (CounterKnown 0: after the open, an element that begins a record
// marked 2 outside a member of a file in sections) the counter is taken as
// it comes. On 0 NextCounter is the counter plus 1 and
// CounterKnown 1; on 63 both stay as they were.
int32_t follow_block_counter(CmpControl *c, const uint8_t *data);

// What a reader's ChainRule admits for the chain field of the next block.
enum ChainRule : int32_t {
    kChainContinues = 0,   // after the chain CRC of the block read before
    kChainMayRestart = 1   // that, or after 0 (where CounterKnown is 0)
};

// The link between blocks, after open_envelope accepted the envelope from
// data - 26 on: there P[18..21] holds the plain chain field, which the
// writer made from the chain CRC of the block it wrote before (ChainValue,
// 0 after its open), the block counter P[8..11] and the prefix CRC
// P[16..17]. previous is the chain CRC of the block read before (the
// ChainValue open_envelope replaced). The field must be the one made from
// previous; under kChainMayRestart also the one made from 0 (the first
// block of a writer: a ZARKFILE joined behind another). 0 or 63; changes
// nothing.
int32_t follow_chain(const CmpControl *c, const uint8_t *data, uint32_t previous);

} // namespace zark::cmp
