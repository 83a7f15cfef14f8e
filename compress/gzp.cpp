// GZP: the deflate back-end of adc data sections, a thin layer over zlib.
// One z_stream per section: raw deflate (window bits -15, memory level 8)
// or, when asked, a gzip wrapper (window bits 31), which the system itself
// never uses.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "nucmod_adc.h"

namespace {
constexpr uInt kInflateSpace = ZK_ADC_DATA_BYTES;  // one data area
}

extern "C" {

void *pvGzpOpn(int compress, int gzip, int level)
{
    auto *z = static_cast<z_stream *>(std::calloc(1, sizeof(z_stream)));
    if (z == nullptr) return nullptr;
    const int bits = gzip ? 31 : -15;
    const int rc = compress ? deflateInit2(z, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY)
                            : inflateInit2(z, bits);
    if (rc != Z_OK) {
        std::free(z);
        return nullptr;
    }
    return z;
}

void fvGzpCls(void *stream, int compress)
{
    if (stream == nullptr) return;
    auto *z = static_cast<z_stream *>(stream);
    if (compress) deflateEnd(z);
    else inflateEnd(z);
    std::free(z);
}

// Deflates inlen bytes into at most inlen bytes of output; a stream that
// does not fit ends with total_out equal to inlen (the caller stores raw).
int siGzpCmp(const char **msg, void *stream, int inlen, const uint8_t *in, uint8_t *out)
{
    auto *z = static_cast<z_stream *>(stream);
    if (z == nullptr || inlen < 0) return -1;
    if (deflateReset(z) != Z_OK) return -1;
    z->next_in = const_cast<Bytef *>(in);
    z->avail_in = static_cast<uInt>(inlen);
    z->next_out = out;
    z->avail_out = static_cast<uInt>(inlen);
    const int rc = deflate(z, Z_FINISH);
    if (msg != nullptr) *msg = z->msg;
    if (rc == Z_STREAM_END) return static_cast<int>(z->total_out);
    // Z_OK: the stream did not fit; it is never smaller than the input.
    return rc == Z_OK ? inlen : -1;
}

// Inflates a raw deflate stream into at most 65536 bytes; only a complete
// stream counts. Bytes behind its end are ignored.
int siGzpDco(const char **msg, void *stream, int inlen, const uint8_t *in, uint8_t *out)
{
    auto *z = static_cast<z_stream *>(stream);
    if (z == nullptr || inlen < 0) return -2;
    if (inflateReset(z) != Z_OK) return -2;
    z->next_in = const_cast<Bytef *>(in);
    z->avail_in = static_cast<uInt>(inlen);
    z->next_out = out;
    z->avail_out = kInflateSpace;
    const int rc = inflate(z, Z_FINISH);
    if (msg != nullptr) *msg = z->msg;
    if (rc != Z_STREAM_END) return -2;
    return static_cast<int>(z->total_out);
}

} // extern "C"
