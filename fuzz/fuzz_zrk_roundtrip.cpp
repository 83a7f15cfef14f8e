// libFuzzer target: a configuration and a sequence of zrk* calls decoded
// from the input, a ZARKFILE written with them, read back through the
// record interface and compared record by record, header by header. Any
// difference, or a reader that does not end cleanly with 2, aborts with
// the configuration and the calls.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "zrk_roundtrip_input.h"

namespace {

// The file each input is written to.
const std::string &path() { return fuzzfile::scratch_path("zrkroundtrip"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const zrkrt::Limits limits = zrk_roundtrip_fuzz::limits();
    zrkrt::Choices choices(data, size);
    const zrkrt::Outcome o = zrkrt::run(choices, path(), limits);
    if (o.kind == zrkrt::Outcome::Failed) {
        std::fprintf(stderr, "%s", o.report().c_str());
        std::abort();
    }
    return 0;
}
