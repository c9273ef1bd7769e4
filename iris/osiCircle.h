// The engine's circle value (integer centre, non-negative integer radius) and its
// least-squares fit to a set of points.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace qzIrisAlg {

class OsiCircle {
  public:
    // Centre (0, 0); the radius is 0 until a setter or the fit gives it a value.
    OsiCircle();
    // Throws std::runtime_error "Circle with negative radius : <r>" when radius < 0.
    OsiCircle(const cv::Point& center, int radius);
    ~OsiCircle();

    cv::Point getCenter() const;
    int getRadius() const;

    void setCenter(const cv::Point& center);
    // Throws std::runtime_error "Circle with negative radius : <r>" when radius < 0 and leaves
    // the radius unchanged.
    void setRadius(int radius);
    // setCenter then setRadius: on a negative radius the new centre stays and the error is thrown.
    void setCircle(const cv::Point& center, int radius);
    void setCircle(int x, int y, int radius);

    // Algebraic least-squares circle in single precision, coordinates reduced to the centroid;
    // centre and radius truncated toward zero (not-a-number gives 0, so an empty list, a
    // single point or points on one axis-parallel line give centre (0, 0), radius 0).
    void computeCircleFitting(const std::vector<cv::Point>& points);

  private:
    cv::Point m_center;
    int m_radius;
};

}  // namespace qzIrisAlg
