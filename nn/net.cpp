// Loading a network from ncnn's binary formats and running inferences on it.
#include "ncnn/net.h"

#include <climits>

#include "fusion.h"
#include "layer.h"
#include "modelbin.h"
#include "paramdict.h"

namespace ncnn {
namespace {

constexpr int kParamMagic = 7767517;
// Limits far above any network of ours; they keep a corrupt header from asking for gigabytes.
constexpr int kMaxLayers = 1 << 16;
constexpr int kMaxBlobs = 1 << 18;

int byte_count(size_t n) {
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

struct Net::Impl {
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<int> producer;    // per blob: the layer whose top it is, or -1
    std::vector<int> consumers;   // per blob: how many bottom slots name it
    std::vector<Fusion> fusions;  // per layer: what it may absorb in light mode
    bool weights_loaded = false;

    int parse_param(const unsigned char* mem, size_t size);
    int parse_model(const unsigned char* mem, size_t size);
};

int Net::Impl::parse_param(const unsigned char* mem, size_t size) {
    if (!mem) return -1;
    BlobReader r(mem, size);
    int magic, layer_count, blob_count;
    if (!r.read_int(magic) || magic != kParamMagic) return -1;
    if (!r.read_int(layer_count) || !r.read_int(blob_count)) return -1;
    if (layer_count <= 0 || layer_count > kMaxLayers || blob_count <= 0 || blob_count > kMaxBlobs)
        return -1;
    producer.assign(blob_count, -1);
    consumers.assign(blob_count, 0);
    layers.reserve(layer_count);
    for (int i = 0; i < layer_count; i++) {
        int typeindex, bottom_count, top_count;
        if (!r.read_int(typeindex) || !r.read_int(bottom_count) || !r.read_int(top_count))
            return -1;
        if (bottom_count < 0 || bottom_count > blob_count || top_count < 0 ||
            top_count > blob_count)
            return -1;
        std::unique_ptr<Layer> layer = create_layer(typeindex);
        if (!layer) return -1;
        layer->bottoms.resize(bottom_count);
        layer->tops.resize(top_count);
        // A bottom must be the top of an earlier layer: the graph is then acyclic and every
        // blob has one producer.
        for (int& b : layer->bottoms) {
            if (!r.read_int(b) || b < 0 || b >= blob_count || producer[b] < 0) return -1;
            consumers[b]++;
        }
        for (int& t : layer->tops) {
            if (!r.read_int(t) || t < 0 || t >= blob_count || producer[t] >= 0) return -1;
            producer[t] = i;
        }
        ParamDict pd;
        if (pd.read(r) != 0 || layer->load_param(pd) != 0) return -1;
        // Checked after the parameters, which may decide the count (BinaryOp with a scalar).
        if (!layer->accepts(bottom_count, top_count)) return -1;
        layers.push_back(std::move(layer));
    }
    fusions = plan_fusions(layers, producer, consumers);
    return byte_count(r.consumed());
}

int Net::Impl::parse_model(const unsigned char* mem, size_t size) {
    if (layers.empty() || weights_loaded) return -1;
    BlobReader r(mem, mem ? size : 0);  // no buffer: only a net without weights loads
    ModelBin mb(r);
    for (auto& layer : layers)
        if (layer->load_model(mb) != 0) return -1;
    weights_loaded = true;
    return byte_count(r.consumed());
}

Net::Net() : d(new Impl) {}
Net::~Net() = default;

int Net::load_param(const unsigned char* mem, size_t size) {
    clear();
    int n = d->parse_param(mem, size);
    if (n < 0) clear();
    return n;
}

int Net::load_param(const unsigned char* mem) {
    int n = load_param(mem, mem ? SIZE_MAX : 0);
    return n < 0 ? 0 : n;
}

int Net::load_model(const unsigned char* mem, size_t size) {
    int n = d->parse_model(mem, size);
    if (n < 0) clear();
    return n;
}

int Net::load_model(const unsigned char* mem) {
    int n = load_model(mem, mem ? SIZE_MAX : 0);
    return n < 0 ? 0 : n;
}

void Net::clear() {
    d->layers.clear();
    d->producer.clear();
    d->consumers.clear();
    d->fusions.clear();
    d->weights_loaded = false;
}

Extractor Net::create_extractor() const { return Extractor(this); }

int Net::layer_count() const { return static_cast<int>(d->layers.size()); }
int Net::blob_count() const { return static_cast<int>(d->producer.size()); }

Extractor::Extractor(const Net* net) : m_net(net), m_opt(net->opt) {
    m_blobs.resize(net->d->producer.size());
    m_uses_left = net->d->consumers;
    m_pinned.assign(net->d->producer.size(), 0);
}

Extractor::~Extractor() = default;
Extractor::Extractor(const Extractor&) = default;
Extractor::Extractor(Extractor&&) noexcept = default;
Extractor& Extractor::operator=(const Extractor&) = default;
Extractor& Extractor::operator=(Extractor&&) noexcept = default;

void Extractor::set_light_mode(bool enable) { m_opt.lightmode = enable; }
void Extractor::set_num_threads(int n) { m_opt.num_threads = n; }

int Extractor::input(int blob_index, const Mat& in) {
    if (blob_index < 0 || blob_index >= static_cast<int>(m_blobs.size()) || in.empty()) return -1;
    m_blobs[blob_index] = in;
    m_pinned[blob_index] = 1;
    return 0;
}

namespace {

bool exclusively_owned(const Mat& m) {
    return m.refcount && __atomic_load_n(m.refcount, __ATOMIC_ACQUIRE) == 1;
}

}  // namespace

void Extractor::consume(const Layer& layer) {
    // Light mode frees what no later layer reads; the caller's inputs stay.
    for (int b : layer.bottoms)
        if (--m_uses_left[b] <= 0 && m_opt.lightmode && !m_pinned[b]) m_blobs[b].release();
}

void Extractor::finish_fused(int l, int last, Mat&& top, std::vector<char>& needed) {
    const Net::Impl& net = *m_net->d;
    const Fusion& f = net.fusions[l];
    consume(*net.layers[l]);
    // The absorbed layers count as run: their bottoms are consumed, the last one's top is made.
    for (int absorbed : {f.add_layer, f.act_layer}) {
        if (absorbed < 0 || absorbed > last) continue;
        consume(*net.layers[absorbed]);
        needed[absorbed] = 0;
    }
    m_blobs[net.layers[last]->tops[0]] = std::move(top);
}

bool Extractor::run_banded(int l, int target, std::vector<char>& needed, int& ret) {
    const Net::Impl& net = *m_net->d;
    const Fusion& f = net.fusions[l];
    const int d = f.banded_layer;
    ret = 0;
    // The 1x1 layer's activation must come with it (its output is never made), and the
    // depthwise layer's own output must not be the target (it is never made either).
    int last_pw, last_dw;
    const FusedTail pw_tail = tail_for(net.layers, f, needed, m_blobs, l, last_pw);
    if (last_pw != (f.act_layer >= 0 ? f.act_layer : l) || last_pw == target) return false;
    const FusedTail dw_tail = tail_for(net.layers, net.fusions[d], needed, m_blobs, d, last_dw);
    Mat top;
    ret = run_in_bands(*net.layers[l], *net.layers[d], m_blobs[net.layers[l]->bottoms[0]], top,
                       pw_tail, dw_tail);
    if (ret == Layer::kCannotFuse) {
        ret = 0;
        return false;
    }
    if (ret != 0) return false;
    finish_fused(l, last_pw, Mat(), needed);
    finish_fused(d, last_dw, std::move(top), needed);
    needed[d] = 0;
    return true;
}

int Extractor::extract(int blob_index, Mat& feat) {
    const Net::Impl& net = *m_net->d;
    if (blob_index < 0 || blob_index >= static_cast<int>(m_blobs.size())) return -1;
    if (!m_blobs[blob_index].empty()) {
        feat = m_blobs[blob_index];
        return 0;
    }
    const int target = net.producer[blob_index];
    if (target < 0) return -1;

    // Bottoms always come from earlier layers, so the layers needed can be marked walking
    // backwards and then run in file order: no recursion, whatever the depth of the graph. A
    // blob released in light mode is made again by running its producer once more.
    std::vector<char> needed(target + 1, 0);
    needed[target] = 1;
    for (int l = target; l >= 0; l--) {
        if (!needed[l]) continue;
        for (int b : net.layers[l]->bottoms)
            if (m_blobs[b].empty()) needed[net.producer[b]] = 1;
    }

    std::vector<Mat> bottoms, tops;
    for (int l = 0; l <= target; l++) {
        if (!needed[l]) continue;
        const Layer& layer = *net.layers[l];
        if (layer.bottoms.empty()) {
            // An Input layer: its blob must have been fed.
            for (int t : layer.tops)
                if (m_blobs[t].empty()) return -1;
            continue;
        }
        tops.assign(layer.tops.size(), Mat());
        int ret;
        const int first = layer.bottoms[0];
        // In light mode the blobs between a layer and the add and activation it absorbs would
        // be released at once, so nobody can tell that they were never made. The target itself
        // is always made as it is.
        // Likewise the 1x1 output that a depthwise layer runs on in bands.
        const int banded = net.fusions[l].banded_layer;
        if (m_opt.lightmode && l != target && banded >= 0 && banded < target && needed[banded]) {
            if (run_banded(l, target, needed, ret)) continue;
            if (ret != 0) return ret;
        }
        if (m_opt.lightmode && l != target && net.fusions[l].any()) {
            int last;
            const FusedTail tail = tail_for(net.layers, net.fusions[l], needed, m_blobs, l, last);
            if (last != l) {
                ret = layer.forward_fused(m_blobs[first], tops[0], tail);
                if (ret != Layer::kCannotFuse) {
                    if (ret != 0) return ret;
                    if (tops[0].empty()) return -1;
                    finish_fused(l, last, std::move(tops[0]), needed);
                    continue;
                }
            }
        }
        if (m_opt.lightmode && layer.support_inplace() && m_uses_left[first] <= 1 &&
            !m_pinned[first]) {
            // Last consumer of its input: overwrite it unless someone else still holds it.
            Mat m = std::move(m_blobs[first]);
            if (!exclusively_owned(m)) m = m.clone();
            ret = m.empty() ? -100 : layer.forward_inplace(m);
            tops[0] = std::move(m);
        } else {
            bottoms.assign(layer.bottoms.size(), Mat());
            for (size_t i = 0; i < layer.bottoms.size(); i++)
                bottoms[i] = m_blobs[layer.bottoms[i]];
            ret = layer.forward(bottoms, tops);
            bottoms.clear();
        }
        if (ret != 0) return ret;
        for (size_t i = 0; i < layer.tops.size(); i++) {
            if (tops[i].empty()) return -1;
            m_blobs[layer.tops[i]] = std::move(tops[i]);
        }
        consume(layer);
    }
    feat = m_blobs[blob_index];
    return feat.empty() ? -1 : 0;
}

}  // namespace ncnn
