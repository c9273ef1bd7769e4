// The parent project's program: calls into the iris engine and the user store, so that both
// libraries and what they need are linked.
#include <cstdio>

#include "iris_recognition_wrap.h"
#include "user_store.h"

int main() {
    std::printf("%s %d\n", UserStoreDbPath(), IrisRecInit());
    return 0;
}
