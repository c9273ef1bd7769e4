// Circle value and its least-squares fit.
#include "osiCircle.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "osiTrunc.h"

namespace qzIrisAlg {

OsiCircle::OsiCircle() : m_center(0, 0), m_radius(0) {}

// Going through the setters makes a negative radius throw here just as in setRadius.
OsiCircle::OsiCircle(const cv::Point& center, int radius) : m_center(0, 0), m_radius(0) {
    setCenter(center);
    setRadius(radius);
}

OsiCircle::~OsiCircle() {}

cv::Point OsiCircle::getCenter() const { return m_center; }

int OsiCircle::getRadius() const { return m_radius; }

void OsiCircle::setCenter(const cv::Point& center) { m_center = center; }

void OsiCircle::setRadius(int radius) {
    if (radius < 0) {
        throw std::runtime_error("Circle with negative radius : " + std::to_string(radius));
    }
    m_radius = radius;
}

void OsiCircle::setCircle(const cv::Point& center, int radius) {
    setCenter(center);
    setRadius(radius);
}

void OsiCircle::setCircle(int x, int y, int radius) { setCircle(cv::Point(x, y), radius); }

// Solves the 2 x 2 system [suu suv; suv svv] (uc, vc) = 0.5 (suuu + suvv, svvv + svuu) by Cramer's
// rule for the centre offset from the centroid. Then r^2 = uc^2 + vc^2 + (suu + svv) / n. Example:
// for (0,1), (1,0), (0,-1) and (-1,0), the centroid is (0,0), suu = svv = 2 and every odd moment
// is 0. So uc = vc = 0, r^2 = 4 / 4 = 1, and the result is centre (0,0), radius 1.
void OsiCircle::computeCircleFitting(const std::vector<cv::Point>& points) {
    const float n = static_cast<float>(points.size());

    float sumX = 0.f, sumY = 0.f;
    for (const cv::Point& p : points) {
        sumX += static_cast<float>(p.x);
        sumY += static_cast<float>(p.y);
    }
    const float meanX = sumX / n;
    const float meanY = sumY / n;

    float suu = 0.f, svv = 0.f, suv = 0.f, suuu = 0.f, svvv = 0.f, suvv = 0.f, svuu = 0.f;
    for (const cv::Point& p : points) {
        const float u = static_cast<float>(p.x) - meanX;
        const float v = static_cast<float>(p.y) - meanY;
        const float uu = u * u;
        const float vv = v * v;
        suu += uu;
        svv += vv;
        suv += u * v;
        suuu += uu * u;
        svvv += vv * v;
        suvv += u * vv;
        svuu += uu * v;
    }

    // det is 0 for an empty list, one point or points on one line. Division then gives infinity or
    // not-a-number, which truncToInt turns into an int limit or 0.
    const float det = suu * svv - suv * suv;
    const float uc = 0.5f * (svv * (suuu + suvv) - suv * (svvv + svuu)) / det;
    const float vc = 0.5f * (suu * (svvv + svuu) - suv * (suuu + suvv)) / det;

    setCenter(cv::Point(truncToInt(meanX + uc), truncToInt(meanY + vc)));
    const float r2 = uc * uc + vc * vc + (suu + svv) / n;
    setRadius(truncToInt(std::sqrt(r2)));
}

}  // namespace qzIrisAlg
