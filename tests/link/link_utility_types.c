/* A C program that includes the utility's headers: the control blocks and
 * the defaults record keep their layout in C. */
#include <stddef.h>
#include <stdio.h>

#include "msgmod.h"
#include "zarkhp.h"
#include "zkupmod.h"

int main(void)
{
    if (sizeof(DefaultsRecord) != 2376 || sizeof(ZkName) != 258) return 1;
    if (offsetof(DefaultsRecord, log_name) != 152 || offsetof(DefaultsRecord, exk10_name) != 1702) return 1;
    if (offsetof(DefaultsRecord, e2a_table) != 1834 || offsetof(DefaultsRecord, security) != 2360) return 1;
    if (sizeof(ParamBlock) != 44 * 4 + 3920) return 1;
    if (offsetof(UtilityControl, zrk_slot) != 0 || offsetof(UtilityControl, msg_slot) != sizeof(void *))
        return 1;
    if (offsetof(MsgHandle, self) != 0 || offsetof(DefaultsHandle, record) != 0) return 1;
    puts("ok");
    return 0;
}
