// Record file access: write (fioput) and read (fioget) speed per record
// format over each data set, through a file in the temporary directory.
// The "ratio" column is original bytes / file bytes (the framing cost).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fiomod.h"
#include "zbench.h"

namespace {

FioControl *open_file(const std::string &path, int32_t mode, int32_t format, DelimiterCode delim)
{
    int32_t rc = 0, uio2 = 0, namelen = 0, org = 0, recsize = 0, blksize = 0, access = 0,
            attrlen = 0;
    PadSpec pad{0, 0};
    uint8_t sysid[2];
    std::string name = path;
    FioControl *h = nullptr;
    fiopen(&h, &rc, &mode, nullptr, &uio2, &pad, "=BENCH", &namelen, name.data(), &org, &format,
           &recsize, &delim, nullptr, &blksize, nullptr, &access, &attrlen, nullptr, sysid);
    return rc == 0 ? h : nullptr;
}

void run()
{
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/zbench_fio_" +
                             std::to_string(::getpid());
    struct Format {
        const char *name;
        int32_t code;
        DelimiterCode delim;
    } formats[] = {{"variable", 0, 0}, {"var_ascii", 40, 0}, {"stream LF", 3, 0x0100000A}};
    std::vector<uint8_t> buf(70000);
    for (const auto &ds : zbench::datasets()) {
        for (const auto &f : formats) {
            long file_bytes = 0;
            auto write_all = [&] {
                FioControl *h = open_file(path, 1, f.code, f.delim);
                int32_t rc = 0;
                for (const auto &r : ds.records) {
                    int32_t len = static_cast<int32_t>(std::min<size_t>(r.size(), 9995));
                    fioput(&h, &rc, &len, const_cast<uint8_t *>(r.data()));
                }
                fiocls(&h, &rc);
            };
            auto read_all = [&] {
                FioControl *h = open_file(path, 0, f.code, f.delim);
                int32_t rc = 0, reclen = 0, size = static_cast<int32_t>(buf.size());
                do {
                    fioget(&h, &rc, &reclen, buf.data(), &size);
                } while (rc == 0 || rc == 1 || rc == 105);
                fiocls(&h, &rc);
            };
            const double tw = zbench::time_runs(write_all);
            if (FILE *fp = std::fopen(path.c_str(), "rb")) {
                std::fseek(fp, 0, SEEK_END);
                file_bytes = std::ftell(fp);
                std::fclose(fp);
            }
            const double tr = zbench::time_runs(read_all);
            const double mb = static_cast<double>(ds.total_bytes()) / 1e6;
            zbench::Measure m;
            m.ratio = file_bytes > 0 ? static_cast<double>(ds.total_bytes()) / file_bytes : 0;
            m.comp_mbs = mb / tw;
            m.decomp_mbs = mb / tr;
            zbench::row("fileio", ds.name, f.name, m);
        }
    }
    std::remove(path.c_str());
    zbench::note("fileio: comp = fioput to a file, decomp = fioget from it (MB/s of record bytes)");
}

const zbench::Registrar reg("fileio", 40, run);

} // namespace
