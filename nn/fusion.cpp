// Planning the fusion of residual adds and activations into the layer before them.
#include "fusion.h"

#include <algorithm>

#include "kernels/kernel_set.h"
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

// A convolution whose output the epilogue finishes alone: no activation, or ReLU.
bool activation_in_epilogue(const ConvolutionParams& p) {
    return p.activation.type == kernels::kActNone || p.activation.type == kernels::kActReLU;
}

// A 1x1 convolution at stride 1 without padding: its output rows are its input rows.
bool is_banded_pointwise(const Layer& layer) {
    auto* c = dynamic_cast<const Convolution*>(&layer);
    if (!c || layer.tops.size() != 1) return false;
    const kernels::ConvGeometry& g = c->params.geometry;
    const kernels::Pads& p = c->params.pads;
    return g.kernel_w == 1 && g.kernel_h == 1 && g.stride_w == 1 && g.stride_h == 1 &&
           p.left == 0 && p.right == 0 && p.top == 0 && p.bottom == 0 &&
           activation_in_epilogue(c->params);
}

// A depthwise convolution with a zero border, read in place by its kernels.
bool is_banded_depthwise(const Layer& layer) {
    auto* d = dynamic_cast<const ConvolutionDepthWise*>(&layer);
    return d && layer.tops.size() == 1 && d->group == d->num_input &&
           d->group == d->params.num_output && d->params.pad_value == 0.f &&
           activation_in_epilogue(d->params);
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
    // Pairs (each with its activation, if it absorbs one) without residual adds.
    for (size_t l = 0; l < layers.size(); l++) {
        if (plan[l].add_layer >= 0 || !is_banded_pointwise(*layers[l])) continue;
        const Layer& last = *layers[plan[l].act_layer >= 0 ? plan[l].act_layer : l];
        const int next = reader[last.tops[0]];
        if (next >= 0 && plan[next].add_layer < 0 && is_banded_depthwise(*layers[next]))
            plan[l].banded_layer = next;
    }
    return plan;
}

int run_in_bands(const Layer& pointwise, const Layer& depthwise, const Mat& bottom, Mat& top,
                 const FusedTail& pointwise_tail, const FusedTail& depthwise_tail) {
    const auto& pw = static_cast<const Convolution&>(pointwise);
    const auto& dw = static_cast<const ConvolutionDepthWise&>(depthwise);
    if (pw.weight_data.empty() || dw.weight_data.empty()) return -1;
    if (bottom.dims != 3 || bottom.c != pw.num_input || pw.params.num_output != dw.num_input)
        return Layer::kCannotFuse;
    const kernels::KernelSet& set = kernels::active_kernels();
    // Planes narrower than a vector run through kernels whose order of additions depends on
    // the plane's height; they are small enough to stay in the caches whole anyway.
    const int w = bottom.w, h = bottom.h, channels = dw.num_input;
    kernels::Pads p;
    int ret = dw.params.shape(bottom, p, top);  // the 1x1 output has the input's rows
    if (ret != 0) return ret;
    if (top.w < set.block_columns / 2) {
        top.release();
        return Layer::kCannotFuse;
    }
    kernels::Epilogue pw_ep, dw_ep;
    // Neither tail has an addend, which is all that epilogue() can refuse.
    pw.params.epilogue(top, pointwise_tail, pw_ep);
    dw.params.epilogue(top, depthwise_tail, dw_ep);
    const kernels::ConvGeometry& g = dw.params.geometry;
    const int kext_h = g.kext_h(), s = g.stride_h;
    // Bands of 1x1 output of about a quarter of the second-level cache of a small core, the
    // rows the depthwise window overlaps made again for the next band. A 1x1 output of a few
    // bands stays in the caches whole: there the bands would only make rows again.
    constexpr size_t kBandFloats = 64 * 1024;
    const size_t row_floats = static_cast<size_t>(w) * channels;
    if (row_floats * h <= 2 * kBandFloats) {
        top.release();
        return Layer::kCannotFuse;
    }
    const int band_rows = static_cast<int>(std::max<size_t>(kext_h + s, kBandFloats / row_floats));
    const int out_rows = std::max(1, (band_rows - kext_h) / s + 1);
    Mat band(w, std::min(h, (out_rows - 1) * s + kext_h), channels);
    if (band.empty()) return -100;
    const float* pw_bias = pw.params.bias_term ? static_cast<const float*>(pw.bias_data) : nullptr;
    const float* dw_bias = dw.params.bias_term ? static_cast<const float*>(dw.bias_data) : nullptr;
    for (int y0 = 0; y0 < top.h; y0 += out_rows) {
        const int y1 = std::min(top.h, y0 + out_rows);
        // Input rows [lo, hi) under output rows [y0, y1), as far as they exist.
        const int lo = y0 * s - p.top, hi = (y1 - 1) * s - p.top + kext_h;
        const int r0 = std::max(0, lo), r1 = std::min(h, hi);
        if (r1 <= r0) {
            top.release();
            return Layer::kCannotFuse;  // a band all border: the layers one by one
        }
        const int n = (r1 - r0) * w;
        set.sgemm(channels, n, pw.num_input, pw.weight_data, pw.num_input,
                  static_cast<const float*>(bottom.data) + static_cast<size_t>(r0) * w,
                  static_cast<int>(bottom.cstep), pw_bias, band, static_cast<int>(band.cstep),
                  pw_ep);
        set.depthwise_conv2d(band, w, r1 - r0, channels, band.cstep, dw.weight_data, dw_bias,
                             g.kernel_w, g.kernel_h, g.dilation_w, g.dilation_h, g.stride_w,
                             g.stride_h, p.left, r0 - lo,
                             static_cast<float*>(top.data) + static_cast<size_t>(y0) * top.w, top.w,
                             y1 - y0, top.cstep, dw_ep);
    }
    return 0;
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
