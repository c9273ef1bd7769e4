// A second program instance for the single-instance tests: opens the registry on the given key and
// database, prints RUCreateMem's result ("rtn N") and, with "hold", keeps running until it is
// killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "reg_data_sm.h"
#include "store_seam.h"
#include "user_store.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s key db_path login [hold]\n", argv[0]);
        return 100;
    }
    RedirectStore(argv[1], "", argv[2], argv[3]);
    int rtn = RUCreateMem();
    if (argc > 4 && strcmp(argv[4], "hold") == 0) {
        printf("rtn %d\n", rtn);
        fflush(stdout);
        for (;;) pause();
    }
    return rtn;
}
