// Indirection to the iris engine, so that tests can fix the templates and scores the store sees.
#include "user_engine.h"

#include "iris_recognition_wrap.h"
#include "users_seam.h"

int UserMatch(const unsigned char* stored, const unsigned char* probe, float* score) {
    const T_UsersTesting* s = UsersSeam();
    UserMatchFunc fn = s != nullptr ? s->match : nullptr;
    return fn != nullptr ? fn(stored, probe, score) : IrisRecMatch(stored, probe, score);
}

int UserGetFeature(const unsigned char* image, unsigned char* feature, int* quality) {
    const T_UsersTesting* s = UsersSeam();
    UserFeatureFunc fn = s != nullptr ? s->get_feature : nullptr;
    return fn != nullptr ? fn(image, feature, quality) : IrisRecGetFeature(image, feature, quality);
}
