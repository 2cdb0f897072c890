#include "vellumbra/engine/math.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

namespace vellumbra::engine {
namespace math {
namespace {

// Rotations are composed and decomposed in double: a float quaternion is taken
// as exact, so near-degenerate cases (gimbal, near-opposite vectors, tiny
// angles) lose only the final rounding to float.
using DVector3 = glm::dvec3;
using DQuaternion = glm::dquat;

constexpr double PI = std::numbers::pi;
constexpr double DEGREES_TO_RADIANS = PI / 180.0;
constexpr double RADIANS_TO_DEGREES = 180.0 / PI;

// Below this cos(x) the decomposition treats the pitch as +-90 degrees, where
// only y - z (or y + z) is defined. It is far above the rounding noise of a
// float quaternion built at exactly +-90 degrees, so such a pose reliably
// decomposes with z = 0, and treating it so moves the rotation by at most
// 2e-6 rad (1e-4 degrees).
constexpr double GIMBAL_COSINE = 2e-6;

struct SinCos {
    double Sin;
    double Cos;
};

// Exact at the quarter turns, so that Rx(90) has true zeros and AngleAxis(180,
// n) has w == 0.
SinCos SinCosDegrees(double degrees) {
    double reduced = std::fmod(degrees, 360.0);
    if (reduced < 0.0) {
        reduced += 360.0;
    }
    if (reduced == 0.0) {
        return {0.0, 1.0};
    }
    if (reduced == 90.0) {
        return {1.0, 0.0};
    }
    if (reduced == 180.0) {
        return {0.0, -1.0};
    }
    if (reduced == 270.0) {
        return {-1.0, 0.0};
    }
    const double radians = reduced * DEGREES_TO_RADIANS;
    return {std::sin(radians), std::cos(radians)};
}

DQuaternion ToDouble(const Quaternion& q) {
    return DQuaternion(q.w, q.x, q.y, q.z);
}
Quaternion ToFloat(const DQuaternion& q) {
    return Quaternion(static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                      static_cast<float>(q.z));
}

double LengthSquared(const DQuaternion& q) {
    return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
}

// Unit length, or identity for zero and non-finite input (the negated test also
// catches NaN).
DQuaternion NormalizeOrIdentity(const DQuaternion& q) {
    const double lengthSquared = LengthSquared(q);
    if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) {
        return DQuaternion(1.0, 0.0, 0.0, 0.0);
    }
    const double inverseLength = 1.0 / std::sqrt(lengthSquared);
    return DQuaternion(q.w * inverseLength, q.x * inverseLength, q.y * inverseLength,
                       q.z * inverseLength);
}

// Unit direction, or false for a zero or non-finite vector.
bool TryNormalize(const Vector3& v, DVector3& out) {
    const DVector3 d(v);
    const double lengthSquared = glm::dot(d, d);
    if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) {
        return false;
    }
    out = d / std::sqrt(lengthSquared);
    return true;
}

DQuaternion AngleAxisUnit(double degrees, const DVector3& unitAxis) {
    const SinCos half = SinCosDegrees(degrees * 0.5);
    return DQuaternion(half.Cos, half.Sin * unitAxis.x, half.Sin * unitAxis.y,
                       half.Sin * unitAxis.z);
}

DQuaternion FromToUnit(const DVector3& from, const DVector3& to) {
    const double w = 1.0 + glm::dot(from, to);
    if (w < 1e-12) {
        // Every perpendicular axis is a shortest half turn; prefer the vertical
        // one so that turning around on the ground stays on the ground.
        DVector3 axis = DVector3(0.0, 1.0, 0.0) - from.y * from;
        if (glm::dot(axis, axis) < 1e-6) {
            axis = DVector3(1.0, 0.0, 0.0) - from.x * from;
        }
        axis = glm::normalize(axis);
        return DQuaternion(0.0, axis.x, axis.y, axis.z);
    }
    const DVector3 axis = glm::cross(from, to);
    return NormalizeOrIdentity(DQuaternion(w, axis.x, axis.y, axis.z));
}

float WrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    const float result = static_cast<float>(wrapped);
    // A tiny negative angle wraps to just under 360, which rounds to 360.
    return result >= 360.0f ? 0.0f : result;
}

// Reciprocal of a scale factor, with 0 for a scale that has no usable inverse.
float SafeReciprocal(float s) {
    if (s == 0.0f) {
        return 0.0f;
    }
    const float r = 1.0f / s;
    return std::isfinite(r) ? r : 0.0f;
}

float SafeDivide(float v, float s) {
    if (s == 0.0f) {
        return 0.0f;
    }
    const float r = v / s;
    return std::isfinite(r) ? r : 0.0f;
}

Matrix4 AxisRotation(float degrees, int axis) {
    const SinCos sc = SinCosDegrees(degrees);
    const float s = static_cast<float>(sc.Sin);
    const float c = static_cast<float>(sc.Cos);
    Matrix4 m(1.0f);
    // The two axes the turn moves, in the order that makes a positive turn
    // take the first onto the second: Y onto Z, Z onto X, X onto Y.
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    m[a][a] = c;
    m[a][b] = s;
    m[b][a] = -s;
    m[b][b] = c;
    return m;
}

}  // namespace

Quaternion Identity() {
    return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
}

Quaternion AngleAxis(float degrees, const Vector3& axis) {
    DVector3 unitAxis;
    if (!TryNormalize(axis, unitAxis)) {
        return Identity();
    }
    return ToFloat(AngleAxisUnit(degrees, unitAxis));
}

Quaternion Euler(float x, float y, float z) {
    const DQuaternion qx = AngleAxisUnit(x, DVector3(1.0, 0.0, 0.0));
    const DQuaternion qy = AngleAxisUnit(y, DVector3(0.0, 1.0, 0.0));
    const DQuaternion qz = AngleAxisUnit(z, DVector3(0.0, 0.0, 1.0));
    return ToFloat(qy * qx * qz);
}

Quaternion Euler(const Vector3& degrees) {
    return Euler(degrees.x, degrees.y, degrees.z);
}

Vector3 EulerAngles(const Quaternion& q) {
    const DQuaternion u = NormalizeOrIdentity(ToDouble(q));
    const double w = u.w, x = u.x, y = u.y, z = u.z;
    // Entries (row, column) of the rotation matrix; for Ry(b) Rx(a) Rz(c) they
    // are m12 = -sin a, (m02, m22) = cos a (sin b, cos b), (m10, m11) = cos a
    // (sin c, cos c).
    const double m00 = 1.0 - 2.0 * (y * y + z * z);
    const double m02 = 2.0 * (x * z + w * y);
    const double m10 = 2.0 * (x * y + w * z);
    const double m11 = 1.0 - 2.0 * (x * x + z * z);
    const double m12 = 2.0 * (y * z - w * x);
    const double m20 = 2.0 * (x * z - w * y);
    const double m22 = 1.0 - 2.0 * (x * x + y * y);

    const double cosPitch = std::hypot(m02, m22);
    // atan2 rather than asin: asin loses half the digits next to +-90.
    const double pitch = std::atan2(-m12, cosPitch);
    double heading;
    double roll;
    if (cosPitch < GIMBAL_COSINE) {
        // With z = 0 the first column is (cos b, 0, -sin b) whatever the pitch.
        heading = std::atan2(-m20, m00);
        roll = 0.0;
    } else {
        heading = std::atan2(m02, m22);
        roll = std::atan2(m10, m11);
    }
    return Vector3(WrapDegrees(pitch * RADIANS_TO_DEGREES),
                   WrapDegrees(heading * RADIANS_TO_DEGREES),
                   WrapDegrees(roll * RADIANS_TO_DEGREES));
}

float Yaw(const Quaternion& q) {
    return EulerAngles(q).y;
}

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
    DVector3 f;
    if (!TryNormalize(forward, f)) {
        return Identity();
    }
    const DVector3 upDirection(up);
    DVector3 right = glm::cross(upDirection, f);
    const double rightLengthSquared = glm::dot(right, right);
    // Relative test: the up vector's length must not decide parallelism.
    if (!(rightLengthSquared > 1e-12 * glm::dot(upDirection, upDirection)) ||
        !std::isfinite(rightLengthSquared)) {
        return ToFloat(FromToUnit(DVector3(0.0, 0.0, 1.0), f));
    }
    right /= std::sqrt(rightLengthSquared);
    const DVector3 trueUp = glm::cross(f, right);
    const glm::dmat3 basis(right, trueUp, f);
    return ToFloat(NormalizeOrIdentity(glm::quat_cast(basis)));
}

Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    DVector3 f;
    DVector3 t;
    if (!TryNormalize(from, f) || !TryNormalize(to, t)) {
        return Identity();
    }
    return ToFloat(FromToUnit(f, t));
}

Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t) {
    const double s = Clamp01(t);
    const DQuaternion da = ToDouble(a);
    DQuaternion db = ToDouble(b);
    if (glm::dot(da, db) < 0.0) {
        db = -db;
    }
    return ToFloat(NormalizeOrIdentity(da * (1.0 - s) + db * s));
}

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    const double s = Clamp01(t);
    const DQuaternion da = NormalizeOrIdentity(ToDouble(a));
    DQuaternion db = NormalizeOrIdentity(ToDouble(b));
    double cosine = glm::dot(da, db);
    if (cosine < 0.0) {
        db = -db;
        cosine = -cosine;
    }
    // Nearly equal rotations: sin(theta) vanishes, and the straight line is as
    // good as the arc.
    if (cosine > 1.0 - 1e-9) {
        return ToFloat(NormalizeOrIdentity(da * (1.0 - s) + db * s));
    }
    const double theta = std::acos(std::min(cosine, 1.0));
    const double sinTheta = std::sin(theta);
    const double wa = std::sin((1.0 - s) * theta) / sinTheta;
    const double wb = std::sin(s * theta) / sinTheta;
    return ToFloat(NormalizeOrIdentity(da * wa + db * wb));
}

Quaternion Inverse(const Quaternion& q) {
    const DQuaternion d = ToDouble(q);
    const double lengthSquared = LengthSquared(d);
    if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) {
        return Identity();
    }
    return ToFloat(DQuaternion(d.w, -d.x, -d.y, -d.z) * (1.0 / lengthSquared));
}

Quaternion Normalize(const Quaternion& q) {
    return ToFloat(NormalizeOrIdentity(ToDouble(q)));
}

float Angle(const Quaternion& a, const Quaternion& b) {
    // atan2 of the relative turn keeps full precision near 0, where acos of
    // the dot product would resolve only about 0.04 degrees in float; it is
    // also independent of the quaternions' lengths.
    const DQuaternion relative = glm::conjugate(ToDouble(a)) * ToDouble(b);
    const double sinHalf =
        std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
    const double cosHalf = std::abs(relative.w);
    return static_cast<float>(2.0 * std::atan2(sinHalf, cosHalf) * RADIANS_TO_DEGREES);
}

Vector3 Rotate(const Quaternion& q, const Vector3& v) {
    return q * v;
}
Vector3 Forward(const Quaternion& q) {
    return q * FORWARD;
}
Vector3 Up(const Quaternion& q) {
    return q * UP;
}
Vector3 Right(const Quaternion& q) {
    return q * RIGHT;
}

Matrix4 Rx(float degrees) {
    return AxisRotation(degrees, 0);
}
Matrix4 Ry(float degrees) {
    return AxisRotation(degrees, 1);
}
Matrix4 Rz(float degrees) {
    return AxisRotation(degrees, 2);
}

float Clamp(float v, float lo, float hi) {
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

double RoundHalfToEven(double x) {
    if (!std::isfinite(x)) {
        return x;
    }
    // floor and the subtraction are exact for every double, so the halfway
    // test sees the true fraction; nearbyint would follow the current mode.
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction < 0.5) {
        return below;
    }
    if (fraction > 0.5) {
        return below + 1.0;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::optional<std::int32_t> RoundHalfToEvenInt(double x) {
    const double rounded = RoundHalfToEven(x);
    if (!std::isfinite(rounded) || rounded < static_cast<double>(INT32_MIN) ||
        rounded > static_cast<double>(INT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

float Lerp(float a, float b, float t) {
    const float s = Clamp01(t);
    // This form, unlike a + (b - a) * s, returns b exactly at s = 1.
    return (1.0f - s) * a + s * b;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    const float s = Clamp01(t);
    return (1.0f - s) * a + s * b;
}

float InverseLerp(float a, float b, float v) {
    if (a == b) {
        return 0.0f;
    }
    return Clamp01((v - a) / (b - a));
}

float Repeat(float t, float length) {
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    // fmod is exact, so whole turns are removed without rounding.
    float wrapped = std::fmod(t, length);
    if (wrapped < 0.0f) {
        wrapped += length;
    }
    return wrapped >= length ? 0.0f : wrapped;
}

float DeltaAngle(float current, float target) {
    // In double so that the difference of two large angles is not rounded
    // before it is wrapped.
    double delta = std::fmod(static_cast<double>(target) - static_cast<double>(current), 360.0);
    if (delta <= -180.0) {
        delta += 360.0;
    } else if (delta > 180.0) {
        delta -= 360.0;
    }
    const float result = static_cast<float>(delta);
    return result <= -180.0f ? 180.0f : result;
}

float MoveTowards(float current, float target, float maxDelta) {
    const float step = std::max(maxDelta, 0.0f);
    if (std::abs(target - current) <= step) {
        return target;
    }
    return target > current ? current + step : current - step;
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance) {
    const float step = std::max(maxDistance, 0.0f);
    const Vector3 offset = target - current;
    const float distance = glm::length(offset);
    if (distance <= step) {
        return target;
    }
    return current + offset * (step / distance);
}

bool ApproximatelyEqual(float a, float b, float epsilon) {
    if (a == b) {
        return true;
    }
    const float scale = std::max({1.0f, std::abs(a), std::abs(b)});
    return std::abs(a - b) <= epsilon * scale;
}

bool ApproximatelyEqual(const Vector3& a, const Vector3& b, float epsilon) {
    return ApproximatelyEqual(a.x, b.x, epsilon) && ApproximatelyEqual(a.y, b.y, epsilon) &&
           ApproximatelyEqual(a.z, b.z, epsilon);
}

bool SameRotation(const Quaternion& a, const Quaternion& b, float epsilonDegrees) {
    return Angle(a, b) <= epsilonDegrees;
}

}  // namespace math

Vector3 Pose::TransformPoint(const Vector3& p) const {
    return Position + math::Normalize(Rotation) * (Scale * p);
}

Vector3 Pose::InverseTransformPoint(const Vector3& p) const {
    return InverseTransformVector(p - Position);
}

Vector3 Pose::TransformDirection(const Vector3& d) const {
    return math::Normalize(Rotation) * d;
}

Vector3 Pose::InverseTransformDirection(const Vector3& d) const {
    return glm::conjugate(math::Normalize(Rotation)) * d;
}

Vector3 Pose::TransformVector(const Vector3& v) const {
    return math::Normalize(Rotation) * (Scale * v);
}

Vector3 Pose::InverseTransformVector(const Vector3& v) const {
    const Vector3 unrotated = InverseTransformDirection(v);
    return Vector3(math::SafeDivide(unrotated.x, Scale.x), math::SafeDivide(unrotated.y, Scale.y),
                   math::SafeDivide(unrotated.z, Scale.z));
}

Matrix4 Pose::LocalToWorld() const {
    const glm::mat3 rotation = glm::mat3_cast(math::Normalize(Rotation));
    Matrix4 m(1.0f);
    for (int column = 0; column < 3; ++column) {
        m[column] = Vector4(rotation[column] * Scale[column], 0.0f);
    }
    m[3] = Vector4(Position, 1.0f);
    return m;
}

Matrix4 Pose::WorldToLocal() const {
    // S^-1 * R^T * T^-1: the rows of R^T are divided by the scale, and the
    // translation is the position taken through that same 3x3 part.
    const glm::mat3 inverseRotation = glm::transpose(glm::mat3_cast(math::Normalize(Rotation)));
    const Vector3 inverseScale(math::SafeReciprocal(Scale.x), math::SafeReciprocal(Scale.y),
                               math::SafeReciprocal(Scale.z));
    glm::mat3 linear;
    for (int column = 0; column < 3; ++column) {
        linear[column] = inverseRotation[column] * inverseScale;
    }
    Matrix4 m(linear);
    m[3] = Vector4(-(linear * Position), 1.0f);
    return m;
}

Vector3 TransformPoint(const Matrix4& m, const Vector3& p) {
    return Vector3(m * Vector4(p, 1.0f));
}

Vector3 TransformVector(const Matrix4& m, const Vector3& v) {
    return Vector3(m * Vector4(v, 0.0f));
}

}  // namespace vellumbra::engine
