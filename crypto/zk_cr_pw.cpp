// zark - CRC routine family (module zk_cr_pw): the tables and the eight
// exported routines. The register work is in zk_cr_pw_crc.cpp.
#include "zk_cr_pw.h"

#include <cstring>

#include "crypto/zk_crc.h"

// CRC-16/X-25 byte table (reflected 0x1021) and CRC-32 byte table
// (reflected 0xEDB88320). PWD32TAB is a table of its own with the contents
// of CRC32TAB: both take their entries from one list.
extern "C" const uint32_t CRC16TAB[256] = {
    0x0000u, 0x1189u, 0x2312u, 0x329Bu, 0x4624u, 0x57ADu,
    0x6536u, 0x74BFu, 0x8C48u, 0x9DC1u, 0xAF5Au, 0xBED3u,
    0xCA6Cu, 0xDBE5u, 0xE97Eu, 0xF8F7u, 0x1081u, 0x0108u,
    0x3393u, 0x221Au, 0x56A5u, 0x472Cu, 0x75B7u, 0x643Eu,
    0x9CC9u, 0x8D40u, 0xBFDBu, 0xAE52u, 0xDAEDu, 0xCB64u,
    0xF9FFu, 0xE876u, 0x2102u, 0x308Bu, 0x0210u, 0x1399u,
    0x6726u, 0x76AFu, 0x4434u, 0x55BDu, 0xAD4Au, 0xBCC3u,
    0x8E58u, 0x9FD1u, 0xEB6Eu, 0xFAE7u, 0xC87Cu, 0xD9F5u,
    0x3183u, 0x200Au, 0x1291u, 0x0318u, 0x77A7u, 0x662Eu,
    0x54B5u, 0x453Cu, 0xBDCBu, 0xAC42u, 0x9ED9u, 0x8F50u,
    0xFBEFu, 0xEA66u, 0xD8FDu, 0xC974u, 0x4204u, 0x538Du,
    0x6116u, 0x709Fu, 0x0420u, 0x15A9u, 0x2732u, 0x36BBu,
    0xCE4Cu, 0xDFC5u, 0xED5Eu, 0xFCD7u, 0x8868u, 0x99E1u,
    0xAB7Au, 0xBAF3u, 0x5285u, 0x430Cu, 0x7197u, 0x601Eu,
    0x14A1u, 0x0528u, 0x37B3u, 0x263Au, 0xDECDu, 0xCF44u,
    0xFDDFu, 0xEC56u, 0x98E9u, 0x8960u, 0xBBFBu, 0xAA72u,
    0x6306u, 0x728Fu, 0x4014u, 0x519Du, 0x2522u, 0x34ABu,
    0x0630u, 0x17B9u, 0xEF4Eu, 0xFEC7u, 0xCC5Cu, 0xDDD5u,
    0xA96Au, 0xB8E3u, 0x8A78u, 0x9BF1u, 0x7387u, 0x620Eu,
    0x5095u, 0x411Cu, 0x35A3u, 0x242Au, 0x16B1u, 0x0738u,
    0xFFCFu, 0xEE46u, 0xDCDDu, 0xCD54u, 0xB9EBu, 0xA862u,
    0x9AF9u, 0x8B70u, 0x8408u, 0x9581u, 0xA71Au, 0xB693u,
    0xC22Cu, 0xD3A5u, 0xE13Eu, 0xF0B7u, 0x0840u, 0x19C9u,
    0x2B52u, 0x3ADBu, 0x4E64u, 0x5FEDu, 0x6D76u, 0x7CFFu,
    0x9489u, 0x8500u, 0xB79Bu, 0xA612u, 0xD2ADu, 0xC324u,
    0xF1BFu, 0xE036u, 0x18C1u, 0x0948u, 0x3BD3u, 0x2A5Au,
    0x5EE5u, 0x4F6Cu, 0x7DF7u, 0x6C7Eu, 0xA50Au, 0xB483u,
    0x8618u, 0x9791u, 0xE32Eu, 0xF2A7u, 0xC03Cu, 0xD1B5u,
    0x2942u, 0x38CBu, 0x0A50u, 0x1BD9u, 0x6F66u, 0x7EEFu,
    0x4C74u, 0x5DFDu, 0xB58Bu, 0xA402u, 0x9699u, 0x8710u,
    0xF3AFu, 0xE226u, 0xD0BDu, 0xC134u, 0x39C3u, 0x284Au,
    0x1AD1u, 0x0B58u, 0x7FE7u, 0x6E6Eu, 0x5CF5u, 0x4D7Cu,
    0xC60Cu, 0xD785u, 0xE51Eu, 0xF497u, 0x8028u, 0x91A1u,
    0xA33Au, 0xB2B3u, 0x4A44u, 0x5BCDu, 0x6956u, 0x78DFu,
    0x0C60u, 0x1DE9u, 0x2F72u, 0x3EFBu, 0xD68Du, 0xC704u,
    0xF59Fu, 0xE416u, 0x90A9u, 0x8120u, 0xB3BBu, 0xA232u,
    0x5AC5u, 0x4B4Cu, 0x79D7u, 0x685Eu, 0x1CE1u, 0x0D68u,
    0x3FF3u, 0x2E7Au, 0xE70Eu, 0xF687u, 0xC41Cu, 0xD595u,
    0xA12Au, 0xB0A3u, 0x8238u, 0x93B1u, 0x6B46u, 0x7ACFu,
    0x4854u, 0x59DDu, 0x2D62u, 0x3CEBu, 0x0E70u, 0x1FF9u,
    0xF78Fu, 0xE606u, 0xD49Du, 0xC514u, 0xB1ABu, 0xA022u,
    0x92B9u, 0x8330u, 0x7BC7u, 0x6A4Eu, 0x58D5u, 0x495Cu,
    0x3DE3u, 0x2C6Au, 0x1EF1u, 0x0F78u,
};

extern "C" const uint32_t CRC32TAB[256] = {
#include "crypto/zk_cr_pw_crc32tab.inc"
};

extern "C" const uint32_t PWD32TAB[256] = {
#include "crypto/zk_cr_pw_crc32tab.inc"
};

namespace {

// The length is read once; 0 or below touches nothing.
inline size_t span_length(const int32_t *length) { return *length > 0 ? size_t(*length) : 0; }

constexpr uint32_t kCrc16Start = 0xFFFF;

// A CRC-16 routine: the register from 0xFFFF through the bytes, xored
// with 0xFFFF at the end.
template <auto Pass, class Byte> void crc16_routine(Byte *buffer, const int32_t *length, ZkCrc16 *result)
{
    const size_t n = span_length(length);
    *result = static_cast<ZkCrc16>(Pass(kCrc16Start, buffer, n) ^ kCrc16Start);
}

// A CRC-32 routine: the register from the seed through the bytes, xored
// with the seed at the end. The seed cell is read at the start and again
// at the end.
template <auto Pass, class Byte>
void crc32_routine(Byte *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed)
{
    const size_t n = span_length(length);
    const uint32_t reg = Pass(*seed, buffer, n);
    *result = reg ^ *seed;
}

} // namespace

extern "C" {

void zarkcrc(const uint8_t *buffer, const int32_t *length, ZkCrc16 *result)
{
    crc16_routine<zk::crc::crc16_update>(buffer, length, result);
}

void zarkcro(uint8_t *buffer, const int32_t *length, ZkCrc16 *result)
{
    crc16_routine<zk::crc::crc16_encipher>(buffer, length, result);
}

void zarkcrv(const uint8_t *buffer, const int32_t *length, ZkCrc16 *result)
{
    crc16_routine<zk::crc::crc16_verify>(buffer, length, result);
}

void zarkcri(uint8_t *buffer, const int32_t *length, ZkCrc16 *result)
{
    crc16_routine<zk::crc::crc16_decipher>(buffer, length, result);
}

void zrkcrc3(const uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed)
{
    crc32_routine<zk::crc::crc32_update>(buffer, length, result, seed);
}

void zrkcro3(uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed)
{
    crc32_routine<zk::crc::crc32_encipher>(buffer, length, result, seed);
}

void zrkcrv3(const uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed)
{
    crc32_routine<zk::crc::crc32_verify>(buffer, length, result, seed);
}

void zrkcri3(uint8_t *buffer, const int32_t *length, uint32_t *result, const uint32_t *seed)
{
    crc32_routine<zk::crc::crc32_decipher>(buffer, length, result, seed);
}

void zk_wipe(void *area, size_t length)
{
    if (area == nullptr || length == 0) return;
    std::memset(area, 0, length);
    // The barrier makes the stores observable, so they cannot be dropped.
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

} // extern "C"
