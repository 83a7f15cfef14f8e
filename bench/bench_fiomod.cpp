// Record file access: write (fioput) and read (fioget) speed per record
// format over each data set, through a file in the temporary directory.
// The "ratio" column is original bytes / file bytes (the framing cost).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_fio_file.h"
#include "fiomod.h"
#include "zbench.h"

namespace {

using zbench_fio::open_file;

// For each data set and each of the three formats, every record is written to one scratch file and
// read back, each pass timed by time_runs; the ratio divides the data set's bytes by the file's
// size, so a file larger than its records gives a value below 1.
void run()
{
    const std::string path = zbench_fio::scratch_path("zbench_fio_");
    struct Format {
        const char *name;
        int32_t code;
        DelimiterCode delim;
    } formats[] = {{"variable", 0, 0}, {"var_ascii", 40, 0}, {"stream LF", 3, 0x0100000A}};
    // This is the record area for fioget, and its size is passed as the capacity.
    std::vector<uint8_t> buf(70000);
    for (const auto &ds : zbench::datasets()) {
        for (const auto &f : formats) {
            auto write_all = [&] {
                FioControl *h = open_file(path, 1, f.code, 0, 0, f.delim);
                int32_t rc = 0;
                for (const auto &r : ds.records) {
                    // Records are cut to 9995 bytes: a 12000-byte record writes 9995. The MB/s
                    // figures still count the full total_bytes.
                    int32_t len = static_cast<int32_t>(std::min<size_t>(r.size(), 9995));
                    fioput(&h, &rc, &len, const_cast<uint8_t *>(r.data()));
                }
                fiocls(&h, &rc);
            };
            auto read_all = [&] {
                FioControl *h = open_file(path, 0, f.code, 0, 0, f.delim);
                int32_t rc = 0, reclen = 0, size = static_cast<int32_t>(buf.size());
                do {
                    fioget(&h, &rc, &reclen, buf.data(), &size);
                } while (rc == 0 || rc == 1 || rc == 105);
                fiocls(&h, &rc);
            };
            const double tw = zbench::time_runs(write_all);
            // The size is taken between the write and read passes; reads leave the file as the
            // last write run made it.
            const long file_bytes = zbench_fio::file_size(path);
            const double tr = zbench::time_runs(read_all);
            const double mb = static_cast<double>(ds.total_bytes()) / 1e6;
            zbench::Measure m;
            m.ratio = file_bytes > 0 ? static_cast<double>(ds.total_bytes()) / file_bytes : 0;
            m.comp_mbs = mb / tw;
            m.decomp_mbs = mb / tr;
            zbench::row("fileio", ds.name, f.name, m);
        }
    }
    // One scratch path serves every data set and format: each write run reopens it in mode 1, and
    // it is removed once at the end.
    std::remove(path.c_str());
    zbench::note("fileio: comp = fioput to a file, decomp = fioget from it (MB/s of record bytes)");
}

const zbench::Registrar reg("fileio", 40, run);

} // namespace
