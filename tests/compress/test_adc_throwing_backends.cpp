// A fast-LZ back-end of the program that throws (std::bad_alloc, as one
// that found no memory, or anything else): the adc calls let nothing out
// into a caller that may be C. A section the back-end should code is
// stored raw, as when its table cannot be had; a section it should decode
// answers -1. The six functions below take the place of compress/fsw.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "nucmod_adc.h"

namespace {

enum class Thrown { NoMemory, Other };
Thrown g_thrown = Thrown::NoMemory;

[[noreturn]] void fail()
{
    if (g_thrown == Thrown::NoMemory) throw std::bad_alloc();
    throw std::runtime_error("the back-end failed");
}

}  // namespace

extern "C" {

void *pvFswOpn(int /*compressor*/) { fail(); }
void fvFswCls(void * /*table*/) {}
int siFfwCmp(void * /*table*/, unsigned /*len*/, const uint8_t * /*in*/, uint8_t * /*out*/) { fail(); }
int siFfwDco(int /*len*/, const uint8_t * /*stream*/, uint8_t * /*out*/) { fail(); }
int siFswCmp(void * /*table*/, unsigned /*len*/, const uint8_t * /*in*/, uint8_t * /*out*/) { fail(); }
int siFswDco(int /*len*/, const uint8_t * /*stream*/, uint8_t * /*out*/) { fail(); }

}  // extern "C"

namespace {

TEST(ThrowingAdcBackend, CodingStoresRawAndDecodingAnswersMinusOne)
{
    ::setenv("ZK_FAST_SUPPORT", "ON", 1);
    void *slot = nullptr;
    ASSERT_EQ(nucopn_adc(&slot, 0, ZK_CHARSET_ASCII), 0);
    std::vector<uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7);
    for (const Thrown thrown : {Thrown::NoMemory, Thrown::Other}) {
        SCOPED_TRACE(thrown == Thrown::NoMemory ? "bad_alloc" : "other");
        g_thrown = thrown;
        // Coding: the section is stored raw (any size not below its own).
        std::vector<uint8_t> out(data.size() + 64);
        const unsigned in = static_cast<unsigned>(data.size());
        unsigned coded = static_cast<unsigned>(out.size());
        EXPECT_NO_THROW(zrkxadcc(&slot, data.data(), &in, out.data(), &coded));
        EXPECT_GE(coded, in);
        // Decoding a section in the back-end's form: -1.
        const uint8_t stream[] = {0xFF, 0xFA, 0x51, 1, 2, 3, 4, 5};
        unsigned len = sizeof stream;
        unsigned got = static_cast<unsigned>(out.size());
        int rc = 0;
        EXPECT_NO_THROW(zrkadcd(&slot, &rc, stream, &len, out.data(), &got));
        EXPECT_EQ(rc, -1);
    }
    EXPECT_EQ(nuccls_adc(&slot), 0);
    ::unsetenv("ZK_FAST_SUPPORT");
}

}  // namespace
