// Planning the fusion of residual adds and activations into the layer before them.
#include "fusion.h"

#include "layer/binaryop.h"
#include "layer/convolution.h"
#include "layer/convolutiondepthwise.h"
#include "layer/prelu.h"
#include "layer/relu.h"

namespace ncnn {
namespace {

int output_channels(const Layer& layer) {
    if (auto* c = dynamic_cast<const Convolution*>(&layer)) return c->params.num_output;
    if (auto* c = dynamic_cast<const ConvolutionDepthWise*>(&layer)) return c->params.num_output;
    return -1;
}

bool has_own_activation(const Layer& layer) {
    if (auto* c = dynamic_cast<const Convolution*>(&layer))
        return c->params.activation.type != kernels::kActNone;
    if (auto* c = dynamic_cast<const ConvolutionDepthWise*>(&layer))
        return c->params.activation.type != kernels::kActNone;
    return true;
}

bool is_fusable_activation(const Layer& layer, int channels) {
    if (auto* r = dynamic_cast<const ReLU*>(&layer)) return r->slope == 0.f;
    if (auto* p = dynamic_cast<const PReLU*>(&layer))
        return p->num_slope == 1 || p->num_slope == channels;
    return false;
}

// needed covers the layers up to the inference's target; those after it are not run.
bool is_needed(const std::vector<char>& needed, int layer) {
    return static_cast<size_t>(layer) < needed.size() && needed[layer];
}

}  // namespace

std::vector<Fusion> plan_fusions(const std::vector<std::unique_ptr<Layer>>& layers,
                                 const std::vector<int>& producer,
                                 const std::vector<int>& consumers) {
    std::vector<Fusion> plan(layers.size());
    // The layer reading each blob that has exactly one reader, else -1.
    std::vector<int> reader(consumers.size(), -1);
    for (size_t l = 0; l < layers.size(); l++)
        for (int b : layers[l]->bottoms)
            if (consumers[b] == 1) reader[b] = static_cast<int>(l);
    for (size_t l = 0; l < layers.size(); l++) {
        const Layer& layer = *layers[l];
        if (!layer.support_fused_tail() || layer.tops.size() != 1 || has_own_activation(layer))
            continue;
        const int channels = output_channels(layer);
        Fusion& f = plan[l];
        int top = layer.tops[0];
        int next = reader[top];
        if (next < 0) continue;
        auto* add = dynamic_cast<const BinaryOp*>(layers[next].get());
        if (add && add->op_type == BinaryOp::kAdd && !add->with_scalar) {
            const int other = add->bottoms[0] == top ? add->bottoms[1] : add->bottoms[0];
            // The addend must be ready when this layer runs, and must not be this layer's output.
            if (other == top || producer[other] >= static_cast<int>(l)) continue;
            f.add_layer = next;
            f.addend_blob = other;
            top = add->tops[0];
            next = reader[top];
            if (next < 0) continue;
        }
        if (is_fusable_activation(*layers[next], channels)) f.act_layer = next;
    }
    return plan;
}

FusedTail tail_for(const std::vector<std::unique_ptr<Layer>>& layers, const Fusion& f,
                   const std::vector<char>& needed, const std::vector<Mat>& blobs, int l,
                   int& last) {
    FusedTail tail;
    last = l;
    if (f.add_layer >= 0) {
        if (!is_needed(needed, f.add_layer) || blobs[f.addend_blob].empty()) return tail;
        tail.addend = &blobs[f.addend_blob];
        last = f.add_layer;
    }
    if (f.act_layer >= 0 && is_needed(needed, f.act_layer)) {
        const Layer& act = *layers[f.act_layer];
        if (auto* p = dynamic_cast<const PReLU*>(&act)) {
            if (p->slope_data.empty()) return tail;
            tail.slopes = p->slope_data;
            tail.one_slope = p->num_slope == 1;
        } else {
            tail.relu = true;
        }
        last = f.act_layer;
    }
    return tail;
}

}  // namespace ncnn
