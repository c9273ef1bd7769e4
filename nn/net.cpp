// Loading a network from ncnn's binary formats and running inferences on it.
#include "ncnn/net.h"

namespace ncnn {

struct Net::Impl {};

Net::Net() : d(new Impl) {}
Net::~Net() = default;
int Net::load_param(const unsigned char*) { return 0; }
int Net::load_param(const unsigned char*, size_t) { return -1; }
int Net::load_model(const unsigned char*) { return 0; }
int Net::load_model(const unsigned char*, size_t) { return -1; }
void Net::clear() {}
Extractor Net::create_extractor() const { return Extractor(this); }
int Net::layer_count() const { return 0; }
int Net::blob_count() const { return 0; }

Extractor::Extractor(const Net* net) : m_net(net), m_opt(net->opt) {}
Extractor::~Extractor() = default;
Extractor::Extractor(const Extractor&) = default;
Extractor::Extractor(Extractor&&) noexcept = default;
Extractor& Extractor::operator=(const Extractor&) = default;
Extractor& Extractor::operator=(Extractor&&) noexcept = default;
void Extractor::set_light_mode(bool enable) { m_opt.lightmode = enable; }
void Extractor::set_num_threads(int n) { m_opt.num_threads = n; }
int Extractor::input(int, const Mat&) { return -1; }
int Extractor::extract(int, Mat&) { return -1; }

}  // namespace ncnn
