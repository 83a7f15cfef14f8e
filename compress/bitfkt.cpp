// Bit file: the exported calls of module bitfkt.
#include "bitfkt.h"

#include "compress/bitfkt_inline.h"

namespace b = zark::bits;

extern "C" {

void OpenOutputBitFile(BitFile *bf, uint8_t *buffer)
{
    bf->ptr.out = buffer;
    bf->count = 0;
    bf->pending = 0;
    bf->end = nullptr;
    bf->over = 0;
}

void PutBits(BitFile *bf, uint16_t value, int32_t n)
{
    if (n < 1 || n > 16) return;
    b::put(bf, value, static_cast<unsigned>(n));
}

void Put2Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 2); }
void Put3Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 3); }
void Put4Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 4); }
void Put7Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 7); }
void Put8Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 8); }
void Put10Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 10); }
void Put12Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 12); }
void Put14Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 14); }
void Put15Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 15); }
void Put16Bits(BitFile *bf, uint16_t value) { b::put(bf, value, 16); }

void PutBytes(BitFile *bf, const uint8_t *src, int32_t count)
{
    if (count < 1) return;
    b::put_bytes(bf, src, static_cast<size_t>(count));
}

uint8_t *CloseOutputBitFile(BitFile *bf, int32_t *pad) { return b::close_output(bf, pad); }

void InitInputBitFile(BitFile *bf, const uint8_t *buffer) { b::init_input(bf, buffer, nullptr); }

void InitBoundedInputBitFile(BitFile *bf, const uint8_t *buffer, uint32_t length)
{
    b::init_input(bf, buffer, buffer + length);
}

uint32_t BitsReadPastEnd(const BitFile *bf) { return b::bits_past_end(bf); }

int16_t GetBit(BitFile *bf) { return static_cast<int16_t>(b::get(bf, 1)); }

uint16_t GetBits(BitFile *bf, uint16_t n)
{
    if (n < 1 || n > 16) return 0;
    return static_cast<uint16_t>(b::get(bf, n));
}

uint16_t Get2Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 2)); }
uint16_t Get3Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 3)); }
uint16_t Get4Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 4)); }
uint16_t Get5Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 5)); }
uint16_t Get6Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 6)); }
uint16_t Get7Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 7)); }
uint16_t Get8Bits(BitFile *bf) { return static_cast<uint16_t>(b::get(bf, 8)); }

int16_t FindBit5(BitFile *bf) { return static_cast<int16_t>(b::find_bit(bf, 5)); }
int16_t FindBit6(BitFile *bf) { return static_cast<int16_t>(b::find_bit(bf, 6)); }

void CopyBytes(BitFile *bf, uint8_t *dest, uint16_t count) { b::copy_bytes(bf, dest, count); }

const uint8_t *PosOfFirstUnusedByte(const BitFile *bf) { return b::first_unused(bf); }

void UngetNBits(BitFile *bf, uint16_t n) { b::unget(bf, n); }
void UngetBit(BitFile *bf) { b::unget(bf, 1); }

} // extern "C"
