/*
 * Lays muscles out on a character's bind pose and produces their records, meshes and data file.
 * Starting from designs, it first gathers the muscle lines of the whole motion by origin bone,
 * picks one locator direction per bone that stays far from them, and then derives each record and
 * its surface from that direction. Starting from existing records, it looks up the bones by name
 * and only recomputes the surfaces. Both ways fill the same list of laid muscles, which the mesh
 * and file writers read.
 */
#include "tools/character/MuscleLayout.h"

#include "muscle/MuscleFrame.h"
#include "muscle/MuscleShape.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MuscleBindPose.h"
#include "tools/character/TubeSurface.h"

#include <OgreMatrix3.h>
#include <OgreMatrix4.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>

namespace
{
using Ogre::Degree;
using Ogre::Matrix3;
using Ogre::Quaternion;
using Ogre::Radian;
using Ogre::Vector3;

// Evenly spread directions on the sphere (a Fibonacci lattice).
std::vector<Vector3> candidateDirections(int count)
{
    std::vector<Vector3> directions;
    // The golden angle, about 2.4 radians. Turning by it at each step keeps neighbouring points
    // from lining up in columns.
    const float golden = Ogre::Math::PI * (3.0f - std::sqrt(5.0f));
    for (int k = 0; k < count; ++k)
    {
        // Equal steps in y cut the sphere into bands of equal area. The half step keeps off the
        // poles: for 2000 directions y runs from 0.9995 to -0.9995.
        const float y = 1.0f - 2.0f * (k + 0.5f) / count;
        const float r = std::sqrt(1.0f - y * y);
        directions.emplace_back(r * std::cos(golden * k), y, r * std::sin(golden * k));
    }
    return directions;
}

// Euler angles X, Y, Z (degrees, to a tenth) whose rotation Rx Ry Rz turns
// the y axis onto up; Y is not needed.
Vector3 anglesTurningYOnto(const Vector3& up)
{
    // With Y at zero, Rx Rz takes the y axis to (-sin z, cos x cos z, sin x cos z), which these
    // two lines solve for z and x. For up = (0, 0, 1) they give x = 90 and z = 0 degrees. The
    // clamp keeps asin defined when rounding pushes up.x just past 1.
    const float z = -std::asin(std::clamp(up.x, -1.0f, 1.0f));
    const float x = std::atan2(up.z, up.y);
    const auto tenth = [](float radians)
    { return std::round(Degree(Radian(radians)).valueDegrees() * 10.0f) / 10.0f; };
    return Vector3(tenth(x), 0.0f, tenth(z));
}

// Largest |cosine| between `direction` and any of `lines` (unit vectors): the
// smaller, the farther the nearest line.
float nearestLineCosine(const Vector3& direction, const std::vector<Vector3>& lines)
{
    // The absolute value makes a line and its opposite count alike. An empty list gives 0, the
    // best possible score.
    float worst = 0.0f;
    for (const Vector3& line : lines)
        worst = std::max(worst, std::fabs(direction.dotProduct(line)));
    return worst;
}

// Surface points and their section transforms from one sweep, both section-major.
struct RestSweep
{
    std::vector<Vector3> positions;
    std::vector<Ogre::Matrix4> transforms;
};

// The shape is taken by value, so the buffer pointers set here stay in the copy and the caller's
// shape is not left pointing at the local curve. The outline must hold sectionCount times
// pointsPerSection points.
RestSweep sweepAtRest(MuscleShape shape, unsigned pointsPerSection,
                      const std::vector<Vector3>& outline)
{
    const unsigned n = MuscleLayout::sectionCount;
    RestSweep result{std::vector<Vector3>(n * pointsPerSection),
                     std::vector<Ogre::Matrix4>(n * pointsPerSection)};
    std::vector<Vector3> curve(n);
    shape.sweep.sectionCount = n;
    shape.sweep.pointsPerSection = pointsPerSection;
    shape.sweep.sectionPoints = outline.data();
    shape.sweep.vertexPositions = result.positions.data();
    shape.sweep.vertexTransforms = result.transforms.data();
    shape.sweep.curvePoints = curve.data();
    shape.sweepThrough(shape.restPosition);
    return result;
}

// Ellipses, thin at the ends and full at the belly, their short axis along
// the muscle's thickness direction (world); the section frames come from a
// sweep of the centre line.
std::vector<Vector3> outlines(const MuscleDesign& design, const MuscleShape& shape)
{
    const unsigned n = MuscleLayout::sectionCount;
    // One point per section, at zero offset, is enough to obtain the section frames before any
    // outline exists.
    const RestSweep centreLine = sweepAtRest(shape, 1, std::vector<Vector3>(n, Vector3::ZERO));
    std::vector<Vector3> points;
    for (unsigned i = 0; i < n; ++i)
    {
        const Matrix3 frame = centreLine.transforms[i].linear();
        const float along = static_cast<float>(i) / (n - 1);
        // The factor is 0.3 at both ends and 1 halfway, so a belly radius of 10 shrinks to 3 at
        // the attachments.
        const float profile = 0.3f + 0.7f * std::sin(Ogre::Math::PI * along);
        const Vector3 across = frame.GetColumn(1);
        const Vector3 sideways = frame.GetColumn(2);
        const Vector3& thickness = design.thicknessDirection;
        // The angle of the thickness direction within the section plane. Its part along the
        // frame's first column drops out, and the outline points likewise have x = 0.
        const float turn = std::atan2(thickness.dotProduct(sideways), thickness.dotProduct(across));
        for (unsigned j = 0; j < MuscleLayout::pointsPerSection; ++j)
        {
            const float angle = Ogre::Math::TWO_PI * j / MuscleLayout::pointsPerSection;
            // Before the turn, a lies on the short axis and b on the wide one, so point 0 of each
            // section sits on the thickness direction.
            const float a = design.thicknessRadius * profile * std::cos(angle);
            const float b = design.widthRadius * profile * std::sin(angle);
            points.emplace_back(0.0f, a * std::cos(turn) - b * std::sin(turn),
                                a * std::sin(turn) + b * std::cos(turn));
        }
    }
    return points;
}

// Shortest text that reads back as the same float.
std::string number(float value)
{
    // to_chars adds no terminating zero, so the string is built from the end pointer it returns.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string vector(const Vector3& v)
{
    return number(v.x) + " " + number(v.y) + " " + number(v.z);
}

// Undoes fromBone: a point in the model's space becomes an offset that stays fixed while the bone
// moves.
Vector3 inBone(const BonePose& bone, const Vector3& point)
{
    return bone.orientation.Inverse() * (point - bone.position);
}

Vector3 fromBone(const BonePose& bone, const Vector3& offset)
{
    return bone.position + bone.orientation * offset;
}
} // namespace

// Works in two passes, because muscles that start on the same bone share one locator: its angles
// can be chosen only once the lines of all of them are known.
MuscleLayout::MuscleLayout(const CharacterModel& model, const std::vector<MuscleDesign>& designs)
{
    // Every muscle's line and the ends of its belly in its origin bone's
    // space, through the motion.
    std::map<int, std::vector<Vector3>> linesByBone;
    const std::vector<std::vector<BonePose>>& poses = model.motion.poses;
    // With fewer poses than posesConsidered the division gives 0, and the loop below would never
    // advance; the lower limit of 1 prevents that.
    const std::size_t stride = std::max<std::size_t>(1, poses.size() / posesConsidered);
    for (const MuscleDesign& design : designs)
    {
        const BonePose& originBind = model.bones[design.originBone].bind;
        const Vector3 originOffset = inBone(originBind, design.origin);
        const Vector3 insertionOffset =
            inBone(model.bones[design.insertionBone].bind, design.insertion);
        const Vector3 bulge = originBind.orientation.Inverse() * design.bulge;
        std::vector<Vector3>& lines = linesByBone[design.originBone];
        for (std::size_t k = 0; k < poses.size(); k += stride)
        {
            const BonePose& origin = poses[k][design.originBone];
            const Vector3 line = origin.orientation.Inverse() *
                                 (fromBone(poses[k][design.insertionBone], insertionOffset) -
                                  fromBone(origin, originOffset));
            // Besides the straight line, these are the directions from the origin to the bowed
            // control point and from there to the insertion. Zero vectors have no direction and
            // are skipped.
            for (const Vector3& way : {line, line * 0.5f + bulge, line * 0.5f - bulge})
                if (way.squaredLength() > 0)
                    lines.push_back(way.normalisedCopy());
        }
    }
    std::map<int, Vector3> anglesByBone;
    const std::vector<Vector3> candidates = candidateDirections(2000);
    for (const auto& [bone, lines] : linesByBone)
    {
        Vector3 best = Vector3::UNIT_Y;
        // Above any cosine of unit vectors, so the first candidate is accepted.
        float bestCosine = 2.0f;
        for (const Vector3& candidate : candidates)
        {
            const float cosine = nearestLineCosine(candidate, lines);
            if (cosine < bestCosine)
            {
                bestCosine = cosine;
                best = candidate;
            }
        }
        anglesByBone[bone] = anglesTurningYOnto(best);
        // Measured again from the stored angles, since rounding them to a tenth of a degree moves
        // the direction slightly away from the chosen candidate.
        const Vector3 up = MuscleFrame::orientationFromAngles(anglesByBone[bone]).yAxis();
        const float cosine = std::min(1.0f, nearestLineCosine(up, lines));
        smallestAngle = std::min(smallestAngle, Degree(Radian(std::acos(cosine))).valueDegrees());
    }

    for (const MuscleDesign& design : designs)
    {
        const BonePose& originBind = model.bones[design.originBone].bind;
        const BonePose& insertionBind = model.bones[design.insertionBone].bind;
        LaidMuscle muscle;
        MuscleDescription& record = muscle.record;
        record.stepRate = stepRate;
        record.name = design.name;
        record.originBone = model.bones[design.originBone].name;
        record.insertionBone = model.bones[design.insertionBone].name;
        record.orientationAngles = anglesByBone.at(design.originBone);
        record.originOffset = inBone(originBind, design.origin);
        record.insertionOffset = inBone(insertionBind, design.insertion);
        record.bulgeFactor = design.bulgeFactor;
        record.stretchDivisor = design.stretchDivisor;
        record.sectionCount = sectionCount;
        record.pointsPerSection = pointsPerSection;
        record.stiffness = design.stiffness;
        record.damping = design.damping;
        record.mass = design.mass;
        record.stepFactor = stepFactor;

        // The locator's y axis is relative to the origin bone; the bone's bind orientation brings
        // it into the stage.
        const Vector3 up = originBind.orientation *
                           MuscleFrame::orientationFromAngles(record.orientationAngles).yAxis();
        // The lower limit keeps the rest length above zero even when both attachments coincide.
        record.restLength = std::max(design.origin.distance(design.insertion), 1e-3f);
        Matrix3 frame = Matrix3::IDENTITY;
        MuscleFrame::build(design.insertion - design.origin, up, frame);
        // The frame is a rotation, so its transpose is its inverse: this expresses the stage-space
        // bulge in the muscle's own frame.
        record.restOffset = frame.Transpose() * design.bulge;

        // The viewer's first frame: the control point on its rest position.
        MuscleShape shape;
        // The rest values go in before follow, and the outline comes before the final sweep,
        // because that sweep needs the finished section points.
        shape.restOffset = record.restOffset;
        shape.restLength = record.restLength;
        shape.stretchDivisor = record.stretchDivisor;
        shape.bulgeFactor = record.bulgeFactor;
        shape.follow(design.origin, design.insertion, up, 1.0f);
        record.sectionPoints = outlines(design, shape);
        muscle.bindVertices = sweepAtRest(shape, pointsPerSection, record.sectionPoints).positions;
        laid.push_back(std::move(muscle));
    }
}

// Keeps the given records as they are and computes only their bind vertices. A bone name that the
// skeleton lacks ends the construction with an exception naming the muscle, the role and the bone.
MuscleLayout::MuscleLayout(const CharacterModel& model,
                           const std::vector<MuscleDescription>& records)
{
    std::map<std::string, Quaternion> locatorByBone; // the first muscle on a bone sets it
    for (const MuscleDescription& record : records)
    {
        const int origin = model.findBone(record.originBone);
        const int insertion = model.findBone(record.insertionBone);
        // The origin is checked first, so by the time a missing insertion is reported the origin
        // is known to be valid. That is why comparing with origin picks the right name even though
        // every missing bone has a negative index.
        for (const auto& [bone, role] :
             {std::pair(origin, "origin"), std::pair(insertion, "insertion")})
            if (bone < 0)
                throw std::invalid_argument(
                    "muscle '" + record.name + "': " + role + " bone '" +
                    (bone == origin ? record.originBone : record.insertionBone) +
                    "' is not in the character's skeleton");
        const BonePose& originBind = model.bones[origin].bind;
        const BonePose& insertionBind = model.bones[insertion].bind;
        // emplace leaves an existing entry alone and returns it, so a later muscle on the same
        // bone uses the first one's locator, even if its own record holds other angles.
        const Quaternion locator =
            locatorByBone
                .emplace(record.originBone,
                         MuscleFrame::orientationFromAngles(record.orientationAngles))
                .first->second;
        LaidMuscle muscle{record, {}};
        muscle.bindVertices = MuscleBindPose::surfacePoints(
            record, Ogre::Affine3(originBind.position, originBind.orientation),
            Ogre::Affine3(insertionBind.position, insertionBind.orientation),
            originBind.orientation * locator);
        laid.push_back(std::move(muscle));
    }
}

// All meshes get the same bounds, so reach must cover the movement of every muscle.
std::vector<Ogre::MeshPtr> MuscleLayout::createMeshes(const Ogre::AxisAlignedBox& reach) const
{
    std::vector<Ogre::MeshPtr> meshes;
    for (const LaidMuscle& muscle : laid)
        meshes.push_back(createMesh(muscle.record, muscle.bindVertices, reach));
    return meshes;
}

Ogre::MeshPtr MuscleLayout::createMesh(const MuscleDescription& record,
                                       const std::vector<Vector3>& bindVertices,
                                       const Ogre::AxisAlignedBox& reach)
{
    std::vector<TubeSurface::Ring> rings;
    // Ring i takes the points from i * pointsPerSection up to the next ring's start: with 8 points
    // per section, ring 2 holds points 16 to 23.
    for (unsigned i = 0; i < record.sectionCount; ++i)
        rings.emplace_back(bindVertices.begin() + i * record.pointsPerSection,
                           bindVertices.begin() + (i + 1) * record.pointsPerSection);
    TubeSurface surface;
    try
    {
        surface.addTube(std::move(rings));
    }
    catch (const std::invalid_argument&)
    {
        // The tube's own exception does not know the muscle, so it is replaced by one that names
        // it.
        throw std::invalid_argument("muscle '" + record.name +
                                    "' needs at least 2 sections of 3 points for its mesh");
    }
    MeshBuilder builder(true);
    surface.build(builder, MaterialLibrary::muscle);
    // No skeleton is attached and the vertices show only the bind pose, so the bounds are passed
    // in.
    return builder.build(record.name + ".mesh", "", &reach);
}

void MuscleLayout::writeDataFile(const std::string& folder) const
{
    std::vector<MuscleDescription> records;
    for (const LaidMuscle& muscle : laid)
        records.push_back(muscle.record);
    writeDataFile(records, folder);
}

void MuscleLayout::writeDataFile(const std::vector<MuscleDescription>& records,
                                 const std::string& folder)
{
    const std::string path = folder + "/vorlanMuscleData.txt";
    std::ofstream file(path);
    // The header gives the number of records and one step rate for the whole file.
    file << records.size() << " " << stepRate << "\n";
    for (const MuscleDescription& r : records)
    {
        file << "\n" << r.name << " " << r.originBone << " " << r.insertionBone << "\n";
        file << vector(r.orientationAngles) << "\n";
        file << vector(r.originOffset) << "\n";
        file << vector(r.insertionOffset) << "\n";
        file << vector(r.restOffset) << "\n";
        // The section and point counts precede the outline, whose length depends on them.
        file << number(r.bulgeFactor) << " " << number(r.stretchDivisor) << " " << r.sectionCount
             << " " << r.pointsPerSection << " " << number(r.restLength) << "\n";
        for (unsigned i = 0; i < r.sectionCount; ++i)
        {
            // One text line per section, with two spaces between points and one between
            // coordinates.
            for (unsigned j = 0; j < r.pointsPerSection; ++j)
                file << (j ? "  " : "") << vector(r.sectionPoints[i * r.pointsPerSection + j]);
            file << "\n";
        }
        file << number(r.stiffness) << " " << number(r.damping) << " " << number(r.mass) << " "
             << r.stepFactor << "\n";
    }
    // A stream that failed to open stays failed and ignores the writes, so this one test at the
    // end also catches a missing folder.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}
