#include "tools/character/MuscleMedia.h"

#include "tools/character/MaterialLibrary.h"
#include "tools/character/TubeSurface.h"
#include "muscle/MuscleFrame.h"
#include "muscle/MuscleShape.h"

#include <OgreMatrix3.h>
#include <OgreMatrix4.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace
{
using Ogre::Degree;
using Ogre::Matrix3;
using Ogre::Radian;
using Ogre::Vector3;

// Angle in degrees between the lines along a and b (0 to 90).
float lineAngle(const Vector3& a, const Vector3& b)
{
    const float c = std::fabs(a.normalisedCopy().dotProduct(b.normalisedCopy()));
    return Degree(Radian(std::acos(std::min(1.0f, c)))).valueDegrees();
}

// Evenly spread directions on the sphere (a Fibonacci lattice).
std::vector<Vector3> candidateDirections(int count)
{
    std::vector<Vector3> directions;
    const float golden = Ogre::Math::PI * (3.0f - std::sqrt(5.0f));
    for (int k = 0; k < count; ++k)
    {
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
    const float z = -std::asin(std::clamp(up.x, -1.0f, 1.0f));
    const float x = std::atan2(up.z, up.y);
    const auto tenth = [](float radians)
    { return std::round(Degree(Radian(radians)).valueDegrees() * 10.0f) / 10.0f; };
    return Vector3(tenth(x), 0.0f, tenth(z));
}

struct RestSweep
{
    std::vector<Vector3> positions;
    std::vector<Ogre::Matrix4> transforms; // section frame and position
};

// Sweeps `outline`, pointsPerSection points a section, through the rest
// position of `shape`.
RestSweep sweepAtRest(MuscleShape shape, unsigned pointsPerSection,
                      const std::vector<Vector3>& outline)
{
    const unsigned n = MuscleMedia::sectionCount;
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

// The frame of every section of `shape` at rest: with one point per section,
// on the curve, the vertex transforms are the section frames.
std::vector<Matrix3> sectionFrames(const MuscleShape& shape)
{
    const RestSweep centreLine =
        sweepAtRest(shape, 1, std::vector<Vector3>(MuscleMedia::sectionCount, Vector3::ZERO));
    std::vector<Matrix3> frames;
    for (const Ogre::Matrix4& transform : centreLine.transforms)
        frames.push_back(transform.linear());
    return frames;
}

// Outline of one muscle: ellipses, thin at the ends and full at the belly,
// their short axis along the muscle's thickness direction.
std::vector<Vector3> outlines(const MuscleDesign& design, const std::vector<Matrix3>& frames)
{
    const Vector3 thickness = CharacterRig::worldDirection(design.thicknessDirection);
    std::vector<Vector3> points;
    const unsigned n = MuscleMedia::sectionCount;
    for (unsigned i = 0; i < n; ++i)
    {
        const float along = static_cast<float>(i) / (n - 1);
        const float profile = 0.3f + 0.7f * std::sin(Ogre::Math::PI * along);
        const Vector3 across = frames[i].GetColumn(1);
        const Vector3 sideways = frames[i].GetColumn(2);
        const float turn = std::atan2(thickness.dotProduct(sideways), thickness.dotProduct(across));
        for (unsigned j = 0; j < MuscleMedia::pointsPerSection; ++j)
        {
            const float angle = Ogre::Math::TWO_PI * j / MuscleMedia::pointsPerSection;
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
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string vector(const Vector3& v)
{
    return number(v.x) + " " + number(v.y) + " " + number(v.z);
}
} // namespace

MuscleMedia::MuscleMedia(SkeletonSampler& character)
    : MuscleMedia(character, MuscleCatalogue::all())
{
}

MuscleMedia::MuscleMedia(SkeletonSampler& character, const std::vector<MuscleDesign>& designs)
{
    chooseUpReferences(character, designs);
    for (const MuscleDesign& design : designs)
        records.push_back(describe(design));
}

void MuscleMedia::chooseUpReferences(SkeletonSampler& character,
                                     const std::vector<MuscleDesign>& designs)
{
    // Every muscle's line, and the ends of its curve at rest, in the space of
    // its origin bone, through the whole fight.
    std::map<int, std::vector<Vector3>> linesByBone;
    for (float time : CharacterSkeleton::keyTimes())
    {
        character.poseAt(time);
        for (const MuscleDesign& design : designs)
        {
            const Ogre::Quaternion toBone = character.orientation(design.originBone).Inverse();
            const Vector3 origin = character.position(
                design.originBone, design.origin - CharacterRig::bone(design.originBone).joint);
            const Vector3 insertion = character.position(
                design.insertionBone,
                design.insertion - CharacterRig::bone(design.insertionBone).joint);
            const Vector3 line = toBone * (insertion - origin);
            // The bulge turns with the muscle; near enough, with its bone.
            std::vector<Vector3>& lines = linesByBone[design.originBone];
            lines.push_back(line);
            lines.push_back(line * 0.5f + design.bulge);
            lines.push_back(line * 0.5f - design.bulge);
        }
    }

    const std::vector<Vector3> candidates = candidateDirections(2000);
    for (const auto& [bone, lines] : linesByBone)
    {
        float best = -1.0f;
        Vector3 bestUp = Vector3::UNIT_Y;
        for (const Vector3& candidate : candidates)
        {
            float worst = 90.0f;
            for (const Vector3& line : lines)
                worst = std::min(worst, lineAngle(line, candidate));
            if (worst > best)
            {
                best = worst;
                bestUp = candidate;
            }
        }
        orientationAnglesByBone[bone] = anglesTurningYOnto(bestUp);
        upByBone[bone] = MuscleFrame::orientationFromAngles(orientationAnglesByBone[bone]).yAxis();
        float worst = 90.0f;
        for (const Vector3& line : lines)
            worst = std::min(worst, lineAngle(line, upByBone[bone]));
        smallestAngle = std::min(smallestAngle, worst);
    }
    if (smallestAngle < smallestAllowedUpAngle)
        throw std::runtime_error("a muscle comes within " + number(smallestAngle) +
                                 " degrees of its up reference during the fight");
}

MuscleRecord MuscleMedia::describe(const MuscleDesign& design) const
{
    MuscleRecord record;
    record.design = design;
    record.orientationAngles = orientationAnglesByBone.at(design.originBone);
    record.originOffset = design.origin - CharacterRig::bone(design.originBone).joint;
    record.insertionOffset = design.insertion - CharacterRig::bone(design.insertionBone).joint;

    // In the bind pose every bone is turned like the stage.
    const Vector3 origin = CharacterRig::worldPosition(design.origin);
    const Vector3 insertion = CharacterRig::worldPosition(design.insertion);
    const Vector3 up = CharacterRig::worldDirection(upByBone.at(design.originBone));
    record.restLength = (insertion - origin).length();
    Matrix3 frame = Matrix3::IDENTITY;
    MuscleFrame::build(insertion - origin, up, frame);
    record.restOffset = frame.Transpose() * CharacterRig::worldDirection(design.bulge);

    // The viewer's first frame: the control point on its rest position.
    MuscleShape shape;
    shape.restOffset = record.restOffset;
    shape.restLength = record.restLength;
    shape.stretchDivisor = design.stretchDivisor;
    shape.bulgeFactor = design.bulgeFactor;
    shape.follow(origin, insertion, up, 1.0f);
    record.sectionPoints = outlines(design, sectionFrames(shape));

    record.bindVertices = sweepAtRest(shape, pointsPerSection, record.sectionPoints).positions;
    return record;
}

std::vector<Ogre::MeshPtr> MuscleMedia::createMeshes(const Ogre::AxisAlignedBox& reach) const
{
    std::vector<Ogre::MeshPtr> meshes;
    for (const MuscleRecord& record : records)
    {
        std::vector<TubeSurface::Ring> rings;
        for (unsigned i = 0; i < sectionCount; ++i)
            rings.emplace_back(record.bindVertices.begin() + i * pointsPerSection,
                               record.bindVertices.begin() + (i + 1) * pointsPerSection);
        TubeSurface surface;
        surface.addTube(std::move(rings));
        MeshBuilder builder(true);
        surface.build(builder, MaterialLibrary::muscle);
        meshes.push_back(builder.build(record.design.name + ".mesh", "", &reach));
    }
    return meshes;
}

void MuscleMedia::writeDataFile(const std::string& folder) const
{
    writeDataFile(records, folder);
}

void MuscleMedia::writeDataFile(const std::vector<MuscleRecord>& records, const std::string& folder)
{
    const std::string path = folder + "/" + dataFileName;
    std::ofstream file(path);
    file << records.size() << " " << stepRate << "\n";
    for (const MuscleRecord& r : records)
    {
        file << "\n"
             << r.design.name << " " << CharacterRig::bone(r.design.originBone).name << " "
             << CharacterRig::bone(r.design.insertionBone).name << "\n";
        file << vector(r.orientationAngles) << "\n";
        file << vector(r.originOffset) << "\n";
        file << vector(r.insertionOffset) << "\n";
        file << vector(r.restOffset) << "\n";
        file << number(r.design.bulgeFactor) << " " << number(r.design.stretchDivisor) << " "
             << sectionCount << " " << pointsPerSection << " " << number(r.restLength) << "\n";
        for (unsigned i = 0; i < sectionCount; ++i)
        {
            for (unsigned j = 0; j < pointsPerSection; ++j)
                file << (j ? "  " : "") << vector(r.sectionPoints[i * pointsPerSection + j]);
            file << "\n";
        }
        file << number(r.design.stiffness) << " " << number(r.design.damping) << " "
             << number(r.design.mass) << " " << stepFactor << "\n";
    }
    if (!file)
        throw std::runtime_error("cannot write " + path);
}
