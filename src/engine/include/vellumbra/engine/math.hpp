#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <numbers>
#include <optional>

// The engine's spatial conventions: metres, Y up, X right, Z forward (a
// left-handed frame), angles in degrees. A positive turn about Y is clockwise
// seen from above, so a quarter turn about Y takes forward (0, 0, 1) to right
// (1, 0, 0). A rotation by a degrees about a unit axis n is the unit quaternion
// (w, x, y, z) = (cos(a/2), sin(a/2) n), and the product q * p applies p first.
namespace vellumbra::engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;  // constructor order is (w, x, y, z)
using Matrix4 = glm::mat4;     // column-major: m[column][row]

namespace math {

inline constexpr float DEG2RAD = std::numbers::pi_v<float> / 180.0f;
inline constexpr float RAD2DEG = 180.0f / std::numbers::pi_v<float>;

inline constexpr Vector3 RIGHT{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 UP{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 FORWARD{0.0f, 0.0f, 1.0f};

Quaternion Identity();

// A turn of `degrees` about `axis`, which need not be unit length; a zero axis
// gives the identity.
Quaternion AngleAxis(float degrees, const Vector3& axis);

// E(x, y, z) = Ry(y) * Rx(x) * Rz(z): turns z about Z first, then x about X,
// then y about Y, all about the fixed world axes.
Quaternion Euler(float x, float y, float z);
Quaternion Euler(const Vector3& degrees);

// The (x, y, z) with Euler(x, y, z) == q, each in [0, 360); x is taken from
// [-90, 90] (so reads 0..90 or 270..360). When x is within about 1e-4 degrees
// of +-90 (forward straight down or up) only y - z or y + z is defined; then z
// is 0 and y carries the whole heading. q need not be unit length.
Vector3 EulerAngles(const Quaternion& q);

// The y of EulerAngles(q), in [0, 360): the heading of Forward(q) about the
// vertical, measured clockwise from +Z seen from above. When the forward is
// vertical, it is the heading that makes q == Ry(yaw) * Rx(+-90).
float Yaw(const Quaternion& q);

// The rotation whose +Z is along `forward` and whose +Y is as close to `up` as
// possible. A zero forward gives the identity; a forward parallel to `up` (or a
// zero `up`) gives the shortest turn from +Z onto forward, so looking straight
// down has its top towards +Z.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3(0.0f, 1.0f, 0.0f));

// The shortest turn that takes the direction of `from` onto that of `to`.
// Opposite directions give a half turn about the vertical (about a horizontal
// axis when they are vertical); a zero vector gives the identity.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);

// Normalised linear interpolation along the shorter way (b is flipped to -b
// when that is nearer a); t is clamped to [0, 1], and t = 0 gives a normalised.
Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float t);
// Constant-speed interpolation along the shorter way; t is clamped to [0, 1].
Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);

// The opposite rotation, also for quaternions that are not unit length; a zero
// quaternion gives the identity.
Quaternion Inverse(const Quaternion& q);
// Unit length; a zero (or non-finite) quaternion gives the identity.
Quaternion Normalize(const Quaternion& q);

// The angle of the turn that takes rotation a to rotation b, in degrees in
// [0, 180]; q and -q count as the same rotation.
float Angle(const Quaternion& a, const Quaternion& b);

// v turned by q, which must be unit length.
Vector3 Rotate(const Quaternion& q, const Vector3& v);
Vector3 Forward(const Quaternion& q);  // q applied to +Z
Vector3 Up(const Quaternion& q);       // q applied to +Y
Vector3 Right(const Quaternion& q);    // q applied to +X

// The same turns as AngleAxis about X, Y and Z, as matrices acting on column
// vectors (m * Vector4(v, 1)).
Matrix4 Rx(float degrees);
Matrix4 Ry(float degrees);
Matrix4 Rz(float degrees);

// v limited to [lo, hi]; lo must not be greater than hi.
float Clamp(float v, float lo, float hi);
float Clamp01(float v);

// The whole number nearest to x, halves going to the even neighbour (2.5 -> 2,
// 3.5 -> 4, -2.5 -> -2), whatever rounding mode the floating-point environment
// is in. Infinities and NaN come back unchanged.
double RoundHalfToEven(double x);
// RoundHalfToEven(x) as a 32-bit integer; empty when x is not finite or its
// rounded value lies outside the int32 range, so no conversion is undefined.
std::optional<std::int32_t> RoundHalfToEvenInt(double x);

// a at t = 0, b at t = 1 (exactly), t clamped to [0, 1].
float Lerp(float a, float b, float t);
Vector3 Lerp(const Vector3& a, const Vector3& b, float t);
// The t in [0, 1] with Lerp(a, b, t) == v, clamped; 0 when a == b.
float InverseLerp(float a, float b, float v);

// t wrapped into [0, length), also for negative t; 0 when length <= 0.
float Repeat(float t, float length);
// The shortest signed turn from angle `current` to angle `target`, in degrees
// in (-180, 180]; positive is clockwise seen from above for headings.
float DeltaAngle(float current, float target);

// current stepped towards target by at most maxDelta, never past it; a
// negative maxDelta counts as 0.
float MoveTowards(float current, float target, float maxDelta);
Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance);

// |a - b| <= epsilon, with epsilon taken relative to the magnitudes once they
// exceed 1. Vectors compare component by component.
bool ApproximatelyEqual(float a, float b, float epsilon = 1e-5f);
bool ApproximatelyEqual(const Vector3& a, const Vector3& b, float epsilon = 1e-5f);

// True when a and b turn by the same rotation to within epsilonDegrees; q and
// -q are the same rotation.
bool SameRotation(const Quaternion& a, const Quaternion& b, float epsilonDegrees = 1e-3f);

}  // namespace math

// A full pose: position, rotation and (possibly non-uniform) scale. A point p in
// the pose's local space maps to Position + Rotation * (Scale * p). Rotation is
// used normalised, so a slightly drifted quaternion still turns rigidly.
struct Pose {
    Vector3 Position{0.0f};
    Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 Scale{1.0f};

    Vector3 TransformPoint(const Vector3& p) const;
    // The exact inverse of TransformPoint; on an axis whose scale is 0 the local
    // coordinate is 0, never NaN or infinity.
    Vector3 InverseTransformPoint(const Vector3& p) const;
    // Rotation only: neither scale nor position applies.
    Vector3 TransformDirection(const Vector3& d) const;
    Vector3 InverseTransformDirection(const Vector3& d) const;
    // Rotation and scale, without position (an offset between two points).
    Vector3 TransformVector(const Vector3& v) const;
    // The inverse of TransformVector, with the same rule for zero scale.
    Vector3 InverseTransformVector(const Vector3& v) const;

    Matrix4 LocalToWorld() const;  // T * R * S
    // The inverse of LocalToWorld, with the same rule for zero scale as
    // InverseTransformPoint.
    Matrix4 WorldToLocal() const;
};

// p transformed as a point by an affine matrix (translation included; the
// bottom row is assumed to be 0, 0, 0, 1 and no perspective divide is done).
Vector3 TransformPoint(const Matrix4& m, const Vector3& p);
// v transformed as an offset by a matrix (translation ignored).
Vector3 TransformVector(const Matrix4& m, const Vector3& v);

}  // namespace vellumbra::engine
