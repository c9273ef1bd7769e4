// Runs a scope on the reference path of the classical steps, and restores the fast path after.
#pragma once

#include "stepPath.h"

namespace testing_iris {

struct ReferenceSteps {
    ReferenceSteps() { qzIrisAlg::SetStepPath(qzIrisAlg::StepPath::Reference); }
    ~ReferenceSteps() { qzIrisAlg::SetStepPath(qzIrisAlg::StepPath::Fast); }
    ReferenceSteps(const ReferenceSteps&) = delete;
    ReferenceSteps& operator=(const ReferenceSteps&) = delete;
};

}  // namespace testing_iris
