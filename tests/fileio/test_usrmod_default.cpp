// The default user I/O module refuses every call, so an open that hands a
// file to it fails and opens nothing.

#include <gtest/gtest.h>

#include "fio_test_util.h"
#include "usrmod.h"

using namespace fiotest;

TEST(DefaultUserModule, OpenFailsWithEmptySlotAndNoFileTouched)
{
    TempDir dir;
    write_file(dir.file("exists"), bytes("content"));
    for (int32_t openmode : {0, 1}) {
        OpenArgs a = reader(dir.file("exists"), 0);
        a.openmode = openmode;
        a.accessmode = 7;
        // h starts non-null (it points at the arguments, not a handle), so the check below shows
        // that the failed open itself empties the slot.
        FioControl *h = reinterpret_cast<FioControl *>(&a);
        EXPECT_EQ(a.open(&h), -1);
        EXPECT_EQ(h, nullptr);
        // The open mode changes nothing: accessmode comes back as given.
        EXPECT_EQ(a.accessmode, 7);
    }
    // The file named by the open still holds its bytes after both refused opens.
    EXPECT_EQ(read_file(dir.file("exists")), bytes("content"));
}

TEST(DefaultUserModule, EveryFunctionAnswersMinusOne)
{
    void *cell = nullptr;
    int32_t rc = 0, n = 0;
    char name[] = "x";
    PadSpec pad{0, 0};
    DelimiterCode delim = 0;
    // One integer stands for every integer parameter and one name for both file names; only rc is
    // checked.
    usropn(&cell, &rc, &n, name, &n, &n, &n, &n, nullptr, &n, &delim, &pad, nullptr, &n, nullptr,
           &n, name);
    EXPECT_EQ(rc, -1);
    // rc goes back to 0 before each call, so each -1 comes from the call just made.
    rc = 0;
    usrget(&cell, &rc, &n, name, &n);
    EXPECT_EQ(rc, -1);
    rc = 0;
    usrput(&cell, &rc, &n, name);
    EXPECT_EQ(rc, -1);
    rc = 0;
    usrpos(&cell, &rc, &n);
    EXPECT_EQ(rc, -1);
    rc = 0;
    usrcls(&cell, &rc);
    EXPECT_EQ(rc, -1);
}
