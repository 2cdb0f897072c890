/*
 * Pins down the conventions and edge cases of the engine's math functions: left-handed turns in
 * degrees, Euler order, look and from-to rotations, interpolation, poses and scalar helpers. Many
 * tests walk a table of inputs with results worked out by hand, and several compute the same thing
 * by two routes, such as quaternion against matrix, and require agreement. Comparisons go through
 * three predicates, for vectors, rotations and angles, because plain equality would fail on
 * rounding, on q against -q, and on 360 against 0. Exact equality is kept for results that must
 * carry no rounding at all, such as identity fallbacks and clamped ends.
 */
#include "vellumbra/engine/math.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>

// Readable failure output for the glm types (found by argument-dependent lookup).
namespace glm {
void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
void PrintTo(const vec4& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
void PrintTo(const quat& q, std::ostream* os) {
    *os << "(w " << q.w << ", x " << q.x << ", y " << q.y << ", z " << q.z << ")";
}
}  // namespace glm

namespace vellumbra::engine {
namespace {

using namespace math;

constexpr float TOLERANCE = 1e-5f;

// The traces and failure messages are built from strings, so Show runs the stream printer above
// into a buffer and returns the text.
std::string Show(const Vector3& v) {
    std::ostringstream os;
    glm::PrintTo(v, &os);
    return os.str();
}

std::string Show(const Quaternion& q) {
    std::ostringstream os;
    glm::PrintTo(q, &os);
    return os.str();
}

::testing::AssertionResult VectorsNear(const char* actualText, const char* expectedText,
                                       const Vector3& actual, const Vector3& expected) {
    // The limit applies to the length of the difference, not to each component. A NaN makes the
    // comparison false, so it ends up in the failure branch.
    if (glm::length(actual - expected) <= TOLERANCE && std::isfinite(actual.x) &&
        std::isfinite(actual.y) && std::isfinite(actual.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " is " << Show(actual) << ", expected "
                                         << expectedText << " = " << Show(expected);
}

::testing::AssertionResult RotationsNear(const char* actualText, const char* expectedText,
                                         const Quaternion& actual, const Quaternion& expected) {
    // SameRotation accepts q and -q as equal, so a sign flip that leaves the turn unchanged does
    // not fail a test.
    if (SameRotation(actual, expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actualText << " is " << Show(actual) << ", expected " << expectedText << " = "
           << Show(expected) << ": they differ by " << Angle(actual, expected) << " degrees";
}

// Angles compared on the circle, so that 359.9999 and 0 are near.
::testing::AssertionResult AnglesNear(const char* actualText, const char* expectedText,
                                      float actual, float expected) {
    // The limit is wider than TOLERANCE because neighbouring floats just below 360 already lie
    // about 3e-5 apart.
    if (std::abs(DeltaAngle(actual, expected)) <= 1e-3f) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actualText << " is " << actual << " degrees, expected "
                                         << expectedText << " = " << expected;
}

// EXPECT_PRED_FORMAT2 hands the predicate the source text of both arguments as well as their
// values, which is where actualText and expectedText come from.
#define EXPECT_VEC_NEAR(actual, expected) EXPECT_PRED_FORMAT2(VectorsNear, actual, expected)
#define EXPECT_ROT_NEAR(actual, expected) EXPECT_PRED_FORMAT2(RotationsNear, actual, expected)
#define EXPECT_ANGLE_NEAR(actual, expected) EXPECT_PRED_FORMAT2(AnglesNear, actual, expected)

Vector3 ApplyMatrix(const Matrix4& m, const Vector3& v) {
    // With w = 0 a translation column has no effect, so only the turning part of the matrix is
    // applied.
    return Vector3(m * Vector4(v, 0.0f));
}

const Vector3 X{1.0f, 0.0f, 0.0f};
const Vector3 Y{0.0f, 1.0f, 0.0f};
const Vector3 Z{0.0f, 0.0f, 1.0f};

// --- Single-axis turns -------------------------------------------------------

struct AxisTurnCase {
    // Must be exactly X, Y or Z, because AxisMatrix picks the matrix by comparing the axis for
    // equality.
    Vector3 Axis;
    // May exceed one turn or be negative: 450 about Y is 360 + 90 and must act like 90.
    float Degrees;
    Vector3 Input;
    Vector3 Expected;
};

// Left-handed, Y up: a positive turn about Y takes forward to right (clockwise
// seen from above), about X takes up to forward (the nose goes down), about Z
// takes right to up.
const AxisTurnCase AXIS_TURNS[] = {
    {Y, 90.0f, Z, X},   {Y, 90.0f, X, -Z},  {Y, 90.0f, Y, Y},
    {Y, -90.0f, Z, -X}, {Y, 180.0f, Z, -Z}, {Y, 450.0f, Z, X},
    {X, 90.0f, Y, Z},   {X, 90.0f, Z, -Y},  {X, 90.0f, X, X},
    {X, -90.0f, Z, Y},  {Z, 90.0f, X, Y},   {Z, 90.0f, Y, -X},
    {Z, 90.0f, Z, Z},   {Z, -90.0f, X, -Y}, {Y, 45.0f, Z, glm::normalize(Vector3(1, 0, 1))},
};

Matrix4 AxisMatrix(const Vector3& axis, float degrees) {
    if (axis == X) {
        return Rx(degrees);
    }
    // An axis that is neither X nor Y falls through to Rz, so a tilted axis in the table would
    // silently be tested against the wrong matrix.
    return axis == Y ? Ry(degrees) : Rz(degrees);
}

TEST(MathAngleAxis, TurnsBasisVectorsLeftHanded) {
    for (const AxisTurnCase& c : AXIS_TURNS) {
        SCOPED_TRACE(Show(c.Axis) + " by " + std::to_string(c.Degrees) + " applied to " +
                     Show(c.Input));
        // The quaternion and the matrix are both held to the same hand-written result, so they
        // cannot drift apart or share a wrong sign unnoticed.
        EXPECT_VEC_NEAR(Rotate(AngleAxis(c.Degrees, c.Axis), c.Input), c.Expected);
        EXPECT_VEC_NEAR(ApplyMatrix(AxisMatrix(c.Axis, c.Degrees), c.Input), c.Expected);
    }
}

TEST(MathAngleAxis, StoresSinHalfAngleTimesAxisAndCosHalfAngle) {
    // The square root of 0.5, about 0.7071, is both sine and cosine of 45 degrees, half of the
    // quarter turn tested here.
    const float h = std::sqrt(0.5f);
    const Quaternion quarter = AngleAxis(90.0f, Vector3(0.0f, 3.0f, 0.0f));  // axis normalised
    EXPECT_NEAR(quarter.w, h, TOLERANCE);
    EXPECT_NEAR(quarter.x, 0.0f, TOLERANCE);
    EXPECT_NEAR(quarter.y, h, TOLERANCE);
    EXPECT_NEAR(quarter.z, 0.0f, TOLERANCE);

    // Quarter turns are exact, not off by the rounding of pi.
    EXPECT_EQ(AngleAxis(180.0f, X), Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    // glm matrices are indexed by column, so [2] is where +Z goes: a quarter turn about X sends it
    // to -Y. Exact equality demands true zeros in the other places.
    EXPECT_EQ(Rx(90.0f)[2], Vector4(0.0f, -1.0f, 0.0f, 0.0f));

    // A zero axis has no direction to turn about, so the angle is ignored and no division by zero
    // length may happen.
    EXPECT_EQ(AngleAxis(37.0f, Vector3(0.0f)), Identity());
}

TEST(MathQuaternion, ProductAppliesRightOperandFirst) {
    const Quaternion turnRight = AngleAxis(90.0f, Y);
    const Quaternion noseDown = AngleAxis(90.0f, X);
    // Nose down first: forward goes to -Y, which the turn about Y leaves alone.
    EXPECT_VEC_NEAR(Forward(turnRight * noseDown), -Y);
    // Turn first: forward goes to +X, which the turn about X leaves alone.
    EXPECT_VEC_NEAR(Forward(noseDown * turnRight), X);
    // Rotating by the product must equal rotating in two steps, right operand first. Here Y goes
    // to Z by noseDown and then to X by turnRight, on both sides.
    EXPECT_VEC_NEAR(Rotate(turnRight * noseDown, Y), Rotate(turnRight, Rotate(noseDown, Y)));
}

// --- Euler angles -------------------------------------------------------------

struct EulerCase {
    // Angles about x, y and z; the other fields say where Z, Y and X end up. For {90, 90, 0} the z
    // turn does nothing, the x turn takes Z to -Y, Y to Z and leaves X, and the y turn then gives
    // -Y, X and -Z.
    Vector3 Degrees;
    Vector3 Forward;
    Vector3 Up;
    Vector3 Right;
};

// Each worked by hand from E = Ry(y) Rx(x) Rz(z), turning Z first; a different
// order gives a different answer in every row.
const EulerCase EULER_CASES[] = {
    {{90, 90, 0}, -Y, X, -Z},
    {{0, 90, 90}, X, Z, Y},
    {{90, 0, 90}, -Y, -X, Z},
    {{0, -90, 0}, -X, Y, Z},
    {{-90, 0, 0}, Y, -Z, X},
    // A phone lying flat, screen up, with identity attitude: looks down, its
    // top towards +Z.
    {{90, 180, 180}, -Y, Z, X},
};

TEST(MathEuler, TurnsZThenXThenY) {
    for (const EulerCase& c : EULER_CASES) {
        SCOPED_TRACE("Euler" + Show(c.Degrees));
        const Quaternion q = Euler(c.Degrees.x, c.Degrees.y, c.Degrees.z);
        EXPECT_VEC_NEAR(Forward(q), c.Forward);
        EXPECT_VEC_NEAR(Up(q), c.Up);
        EXPECT_VEC_NEAR(Right(q), c.Right);
        // The vector overload has to take its components in the same x, y, z order as the
        // three-argument form.
        EXPECT_ROT_NEAR(Euler(c.Degrees), q);
    }
}

TEST(MathEuler, MatchesAxisProductsAndMatrices) {
    // The last row lies outside one turn: -370 acts as -10 and 725 as 5.
    const Vector3 angles[] = {{10, 20, 30}, {-45, 135, 60}, {90, 30, -15}, {200, -370, 725}};
    for (const Vector3& a : angles) {
        SCOPED_TRACE("Euler" + Show(a));
        const Quaternion q = Euler(a);
        // Because the right operand acts first, writing y, x, z from left to right turns about Z
        // first. Reordering the factors here would test a different convention.
        EXPECT_ROT_NEAR(q, AngleAxis(a.y, Y) * AngleAxis(a.x, X) * AngleAxis(a.z, Z));
        const Matrix4 m = Ry(a.y) * Rx(a.x) * Rz(a.z);
        // The fourth vector lies on no axis, so it also exercises Rotate with all components
        // mixed.
        for (const Vector3& v : {X, Y, Z, Vector3(0.3f, -0.5f, 0.8f)}) {
            EXPECT_VEC_NEAR(Rotate(q, v), ApplyMatrix(m, v));
        }
    }
}

TEST(MathEuler, PhoneLyingFlatLooksDownWithTopTowardsPlusZ) {
    // Traced by hand: Z survives the z turn, goes to -Y by the x turn and stays there. Y goes to
    // -Y, then to -Z, and the half turn about Y brings it to +Z.
    const Matrix4 m = Ry(180.0f) * Rx(90.0f) * Rz(180.0f);
    EXPECT_VEC_NEAR(ApplyMatrix(m, Z), -Y);
    EXPECT_VEC_NEAR(ApplyMatrix(m, Y), Z);

    const Quaternion r = AngleAxis(180.0f, Y) * AngleAxis(90.0f, X) * AngleAxis(180.0f, Z);
    EXPECT_VEC_NEAR(Forward(r), -Y);
    EXPECT_VEC_NEAR(Up(r), Z);
    // Forward is vertical, so this is the gimbal case: the two half turns cancel
    // into a heading of 0 with no roll.
    const Vector3 angles = EulerAngles(r);
    EXPECT_ANGLE_NEAR(angles.x, 90.0f);
    EXPECT_ANGLE_NEAR(angles.y, 0.0f);
    EXPECT_ANGLE_NEAR(angles.z, 0.0f);
    // Forward is vertical and has no horizontal part to take a heading from, so Yaw has to fall
    // back on the same answer as EulerAngles.
    EXPECT_ANGLE_NEAR(Yaw(r), 0.0f);
}

struct EulerAnglesCase {
    // Input may be any angles, while Expected is the reading with each angle in 0 to 360: {-30,
    // 400, 720} becomes {330, 40, 0}. In the gimbal rows the roll is reported as 0 and the heading
    // takes up the rest, so {90, 50, 20} gives 50 - 20 = 30 and {-90, 50, 20} gives 50 + 20 = 70.
    Vector3 Input;
    Vector3 Expected;
};

const EulerAnglesCase EULER_ANGLES_CASES[] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{10, 20, 30}, {10, 20, 30}},
    {{-30, 400, 720}, {330, 40, 0}},
    {{45, -45, -10}, {45, 315, 350}},
    {{89, 10, 20}, {89, 10, 20}},
    {{-89.5f, 359.5f, 0.5f}, {270.5f, 359.5f, 0.5f}},
    {{1080, -1080, 360}, {0, 0, 0}},
    {{0, -0.001f, 0}, {0, 359.999f, 0}},
    // A pitch past the vertical reads as the mirror pitch with heading and
    // roll half turned: Rx(120) == Ry(180) Rx(60) Rz(180).
    {{120, 0, 0}, {60, 180, 180}},
    {{180, 0, 0}, {0, 180, 180}},
    // Gimbal: at x = +90 only y - z is defined, at x = -90 only y + z.
    {{90, 30, 0}, {90, 30, 0}},
    {{90, 50, 20}, {90, 30, 0}},
    {{-90, 50, 20}, {270, 70, 0}},
    {{90, 0, 200}, {90, 160, 0}},
};

TEST(MathEulerAngles, InvertsEulerIntoZeroTo360) {
    for (const EulerAnglesCase& c : EULER_ANGLES_CASES) {
        SCOPED_TRACE("Euler" + Show(c.Input));
        const Quaternion q = Euler(c.Input);
        const Vector3 angles = EulerAngles(q);
        EXPECT_ANGLE_NEAR(angles.x, c.Expected.x);
        EXPECT_ANGLE_NEAR(angles.y, c.Expected.y);
        EXPECT_ANGLE_NEAR(angles.z, c.Expected.z);
        // Different triples can name the same rotation, so the angles are also turned back into a
        // quaternion and compared with the start.
        EXPECT_ROT_NEAR(Euler(angles), q);
        for (int i = 0; i < 3; ++i) {
            // The circular comparison above would accept 360 or -0.0001 for 0, so the half-open
            // range needs its own check.
            EXPECT_GE(angles[i], 0.0f);
            EXPECT_LT(angles[i], 360.0f);
        }
        // Yaw must match the y of EulerAngles for every row, also past the vertical: an x turn of
        // 120 leaves forward with a negative z part, hence heading 180.
        EXPECT_ANGLE_NEAR(Yaw(q), c.Expected.y);
    }
}

TEST(MathEulerAngles, RoundTripsEveryPoseIncludingNearGimbal) {
    // The values crowd around -90, 0 and 90, where the decomposition changes branch or loses
    // precision; 150 and 271 lie beyond the vertical.
    const float pitches[] = {-90.0f, -89.9999f, -89.99f,  -60.0f, -1e-4f, 0.0f,
                             33.0f,  89.99f,    89.9999f, 90.0f,  150.0f, 271.0f};
    for (float x : pitches) {
        // The steps give 20 headings and 10 rolls for each of the 12 pitches, 2400 poses in all.
        for (float y = -360.0f; y <= 360.0f; y += 37.5f) {
            for (float z = -200.0f; z <= 200.0f; z += 41.0f) {
                const Quaternion q = Euler(x, y, z);
                const Vector3 angles = EulerAngles(q);
                // The ASSERT form ends the test at the first bad pose, where EXPECT could report
                // thousands of failures.
                ASSERT_PRED_FORMAT2(RotationsNear, Euler(angles), q)
                    << "through EulerAngles = " << Show(angles);
                for (int i = 0; i < 3; ++i) {
                    ASSERT_GE(angles[i], 0.0f) << Show(angles);
                    ASSERT_LT(angles[i], 360.0f) << Show(angles);
                }
            }
        }
    }
    // Not unit length: the decomposition normalises.
    const Quaternion q = Euler(20.0f, 30.0f, 40.0f);
    EXPECT_VEC_NEAR(EulerAngles(q * 3.0f), Vector3(20.0f, 30.0f, 40.0f));
}

struct YawCase {
    Quaternion Rotation;
    float Expected;
};

TEST(MathYaw, IsHeadingOfForwardClockwiseFromPlusZ) {
    // The steep row (1, -5, 0.0001) shows that the vertical part does not count: its heading is
    // 0.0001 radians short of 90 degrees, about 89.994. For (-1, 0, -1) the heading is 180 + 45 =
    // 225.
    const YawCase cases[] = {
        {Identity(), 0.0f},
        {Euler(0, 90, 0), 90.0f},
        {Euler(0, -90, 0), 270.0f},
        {Euler(0, 370, 0), 10.0f},
        {Euler(30, 45, 60), 45.0f},
        {Euler(-80, 200, -10), 200.0f},
        {AngleAxis(-90.0f, Y), 270.0f},
        {LookRotation(Vector3(-1, 0, -1)), 225.0f},
        {LookRotation(Vector3(1, -5, 0.0001f)), 90.0f - 0.0001f * RAD2DEG},
    };
    for (const YawCase& c : cases) {
        SCOPED_TRACE(Show(c.Rotation));
        const float yaw = Yaw(c.Rotation);
        EXPECT_ANGLE_NEAR(yaw, c.Expected);
        EXPECT_GE(yaw, 0.0f);
        EXPECT_LT(yaw, 360.0f);
        const Vector3 f = Forward(c.Rotation);
        // The definition itself serves as a second check. atan2 yields -135 where Yaw yields 225,
        // which the circular comparison treats as equal.
        EXPECT_ANGLE_NEAR(yaw, std::atan2(f.x, f.z) * RAD2DEG);
    }
}

// --- Constructed rotations ----------------------------------------------------

struct LookCase {
    // Need not be unit length: (3, 0, 4) has length 5 and must come out as (0.6, 0, 0.8).
    Vector3 Forward;
    Vector3 Up;
    Vector3 ExpectedForward;
    // The given up with its part along forward removed, then normalised. For forward (0, 1, 1) and
    // up Y that leaves (0, 0.5, -0.5), which points along (0, 1, -1).
    Vector3 ExpectedUp;
};

// When forward and up are parallel, or up is zero, nothing is left to fix the roll. The expected
// top is then the one a plain pitch would give: looking along -Y is a 90 degree turn about X,
// which takes Y to Z.
const LookCase LOOK_CASES[] = {
    {Z, Y, Z, Y},
    {X, Y, X, Y},
    {-X, Y, -X, Y},
    {-Z, Y, -Z, Y},
    {Vector3(3, 0, 4), Y, Vector3(0.6f, 0, 0.8f), Y},
    {Vector3(0, 1, 1), Y, glm::normalize(Vector3(0, 1, 1)), glm::normalize(Vector3(0, 1, -1))},
    {X, Vector3(1, 1, 0), X, Y},  // up is made perpendicular
    {Z, X, Z, X},                 // rolled onto its side
    {Z, Vector3(0, 7, 0), Z, Y},  // up need not be unit length
    // Forward parallel to up: still +Z along forward, top as after pitching.
    {-Y, Y, -Y, Z},
    {Y, Y, Y, -Z},
    {Vector3(0, -2, 0), Vector3(0, -1, 0), -Y, Z},
    {Vector3(0, 0, 5), Z, Z, Y},
    {-Z, Z, -Z, Y},
    {X, Vector3(0.0f), X, Y},
};

TEST(MathLookRotation, PutsPlusZAlongForwardAndPlusYNearUp) {
    for (const LookCase& c : LOOK_CASES) {
        SCOPED_TRACE("forward " + Show(c.Forward) + ", up " + Show(c.Up));
        const Quaternion q = LookRotation(c.Forward, c.Up);
        EXPECT_NEAR(glm::length(q), 1.0f, TOLERANCE);
        EXPECT_VEC_NEAR(Forward(q), c.ExpectedForward);
        EXPECT_VEC_NEAR(Up(q), c.ExpectedUp);
        // A rotation, not a reflection: the frame keeps its handedness.
        EXPECT_VEC_NEAR(Right(q), glm::cross(c.ExpectedUp, c.ExpectedForward));
    }
}

TEST(MathLookRotation, ZeroForwardGivesIdentity) {
    EXPECT_EQ(LookRotation(Vector3(0.0f)), Identity());
    // Without a forward there is nothing to look along, and the up vector alone must not produce a
    // roll.
    EXPECT_EQ(LookRotation(Vector3(0.0f), X), Identity());
}

struct FromToCase {
    Vector3 From;
    Vector3 To;
    float ExpectedDegrees;
};

TEST(MathFromToRotation, TakesTheShortestArc) {
    // The table goes up to and just short of opposite vectors. Exactly opposite ones have a zero
    // cross product and so no axis from it, while (0.001, 0, -1) is still about 0.057 degrees away
    // from that case and has a definite one.
    const FromToCase cases[] = {
        {Z, X, 90.0f},
        {Vector3(2, 0, 0), Vector3(0, 3, 0), 90.0f},
        {Z, Z, 0.0f},
        {Z, Vector3(1, 0, 1), 45.0f},
        {Vector3(1, 1, 0), Vector3(-1, 1, 0), 90.0f},
        {Z, Vector3(0.001f, 0, -1), 180.0f - 0.001f * RAD2DEG},
        {Z, -Z, 180.0f},
        {X, -X, 180.0f},
        {Y, -Y, 180.0f},
        {Vector3(1, 2, 3), Vector3(-1, -2, -3), 180.0f},
    };
    for (const FromToCase& c : cases) {
        SCOPED_TRACE(Show(c.From) + " onto " + Show(c.To));
        const Quaternion q = FromToRotation(c.From, c.To);
        EXPECT_NEAR(glm::length(q), 1.0f, TOLERANCE);
        // A rotation keeps length, so both ends are normalised before comparing; (2, 0, 0) could
        // otherwise never land on (0, 3, 0).
        EXPECT_VEC_NEAR(Rotate(q, glm::normalize(c.From)), glm::normalize(c.To));
        // Landing on the target is not enough, since longer turns about other axes get there too.
        // The angle proves the arc is the shortest.
        EXPECT_NEAR(Angle(Identity(), q), c.ExpectedDegrees, 1e-3f);
    }
}

TEST(MathFromToRotation, OppositeHorizontalVectorsTurnAboutTheVertical) {
    // Turning around on the ground keeps the top up.
    EXPECT_VEC_NEAR(Up(FromToRotation(Z, -Z)), Y);
    EXPECT_VEC_NEAR(Up(FromToRotation(Vector3(1, 0, 1), Vector3(-1, 0, -1))), Y);
    // Vertical: a half turn about a horizontal axis.
    const Quaternion flip = FromToRotation(Y, -Y);
    // A half turn has w = cos(90 degrees) = 0, and y = 0 means its axis has no vertical part.
    EXPECT_NEAR(flip.w, 0.0f, TOLERANCE);
    EXPECT_NEAR(flip.y, 0.0f, TOLERANCE);
}

TEST(MathFromToRotation, ZeroVectorGivesIdentity) {
    EXPECT_EQ(FromToRotation(Vector3(0.0f), X), Identity());
    EXPECT_EQ(FromToRotation(X, Vector3(0.0f)), Identity());
}

// --- Interpolation and comparison ---------------------------------------------

TEST(MathInterpolation, EndpointsAreClamped) {
    const Quaternion a = Euler(10.0f, 20.0f, 30.0f);
    const Quaternion b = Euler(-40.0f, 100.0f, 5.0f);
    // The list deduces one function pointer type from both names, so Nlerp and Slerp must keep the
    // same signature and stay without overloads.
    for (auto interpolate : {&Nlerp, &Slerp}) {
        EXPECT_ROT_NEAR(interpolate(a, b, 0.0f), a);
        EXPECT_ROT_NEAR(interpolate(a, b, 1.0f), b);
        EXPECT_ROT_NEAR(interpolate(a, b, -2.0f), a);
        EXPECT_ROT_NEAR(interpolate(a, b, 3.0f), b);
        // Blending two unit quaternions linearly gives a shorter one, so Nlerp has to normalise
        // its result.
        EXPECT_NEAR(glm::length(interpolate(a, b, 0.3f)), 1.0f, TOLERANCE);
    }
}

TEST(MathInterpolation, TakesTheShorterWayWhenGivenMinusQ) {
    // -q is the same quarter turn as q; blending towards it without flipping
    // would pass through a 135 degree turn.
    const Quaternion quarter = AngleAxis(90.0f, Y);
    for (const Quaternion& target : {quarter, -quarter}) {
        SCOPED_TRACE(Show(target));
        // At the midpoint symmetry makes both functions agree. At 0.25 only Slerp is checked,
        // because Nlerp does not advance evenly.
        EXPECT_ROT_NEAR(Nlerp(Identity(), target, 0.5f), AngleAxis(45.0f, Y));
        EXPECT_ROT_NEAR(Slerp(Identity(), target, 0.5f), AngleAxis(45.0f, Y));
        EXPECT_ROT_NEAR(Slerp(Identity(), target, 0.25f), AngleAxis(22.5f, Y));
    }
}

TEST(MathInterpolation, SlerpMovesAtConstantAngularSpeed) {
    const Quaternion a = AngleAxis(-60.0f, X);
    const Quaternion b = AngleAxis(60.0f, X);
    for (float t : {0.1f, 0.25f, 0.6f, 0.9f}) {
        // The ends lie 120 degrees apart, so t = 0.25 must be 30 degrees from a. A normalised
        // linear blend would miss this away from the middle and the ends.
        EXPECT_NEAR(Angle(a, Slerp(a, b, t)), 120.0f * t, 1e-3f) << "t = " << t;
    }
}

TEST(MathQuaternion, InverseUndoesAlsoForNonUnitLength) {
    const Quaternion q = Euler(25.0f, -70.0f, 140.0f);
    EXPECT_ROT_NEAR(Inverse(q) * q, Identity());
    const Quaternion doubled = q * 2.0f;
    // For length 2 the conjugate alone would give a product of w = 4, so Inverse has to divide by
    // the squared length.
    const Quaternion product = Inverse(doubled) * doubled;
    EXPECT_NEAR(product.w, 1.0f, TOLERANCE);
    EXPECT_VEC_NEAR(Vector3(product.x, product.y, product.z), Vector3(0.0f));
    // A zero quaternion has no length to divide by; both functions answer with the identity
    // instead of NaN.
    EXPECT_EQ(Inverse(Quaternion(0.0f, 0.0f, 0.0f, 0.0f)), Identity());
    EXPECT_EQ(Normalize(Quaternion(0.0f, 0.0f, 0.0f, 0.0f)), Identity());
    EXPECT_NEAR(glm::length(Normalize(q * 7.0f)), 1.0f, TOLERANCE);
}

TEST(MathQuaternion, AngleIsTheShortTurnAndResolvesTinyAngles) {
    const Quaternion q = Euler(15.0f, 30.0f, 45.0f);
    EXPECT_NEAR(Angle(q, -q), 0.0f, 1e-4f);
    // 270 degrees one way is 90 the other, and the smaller turn is reported.
    EXPECT_NEAR(Angle(Identity(), AngleAxis(270.0f, Y)), 90.0f, 1e-4f);
    EXPECT_NEAR(Angle(Identity(), AngleAxis(180.0f, Z)), 180.0f, 1e-4f);
    EXPECT_NEAR(Angle(q, AngleAxis(40.0f, X) * q), 40.0f, 1e-4f);
    // acos of the dot product would only resolve about 0.04 degrees here.
    EXPECT_NEAR(Angle(q, AngleAxis(0.01f, X) * q), 0.01f, 1e-5f);
    EXPECT_TRUE(SameRotation(q, -q));
    // This line and the next bracket the limit of SameRotation: 0.0005 degrees still counts as the
    // same rotation, 0.01 does not.
    EXPECT_TRUE(SameRotation(q, AngleAxis(0.0005f, Y) * q));
    EXPECT_FALSE(SameRotation(q, AngleAxis(0.01f, Y) * q));
}

// --- Poses --------------------------------------------------------------------

TEST(MathPose, MapsScaleThenRotationThenPosition) {
    const Pose pose{Vector3(1, 2, 3), AngleAxis(90.0f, Y), Vector3(2, 1, 1)};
    // Local +X is stretched to 2, turned onto -Z, then offset.
    EXPECT_VEC_NEAR(pose.TransformPoint(X), Vector3(1, 2, 1));
    // Z is not stretched, turns onto X and is offset to (1 + 1, 2, 3).
    EXPECT_VEC_NEAR(pose.TransformPoint(Z), Vector3(2, 2, 3));
    // Vectors take scale and rotation but no position, directions take rotation alone, hence
    // length 2 here and 1 on the next line.
    EXPECT_VEC_NEAR(pose.TransformVector(X), Vector3(0, 0, -2));
    EXPECT_VEC_NEAR(pose.TransformDirection(X), Vector3(0, 0, -1));
    EXPECT_VEC_NEAR(pose.InverseTransformDirection(Vector3(0, 0, -1)), X);
    EXPECT_VEC_NEAR(pose.InverseTransformPoint(Vector3(1, 2, 1)), X);

    // The expected matrix is assembled by hand: scaling column 0 after the rotation stretches
    // local x before it is turned, and column 3 holds the position.
    Matrix4 trs = Ry(90.0f);
    trs[0] *= 2.0f;
    trs[3] = Vector4(1, 2, 3, 1);
    const Matrix4 m = pose.LocalToWorld();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(m[column][row], trs[column][row], TOLERANCE) << column << ", " << row;
        }
    }
}

class MathPoseRoundTrip : public ::testing::Test {
protected:
    // The scale is uneven but has no zero component, so every point can be mapped back.
    const Pose _pose{Vector3(1.5f, -2.0f, 3.25f), Euler(30.0f, 45.0f, 60.0f),
                     Vector3(2.0f, 0.5f, 3.0f)};
    const Vector3 _points[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-2.5f, 4, 0.75f}, {10, -3, 7}};
};

TEST_F(MathPoseRoundTrip, InverseTransformsUndoTransforms) {
    for (const Vector3& p : _points) {
        SCOPED_TRACE(Show(p));
        EXPECT_VEC_NEAR(_pose.InverseTransformPoint(_pose.TransformPoint(p)), p);
        // Both orders are checked, since each mapping has to undo the other.
        EXPECT_VEC_NEAR(_pose.TransformPoint(_pose.InverseTransformPoint(p)), p);
        EXPECT_VEC_NEAR(_pose.InverseTransformDirection(_pose.TransformDirection(p)), p);
        EXPECT_VEC_NEAR(_pose.InverseTransformVector(_pose.TransformVector(p)), p);
        // Directions keep their length; vectors do not under this scale.
        EXPECT_NEAR(glm::length(_pose.TransformDirection(p)), glm::length(p), TOLERANCE);
    }
}

TEST_F(MathPoseRoundTrip, MatricesAgreeWithTheTransforms) {
    const Matrix4 localToWorld = _pose.LocalToWorld();
    const Matrix4 worldToLocal = _pose.WorldToLocal();
    for (const Vector3& p : _points) {
        SCOPED_TRACE(Show(p));
        EXPECT_VEC_NEAR(TransformPoint(localToWorld, p), _pose.TransformPoint(p));
        // WorldToLocal must undo position, rotation and scale in reverse order, which the uneven
        // scale makes visible: swapping steps would shear or stretch along the wrong axes.
        EXPECT_VEC_NEAR(TransformPoint(worldToLocal, p), _pose.InverseTransformPoint(p));
        EXPECT_VEC_NEAR(TransformVector(localToWorld, p), _pose.TransformVector(p));
        EXPECT_VEC_NEAR(TransformPoint(worldToLocal * localToWorld, p), p);
    }
}

TEST(MathPose, ZeroScaleAxisInvertsToZeroNotNan) {
    const Pose flat{Vector3(1, 2, 3), Euler(0.0f, 90.0f, 0.0f), Vector3(2, 0, 1)};
    const Vector3 world(4.0f, 7.0f, -1.0f);
    const Vector3 local = flat.InverseTransformPoint(world);
    // Taking off the position leaves (3, 5, -4), undoing the turn gives (4, 5, 3), and dividing by
    // the scale gives (2, 0, 3): the flat axis yields 0 where 5 / 0 would be infinite.
    EXPECT_EQ(local.y, 0.0f);
    EXPECT_VEC_NEAR(TransformPoint(flat.WorldToLocal(), world), local);
    // The other axes still invert: the point's own y is flattened away.
    const Vector3 onPlane(0.5f, 0.0f, -2.0f);
    EXPECT_VEC_NEAR(flat.InverseTransformPoint(flat.TransformPoint(onPlane)), onPlane);
    const Matrix4 m = flat.WorldToLocal();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_TRUE(std::isfinite(m[column][row])) << column << ", " << row;
        }
    }
    // A scale too small to invert in float counts as zero.
    const Pose crushed{Vector3(0.0f), Identity(), Vector3(1e-39f, 1, 1)};
    // The reciprocal of 1e-39 is about 1e39, above the largest float, so dividing through it would
    // give infinity.
    EXPECT_EQ(crushed.InverseTransformPoint(Vector3(5, 0, 0)).x, 0.0f);
}

TEST(MathPose, DriftedRotationStillTurnsRigidly) {
    const Pose pose{Vector3(0.0f), AngleAxis(90.0f, Y) * 1.01f, Vector3(1.0f)};
    // Applied without normalising, a quaternion of length 1.01 would also stretch the point by
    // 1.01 squared, about 1.02.
    EXPECT_VEC_NEAR(pose.TransformPoint(Z), X);
    EXPECT_VEC_NEAR(pose.InverseTransformPoint(X), Z);
}

// --- Scalars ------------------------------------------------------------------

struct ScalarCase {
    float A;
    float B;
    // Expected result of calling the tested function with A and B in that order.
    float Expected;
};

TEST(MathScalar, RepeatWrapsIntoZeroToLength) {
    // In float, -1e-6 + 360 rounds to 360 itself, which lies outside the range, so 0 is expected.
    // A zero or negative length leaves no range to wrap into and gives 0.
    const ScalarCase cases[] = {
        {725.0f, 360.0f, 5.0f},  {-30.0f, 360.0f, 330.0f}, {360.0f, 360.0f, 0.0f},
        {-360.0f, 360.0f, 0.0f}, {0.0f, 360.0f, 0.0f},     {-720.5f, 360.0f, 359.5f},
        {2.5f, 1.0f, 0.5f},      {-2.5f, 1.0f, 0.5f},      {-1e-6f, 360.0f, 0.0f},
        {5.0f, 0.0f, 0.0f},      {5.0f, -3.0f, 0.0f},
    };
    for (const ScalarCase& c : cases) {
        const float r = Repeat(c.A, c.B);
        EXPECT_NEAR(r, c.Expected, 1e-4f) << "Repeat(" << c.A << ", " << c.B << ")";
        if (c.B > 0.0f) {
            EXPECT_GE(r, 0.0f);
            EXPECT_LT(r, c.B);
        }
    }
}

TEST(MathScalar, DeltaAngleIsShortestSignedTurn) {
    // The range excludes -180 and includes 180, so a half turn is positive whichever way it is
    // asked for. From 350 to 10 the raw difference of -340 becomes 20, and from 0 to 181 it
    // becomes -179.
    const ScalarCase cases[] = {
        {0.0f, 90.0f, 90.0f},          {90.0f, 0.0f, -90.0f},  {350.0f, 10.0f, 20.0f},
        {10.0f, 350.0f, -20.0f},       {0.0f, 180.0f, 180.0f}, {180.0f, 0.0f, 180.0f},
        {0.0f, -180.0f, 180.0f},       {0.0f, 540.0f, 180.0f}, {720.0f, -30.0f, -30.0f},
        {-170.0f, 170.0f, -20.0f},     {45.0f, 45.0f, 0.0f},   {0.0f, 181.0f, -179.0f},
        {100000.0f, 100090.0f, 90.0f},
    };
    for (const ScalarCase& c : cases) {
        const float d = DeltaAngle(c.A, c.B);
        EXPECT_NEAR(d, c.Expected, 1e-4f) << "DeltaAngle(" << c.A << ", " << c.B << ")";
        EXPECT_GT(d, -180.0f);
        EXPECT_LE(d, 180.0f);
    }
}

TEST(MathScalar, LerpIsClampedAndExactAtEnds) {
    EXPECT_EQ(Lerp(0.1f, 0.7f, 1.0f), 0.7f);
    EXPECT_EQ(Lerp(1.0f, 1e-8f, 1.0f), 1e-8f);  // a + (b - a) * t would give 0
    EXPECT_EQ(Lerp(0.1f, 0.7f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(Lerp(2.0f, 4.0f, 0.25f), 2.5f);
    EXPECT_EQ(Lerp(2.0f, 4.0f, -1.0f), 2.0f);
    EXPECT_EQ(Lerp(2.0f, 4.0f, 5.0f), 4.0f);
    EXPECT_VEC_NEAR(Lerp(Vector3(0, 0, 0), Vector3(2, 4, -6), 0.5f), Vector3(1, 2, -3));
    EXPECT_VEC_NEAR(Lerp(Vector3(0, 0, 0), Vector3(2, 4, -6), 9.0f), Vector3(2, 4, -6));

    EXPECT_FLOAT_EQ(InverseLerp(2.0f, 4.0f, 2.5f), 0.25f);
    // The ends may run downwards: (2.5 - 4) / (2 - 4) = 0.75.
    EXPECT_FLOAT_EQ(InverseLerp(4.0f, 2.0f, 2.5f), 0.75f);
    EXPECT_EQ(InverseLerp(2.0f, 4.0f, 10.0f), 1.0f);
    EXPECT_EQ(InverseLerp(2.0f, 4.0f, -10.0f), 0.0f);
    // Equal ends would divide zero by zero; the result is fixed at 0.
    EXPECT_EQ(InverseLerp(3.0f, 3.0f, 3.0f), 0.0f);

    EXPECT_EQ(Clamp(5.0f, -1.0f, 2.0f), 2.0f);
    EXPECT_EQ(Clamp(-5.0f, -1.0f, 2.0f), -1.0f);
    EXPECT_EQ(Clamp01(0.4f), 0.4f);
}

TEST(MathScalar, MoveTowardsNeverOvershoots) {
    // From 9 towards 10 only 1 is left, so a step of 3 lands exactly on 10. A negative step stays
    // put and does not back away from the target.
    const struct {
        float Current, Target, MaxDelta, Expected;
    } cases[] = {
        {0.0f, 10.0f, 3.0f, 3.0f}, {0.0f, -10.0f, 3.0f, -3.0f}, {9.0f, 10.0f, 3.0f, 10.0f},
        {5.0f, 5.0f, 1.0f, 5.0f},  {0.0f, 10.0f, -3.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoveTowards(c.Current, c.Target, c.MaxDelta), c.Expected)
            << "MoveTowards(" << c.Current << ", " << c.Target << ", " << c.MaxDelta << ")";
    }
    // The distance is 5, so a step of 2.5 covers half of it. A step of the full 5 must return the
    // target exactly, and equal points must not divide by a zero distance.
    EXPECT_VEC_NEAR(MoveTowards(Vector3(0.0f), Vector3(3, 4, 0), 2.5f), Vector3(1.5f, 2, 0));
    EXPECT_EQ(MoveTowards(Vector3(0.0f), Vector3(3, 4, 0), 5.0f), Vector3(3, 4, 0));
    EXPECT_EQ(MoveTowards(Vector3(1.0f), Vector3(1.0f), 0.0f), Vector3(1.0f));
}

TEST(MathScalar, ApproximatelyEqualIsRelativeAboveOne) {
    EXPECT_TRUE(ApproximatelyEqual(1.0f, 1.0f + 5e-6f));
    EXPECT_FALSE(ApproximatelyEqual(1.0f, 1.0f + 5e-5f));
    EXPECT_TRUE(ApproximatelyEqual(0.0f, 5e-6f));
    // A gap of 0.5 at 100000 is 5e-6 of the value and passes, while 2 is 2e-5 and fails. Near zero
    // the same limit applies as an absolute gap.
    EXPECT_TRUE(ApproximatelyEqual(100000.0f, 100000.5f));
    EXPECT_FALSE(ApproximatelyEqual(100000.0f, 100002.0f));
    EXPECT_TRUE(ApproximatelyEqual(0.5f, 0.6f, 0.2f));
    EXPECT_TRUE(ApproximatelyEqual(Vector3(1, 2, 3), Vector3(1, 2, 3.000001f)));
    // One component out of tolerance is enough to make vectors differ.
    EXPECT_FALSE(ApproximatelyEqual(Vector3(1, 2, 3), Vector3(1, 2.001f, 3)));
}

TEST(MathTest, RoundHalfToEvenIgnoresTheRoundingMode) {
    struct Case {
        double X;
        double Rounded;
    };
    // The last value is 2^52 + 1, where doubles lie 1 apart: adding 0.5 and flooring would move it
    // to the next even number. Since -0.0 == 0.0, the sign of a zero result is not checked.
    const Case cases[] = {{2.5, 2.0},
                          {3.5, 4.0},
                          {-2.5, -2.0},
                          {-3.5, -4.0},
                          {0.5, 0.0},
                          {-0.5, -0.0},
                          {1.5, 2.0},
                          {2.4999, 2.0},
                          {2.5001, 3.0},
                          {-0.49, 0.0},
                          {7.0, 7.0},
                          {1e300, 1e300},
                          {4503599627370497.0, 4503599627370497.0}};
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // The mode belongs to the whole thread, so it is put back after the loop; otherwise later
        // tests would round differently. EXPECT does not leave the function, so the reset is
        // reached even after failures.
        std::fesetround(mode);
        for (const Case& c : cases) {
            EXPECT_EQ(RoundHalfToEven(c.X), c.Rounded) << c.X << " in rounding mode " << mode;
        }
    }
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(std::isnan(RoundHalfToEven(std::nan(""))));
    EXPECT_EQ(RoundHalfToEven(-INFINITY), -INFINITY);
}

TEST(MathTest, RoundHalfToEvenIntRefusesWhatLeavesTheInt32Range) {
    EXPECT_EQ(RoundHalfToEvenInt(-2.5), -2);
    // The range applies to the rounded value: this input lies above INT32_MAX yet rounds down into
    // range and must be accepted.
    EXPECT_EQ(RoundHalfToEvenInt(2147483647.4), 2147483647);
    EXPECT_EQ(RoundHalfToEvenInt(-2147483648.5), -2147483648)
        << "the half goes to the even INT32_MIN";
    EXPECT_FALSE(RoundHalfToEvenInt(2147483647.5)) << "rounds to 2^31";
    EXPECT_FALSE(RoundHalfToEvenInt(-2147483649.0));
    EXPECT_FALSE(RoundHalfToEvenInt(1e20));
    EXPECT_FALSE(RoundHalfToEvenInt(std::nan("")));
    EXPECT_FALSE(RoundHalfToEvenInt(INFINITY));
}

}  // namespace
}  // namespace vellumbra::engine
