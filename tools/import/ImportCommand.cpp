/*
 * Turns a character file into a working directory for the viewer. parseArguments fills the
 * options, and run takes them through reading, recognising the body, placing it, putting a motion
 * on it and laying out muscles, with one CharacterModel changed in place from step to step. Only
 * then are files written, into a staging folder that is renamed to the output at the very end, so
 * a failed import leaves no half-written output. Problems with the user's input are thrown as
 * ImportError, and everything worth telling goes to the report stream.
 */
#include "tools/import/ImportCommand.h"

#include "muscle/MuscleDataFile.h"
#include "tools/character/AssimpCharacterReader.h"
#include "tools/character/BoneNameTokens.h"
#include "tools/character/CharacterMedia.h"
#include "tools/character/CharacterPlacement.h"
#include "tools/character/GeneratedBody.h"
#include "tools/character/HumanoidRecognition.h"
#include "tools/character/LocatorMeshes.h"
#include "tools/character/MaterialLibrary.h"
#include "tools/character/MeshBuilder.h"
#include "tools/character/MotionRetarget.h"
#include "tools/character/MuscleLayout.h"
#include "tools/character/MusclePlacement.h"
#include "tools/character/SkinDataWriter.h"
#include "tools/character/StaffMedia.h"

#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreVertexIndexData.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string inQuotes(const std::string& text)
{
    return "'" + text + "'";
}

// Announces a step that takes more than a second while it runs, and how
// long it took once it is done; quick steps stay silent.
class Progress
{
public:
    explicit Progress(std::ostream& out) : out(out) {}

    // Runs work on the calling thread while a second thread waits to make the announcement. That
    // thread writes to the same stream, so work must not write to it itself. work has to return a
    // value, which is passed on; an exception from it is passed on too, after the watcher has
    // ended.
    template <typename Work> auto step(const std::string& what, Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        bool done = false, announced = false;
        std::mutex mutex;
        std::condition_variable finished;
        std::thread watcher(
            [&]()
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The wait ends early once done is set, and the predicate also covers work that
                // finishes before the watcher starts waiting. It yields false only if a full
                // second passes with done still unset.
                if (!finished.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
                {
                    out << "  ... " << what << std::endl;
                    announced = true;
                }
            });
        // The watcher must be joined on both ways out, since destroying a running std::thread ends
        // the program. After the join, announced can be read without the lock.
        auto finish = [&]()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            finished.notify_one();
            watcher.join();
            if (announced)
            {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                // std::defaultfloat undoes std::fixed, but the precision of 1 stays on the stream,
                // which is why later reports set their own precision before they print a fraction.
                out << "  ... " << what << ": done in " << std::fixed << std::setprecision(1)
                    << took.count() << " s" << std::defaultfloat << std::endl;
            }
        };
        try
        {
            auto result = work();
            finish();
            return result;
        }
        catch (...)
        {
            finish();
            throw;
        }
    }

private:
    std::ostream& out;
};

// A bone map file: lines "name bone", where name is a body part (as the demo
// names its bones: pelvis, leftUpperArm, ...) or a joint of the --motion
// clip, and bone is a bone of the character; '#' starts a comment.
struct BoneMap
{
    std::map<std::string, std::string> parts;  // part -> character bone
    std::map<std::string, std::string> joints; // motion joint -> character bone
};

// Decides which of the two maps a bone map line goes into. Part names win: a motion joint that is
// called the same as a body part cannot be addressed as a joint.
bool isPart(const std::string& name)
{
    for (int part = 0; part < BoneCount; ++part)
        if (name == CharacterRig::bone(part).name)
            return true;
    return false;
}

// Reads the file word by word, so a bone whose name contains a space cannot be given. Bones are
// checked against the character here, which lets matchMotion look them up again without a check.
// If a name comes twice, the later line replaces the earlier one.
BoneMap readBoneMap(const std::string& path, const CharacterModel& character)
{
    std::ifstream file(path);
    if (!file)
        throw ImportError("bone map " + inQuotes(path) + " cannot be opened");
    BoneMap map;
    std::string line;
    // The number goes up for blank and comment lines as well, so that messages give the line an
    // editor shows.
    for (int number = 1; std::getline(file, line); ++number)
    {
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        std::string name, bone, extra;
        if (!(words >> name))
            continue;
        const std::string where = path + ", line " + std::to_string(number) + ": ";
        // Reading a third word must fail: "pelvis Hips" passes, while "pelvis" alone and "pelvis
        // Hips 2" are both refused.
        if (!(words >> bone) || (words >> extra))
            throw ImportError(where + "expected two words, a part or motion joint and a bone of "
                                      "the character");
        if (character.findBone(bone) < 0)
            throw ImportError(where + "the character has no bone " + inQuotes(bone));
        (isPart(name) ? map.parts : map.joints)[name] = bone;
    }
    return map;
}

// Used for the character and for the --motion clip alike; an empty animation name leaves the
// choice to the reader. The bone limit is checked at once, before any work is put into a skeleton
// the engine could not hold.
CharacterModel readCharacter(const std::string& path, const std::string& animation,
                             CharacterReadReport& readReport)
{
    if (!fs::is_regular_file(path))
        throw ImportError(inQuotes(path) + " is not a file");
    CharacterModel model = AssimpCharacterReader::read(path, animation, readReport);
    if (model.bones.size() > OGRE_MAX_NUM_BONES)
        throw ImportError(path + ": " + std::to_string(model.bones.size()) +
                          " bones; the engine allows at most " +
                          std::to_string(OGRE_MAX_NUM_BONES));
    return model;
}

void describeCharacter(const std::string& path, const CharacterModel& model,
                       const CharacterReadReport& readReport, std::ostream& report)
{
    report << "read " << inQuotes(path) << ": " << model.bones.size() << " bones";
    if (readReport.motionOnly)
        report << " (a motion capture: skeleton and motion only)";
    report << "\n";
    if (readReport.chosenAnimation.empty())
        report << "  no animation: the character stands still in its bind pose\n";
    else
        report << "  animation " << inQuotes(readReport.chosenAnimation) << " of "
               << readReport.animations.size() << ", " << std::setprecision(3)
               << model.motion.length << " s, plays as \"staffFight\" (looping)\n";
    for (const ModelSkin& skin : model.skins)
    {
        // Gathers the total and the largest number of weights on one vertex: vertices with 4, 2
        // and 3 weights are reported as 3 per vertex, at most 4. A skin without vertices reports 0
        // and avoids the division.
        std::size_t weights = 0, most = 0;
        for (const auto& influences : skin.influences)
        {
            weights += influences.size();
            most = std::max(most, influences.size());
        }
        // Three entries in triangles make one triangle.
        report << "  skin " << inQuotes(skin.name) << ": " << skin.positions.size() << " vertices, "
               << skin.triangles.size() / 3 << " triangles, " << std::setprecision(3)
               << (skin.positions.empty() ? 0.0 : double(weights) / skin.positions.size())
               << " bone weights per vertex (at most " << most << ")\n";
    }
    if (readReport.rigidMeshes > 0)
        report << "  " << readReport.rigidMeshes
               << " meshes without bone weights follow their node's bone rigidly\n";
    if (readReport.cutVertices > 0)
        report << "  " << readReport.cutVertices << " vertices had more than "
               << AssimpCharacterReader::maxBonesPerVertex
               << " bone weights: cut to the largest and renormalised\n";
}

void describeBody(const CharacterModel& model, const HumanoidSkeleton& body, std::ostream& report)
{
    if (!body.recognised)
    {
        report << "not humanoid: " << body.reason << "\n";
        return;
    }
    report << "humanoid (left and right from " << body.sidesFrom << "); bone map:\n";
    // A negative index marks a part that was not found; such parts are skipped here and must never
    // be used to index model.bones.
    for (int part = 0; part < BoneCount; ++part)
        if (body.bones[part] >= 0)
            report << "  " << std::left << std::setw(14) << CharacterRig::bone(part).name
                   << std::right << model.bones[body.bones[part]].name << "\n";
    if (!body.missingParts.empty())
    {
        report << "  missing:";
        for (const std::string& part : body.missingParts)
            report << " " << part;
        report << "\n";
    }
}

// Character bone -> motion bone: the bone map first, then the body parts
// both skeletons have, then equal names (sides and namespaces aside).
std::map<int, int> matchMotion(const CharacterModel& character, const HumanoidSkeleton& body,
                               const CharacterModel& motion, const HumanoidSkeleton& motionBody,
                               const BoneMap& boneMap, const std::string& motionPath)
{
    // Earlier sources win because the later steps use emplace, which leaves an existing entry
    // alone. Changing the order of the three steps would change which match is kept. One motion
    // joint may drive several character bones, but a character bone has one source at most.
    std::map<int, int> matches;
    for (const auto& [joint, bone] : boneMap.joints)
    {
        // Names that are no body part were all filed as joints, so a misspelt part name also comes
        // to light here.
        const int source = motion.findBone(joint);
        if (source < 0)
            throw ImportError("bone map: " + inQuotes(joint) +
                              " is neither a body part nor a joint of " + motionPath);
        // Plain assignment: if two joints name the same character bone, the one later in
        // alphabetical order is kept.
        matches[character.findBone(bone)] = source;
    }
    if (body.recognised && motionBody.recognised)
        for (int part = 0; part < BoneCount; ++part)
            if (body.bones[part] >= 0 && motionBody.bones[part] >= 0)
                matches.emplace(body.bones[part], motionBody.bones[part]);
    // Compares every pair of bones. The side is compared separately from the rest of the name, so
    // that a left bone never takes the motion of a right one. If several motion joints fit, the
    // first is kept.
    for (std::size_t b = 0; b < character.bones.size(); ++b)
    {
        const std::string& name = character.bones[b].name;
        for (std::size_t m = 0; m < motion.bones.size(); ++m)
            if (BoneNameTokens::withoutSide(name) ==
                    BoneNameTokens::withoutSide(motion.bones[m].name) &&
                BoneNameTokens::side(name) == BoneNameTokens::side(motion.bones[m].name))
                matches.emplace(static_cast<int>(b), static_cast<int>(m));
    }
    if (matches.empty())
        throw ImportError(motionPath + ": none of its " + std::to_string(motion.bones.size()) +
                          " joints matches a bone of the character (give a --bone-map)");
    return matches;
}

// Gathers all the parser's messages before it gives up, so that the user sees every problem of the
// file in one go. Any message at all, whatever its level, refuses the file.
std::vector<MuscleDescription> readMuscleFile(const std::string& path)
{
    std::ifstream input(path);
    if (!input)
        throw ImportError("muscle data file " + inQuotes(path) + " cannot be opened");
    std::vector<MuscleDescription> records;
    std::string problems;
    MuscleDataFile::parse(
        input, path, nullptr,
        [&](MuscleDescription&& muscle) { records.push_back(std::move(muscle)); },
        [&](Ogre::LogMessageLevel, const std::string& message) { problems += message + "\n"; });
    // Drops the newline after the last message.
    if (!problems.empty())
        throw ImportError(problems.substr(0, problems.size() - 1));
    return records;
}

// Makes target startable: configuration, the viewer's stock media and a launcher. It must run
// after writeMedia, which creates the target's media folder, and the target must not yet hold the
// three configuration files, as copy_file refuses to overwrite.
void copyRunFolder(const fs::path& runFolder, const fs::path& target)
{
    for (const char* file : {"plugins.cfg", "resources.cfg", "ogre.cfg"})
    {
        if (!fs::exists(runFolder / file))
            throw ImportError("the viewer's working directory " + inQuotes(runFolder.string()) +
                              " lacks " + file + ": build the viewer first");
        fs::copy_file(runFolder / file, target / file);
    }
    // The run folder's own generated media belong to another character and share file names such
    // as staff.mesh with the ones just written, so they are left out.
    for (const fs::directory_entry& entry : fs::directory_iterator(runFolder / "media"))
        if (entry.path().filename() != "generated")
            fs::copy(entry.path(), target / "media" / entry.path().filename(),
                     fs::copy_options::recursive);
    const fs::path launcher = target / "musclesim";
    std::ofstream script(launcher);
    // The script first changes to its own folder, so the viewer finds the configuration beside it
    // wherever it is started from. The path to the viewer is made absolute because a relative one
    // would no longer hold after that change.
    script << "#!/bin/sh\n"
              "# Starts the muscle simulation viewer on the character imported here.\n"
              "cd \"$(dirname \"$0\")\" && exec "
           << fs::absolute(runFolder / "musclesim").string() << " \"$@\"\n";
    script.close();
    // A stream creates the file without execute permission, so it is added to whatever permissions
    // the file already has.
    fs::permissions(launcher,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

// Refuses an output that would lose someone's files; returns whether one
// exists (and must be replaced at the end).
bool checkOutput(const ImportOptions& options)
{
    // An output that does not exist yet only needs an existing parent folder, since the last
    // rename creates a single level. An existing empty directory is accepted without --force, but
    // still counts as one to replace.
    const fs::path output(options.output);
    if (!fs::exists(output))
    {
        const fs::path parent = fs::absolute(output).parent_path();
        if (!fs::is_directory(parent))
            throw ImportError("the folder " + inQuotes(parent.string()) + " for " +
                              inQuotes(options.output) + " does not exist");
        return false;
    }
    if (!fs::is_directory(output))
        throw ImportError(inQuotes(options.output) + " exists and is not a directory");
    if (!fs::is_empty(output) && !options.force)
        throw ImportError(inQuotes(options.output) +
                          " is not empty; choose another directory or add --force to replace it");
    return true;
}

// A sibling of the output, so that the final rename stays on one file system.
fs::path makeStaging(const fs::path& output)
{
    const fs::path absolute = fs::absolute(output).lexically_normal();
    // A trailing slash leaves the path without a file name, and the pattern would then land inside
    // the output: "/work/out/" is cut to "/work/out", giving "/work/out.importing-" and six
    // characters.
    const std::string base = (absolute.has_filename() ? absolute : absolute.parent_path()).string();
    std::string pattern = base + ".importing-XXXXXX";
    // mkdtemp writes the chosen characters over the six X in place, so pattern holds the real
    // folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw ImportError("cannot create a folder beside " + inQuotes(output.string()));
    return pattern;
}

// Exchanges folders by renaming, so the output is never seen partly filled. The previous output is
// moved aside first and deleted last, once the new one stands in its place.
void moveIntoPlace(const fs::path& staging, const fs::path& output, bool replace)
{
    if (!replace)
    {
        fs::rename(staging, output);
        return;
    }
    std::string old = fs::absolute(output).lexically_normal().string();
    // The suffix has to extend the folder's own name; after a slash it would name something inside
    // the folder that is about to be moved.
    if (!old.empty() && old.back() == '/')
        old.pop_back();
    old += ".replaced-XXXXXX";
    if (!mkdtemp(old.data()))
        throw ImportError("cannot replace " + inQuotes(output.string()));
    // mkdtemp served only to find an unused name; the empty folder makes way for the old output,
    // which takes over that name.
    fs::remove(old);
    fs::rename(output, old);
    fs::rename(staging, output);
    fs::remove_all(old);
}

// The outcome of layOutMuscles, handed on to writeMedia, which saves the meshes and the muscle
// data file from it.
struct Muscles
{
    // Null if there are no muscles, either because none were wanted or because none could be
    // placed.
    std::unique_ptr<MuscleLayout> layout;
    // Path of the user's own muscle data file, and empty for automatic or no muscles. If it is
    // set, layout is set as well.
    std::string userFile;
};

// Saves media into the output folder and forgets them in the engine when it
// goes, so that the engine can build another character.
class MediaOutput
{
public:
    explicit MediaOutput(std::string folder) : folder(std::move(folder)) {}
    // Removes by name from the default group, so whatever is passed to save must have been created
    // there.
    ~MediaOutput()
    {
        for (const std::string& name : meshes)
            Ogre::MeshManager::getSingleton().remove(name, Ogre::RGN_DEFAULT);
        for (const std::string& name : skeletons)
            Ogre::SkeletonManager::getSingleton().remove(name, Ogre::RGN_DEFAULT);
    }
    // A copy would remove the same names a second time.
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    void save(const Ogre::MeshPtr& mesh)
    {
        // The name is noted before the file is written, so that the engine forgets the mesh even
        // if saving throws.
        meshes.push_back(mesh->getName());
        MeshBuilder::save(mesh, folder);
    }
    void save(const Ogre::SkeletonPtr& skeleton)
    {
        skeletons.push_back(skeleton->getName());
        CharacterMedia::save(skeleton, folder);
    }

    const std::string folder;

private:
    std::vector<std::string> meshes;
    std::vector<std::string> skeletons;
};

// Writes everything that depends on the character into folder: skeletons, meshes and materials
// under media/generated, the muscle and skin data files at the top. The model has to be final by
// now, with its scale, motion and any generated skin in place.
void writeMedia(const CharacterModel& model, const HumanoidSkeleton& body, const Muscles& muscles,
                const fs::path& folder, Progress& progress, std::ostream& report)
{
    const fs::path mediaFolder = folder / "media" / "generated";
    fs::create_directories(mediaFolder);
    // Lives until the end of this function, so the engine keeps all the meshes and skeletons while
    // the later steps run and drops them on return or on an exception.
    MediaOutput media(mediaFolder.string());
    // -1 stands for no right hand, both for a skeleton that was not recognised and for one that
    // lacks the part.
    const int hand = body.recognised ? body.bones[RightHand] : -1;
    const CharacterMedia character(model, hand);

    media.save(character.createSkeleton());
    media.save(character.createProxy());
    media.save(character.createStaffSkeleton());
    media.save(StaffMedia::createMesh(character.reach()));
    for (const Ogre::MeshPtr& locator : LocatorMeshes::create())
        media.save(locator);
    if (hand >= 0)
        report << "staff: held in the right hand (" << model.bones[hand].name << ")\n";
    else
        report << "staff: no right hand found, so it rests beside the character\n";

    // Stays empty without a layout, and the skins are then bound with no muscles to follow.
    std::vector<SkinBinder::Muscle> binderMuscles;
    if (muscles.layout)
    {
        for (const Ogre::MeshPtr& mesh : muscles.layout->createMeshes(character.deformableReach()))
            media.save(mesh);
        for (const LaidMuscle& muscle : muscles.layout->muscles())
            binderMuscles.push_back({muscle.record.name, muscle.record.sectionCount,
                                     muscle.record.pointsPerSection, muscle.bindVertices});
    }
    // The user's file has to be asked about first, because a layout exists in that case too; the
    // file is passed on unchanged. With no muscles at all, a file with a count of 0 and the step
    // rate is still written.
    if (!muscles.userFile.empty())
        fs::copy_file(muscles.userFile, folder / MuscleDataFile::defaultFileName);
    else if (muscles.layout)
        muscles.layout->writeDataFile(folder.string());
    else
        std::ofstream(folder / MuscleDataFile::defaultFileName)
            << "0 " << MuscleLayout::stepRate << "\n";

    // Collected as text and printed after the step, because the watcher in Progress may write to
    // the report while the skins are being bound.
    std::string skinLines;
    std::vector<SkinDescription> records = progress.step(
        "binding the skins to bones and muscles",
        [&]()
        {
            const SkinBinder binder(character.binderBones(), binderMuscles, SkinBinder::Settings());
            std::vector<SkinDescription> bound;
            for (SkinMesh& skin : character.createSkins())
            {
                media.save(skin.mesh);
                SkinBinder::Statistics statistics;
                // A skin that brings no bone weights leaves them to the binder; otherwise its own
                // are moved in, and skin.boneWeights must not be used after that.
                bound.push_back(skin.boneWeights.empty()
                                    ? binder.bind(skin.name, skin.logicalVertices, statistics)
                                    : binder.bind(skin.name, skin.logicalVertices,
                                                  std::move(skin.boneWeights), statistics));
                std::ostringstream line;
                // The mesh can have more vertices than were bound, because it repeats places that
                // the binder treats as one logical vertex.
                line << "skin " << inQuotes(skin.name) << ": " << statistics.vertices << " of "
                     << skin.mesh->sharedVertexData->vertexCount
                     << " vertices bound (the others repeat their places) to "
                     << bound.back().boneCount << " bones; " << statistics.verticesOverMuscles
                     << " lie over muscles, with " << statistics.influences
                     << " muscle influences\n";
                skinLines += line.str();
            }
            return bound;
        });
    report << skinLines;
    std::ofstream skinFile(folder / "vorlanSkinData.txt");
    SkinDataWriter::write(skinFile, records);
    // Closing first matters: buffered text may reach the disk only now, and a full disk would go
    // unnoticed if the stream were checked before.
    skinFile.close();
    if (!skinFile)
        throw ImportError("cannot write the skin data file in " + inQuotes(folder.string()));
    MaterialLibrary::writeScript(media.folder);
}
// Replaces the character's motion with the --motion clip's.
void playMotion(const ImportOptions& options, const HumanoidSkeleton& body, const BoneMap& boneMap,
                int root, Progress& progress, CharacterModel& model, std::ostream& report)
{
    CharacterReadReport motionReport;
    CharacterModel motion =
        progress.step("reading " + options.motion,
                      [&]() { return readCharacter(options.motion, "", motionReport); });
    HumanoidSkeleton motionBody = HumanoidRecognition::recognise(motion);
    CharacterPlacement::stand(motion, motionBody);
    const std::map<int, int> matches =
        matchMotion(model, body, motion, motionBody, boneMap, options.motion);
    MotionRetarget::apply(motion, matches, model);
    // The character's earlier anchoring applied to the motion that has just been replaced, so the
    // new one needs its own.
    CharacterPlacement::anchorMotion(model, root);
    report << "motion " << inQuotes(options.motion) << ": " << std::setprecision(3)
           << model.motion.length << " s on " << matches.size() << " of " << model.bones.size()
           << " bones, plays as \"staffFight\" (looping)\n";
    if (!boneMap.joints.empty())
        report << "  " << boneMap.joints.size()
               << (boneMap.joints.size() == 1 ? " joint" : " joints")
               << " matched by the bone map\n";
}

// Handles the three forms of --muscles: "auto", "none", or else a path. It has to follow
// playMotion, since the layout is worked out over the motion that will be played.
Muscles layOutMuscles(const ImportOptions& options, const HumanoidSkeleton& body,
                      Progress& progress, const CharacterModel& model, std::ostream& report)
{
    Muscles muscles;
    if (options.muscles == "auto")
    {
        MusclePlacementResult placed = MusclePlacement::place(model, body);
        std::vector<std::string> thinned;
        // With nothing placed there is no layout to build; the pointer stays null and the report
        // says 0 placed.
        if (!placed.placed.empty())
            muscles.layout = progress.step(
                "laying out the muscles over the motion",
                [&]()
                {
                    auto layout = std::make_unique<MuscleLayout>(model, placed.placed);
                    // Fitting needs a finished layout to compare with the skin. If it draws
                    // muscles in, that first layout no longer agrees with the records and is built
                    // anew from them.
                    thinned = MusclePlacement::fitUnderSkin(model, *layout, placed.placed);
                    if (!thinned.empty())
                        layout = std::make_unique<MuscleLayout>(model, placed.placed);
                    return layout;
                });
        report << "muscles: " << placed.placed.size() << " placed";
        if (!body.recognised)
            report << " (the skeleton is not humanoid)";
        report << "\n";
        for (const std::string& missing : placed.unplaced)
            report << "  not placed: " << missing << "\n";
        if (!thinned.empty())
        {
            report << "  drawn in to stay under the skin:";
            for (const std::string& name : thinned)
                report << " " << name;
            report << "\n";
        }
        // The layout is tested first because it is null when nothing could be placed.
        if (muscles.layout && muscles.layout->smallestUpAngle() < MuscleLayout::smallestSafeUpAngle)
            report << "  warning: a muscle comes within " << std::setprecision(2)
                   << muscles.layout->smallestUpAngle()
                   << " degrees of its up reference during the motion and may twist\n";
    }
    else if (options.muscles != "none")
    {
        // The layout rejects unsuitable records with std::invalid_argument; that is turned into an
        // ImportError which names the user's file.
        try
        {
            muscles.layout = std::make_unique<MuscleLayout>(model, readMuscleFile(options.muscles));
        }
        catch (const std::invalid_argument& error)
        {
            throw ImportError(options.muscles + ": " + error.what());
        }
        muscles.userFile = options.muscles;
        report << "muscles: " << muscles.layout->muscles().size() << " from "
               << inQuotes(options.muscles) << "\n";
    }
    else
        report << "muscles: none\n";

    return muscles;
}

} // namespace

// Lists the options that parseArguments accepts, so the two have to be changed together. The part
// names given here are the ones isPart compares with.
std::string ImportCommand::usage()
{
    return "usage: musclesim-import CHARACTER [--motion MOTION.bvh] [--animation NAME]\n"
           "                        [--muscles auto|none|FILE] [--bone-map FILE] [--force]\n"
           "                        --output DIR\n"
           "\n"
           "Turns a rigged character (glTF, FBX, Collada, DirectX and the other formats the\n"
           "Open Asset Import Library reads) or a BVH motion capture into a working\n"
           "directory for the viewer, with muscles laid out on it. Start the viewer there\n"
           "with DIR/musclesim.\n"
           "\n"
           "  --motion FILE     play this BVH clip on the character, bones matched by body\n"
           "                    part and by name (and by --bone-map)\n"
           "  --animation NAME  the character's animation to play (default: the longest)\n"
           "  --muscles auto    recognise a humanoid and place the demo's muscles on it\n"
           "                    (the default)\n"
           "  --muscles none    no muscles\n"
           "  --muscles FILE    this muscle data file, checked against the skeleton\n"
           "  --bone-map FILE   lines 'name bone': a body part as the demo names it\n"
           "                    (pelvis, spine, chest, neck, head, leftClavicle,\n"
           "                    leftUpperArm, leftForearm, leftHand, leftThigh, leftShin,\n"
           "                    leftFoot, and right...) or a joint of the --motion clip,\n"
           "                    then the character's bone; '#' starts a comment\n"
           "  --force           replace DIR even if it is not empty\n"
           "  --output DIR      the working directory to write\n"
           "  --help            this text\n";
}

// Goes through the arguments once, in any order; an option given twice keeps its last value. The
// checks for required values come after the loop, so that they see the whole command line.
ImportOptions ImportCommand::parseArguments(int argc, const char* const* argv, bool& showHelp)
{
    ImportOptions options;
    showHelp = false;
    for (int a = 1; a < argc; ++a)
    {
        const std::string argument = argv[a];
        // Moves the loop's own index forward, so the value is not read again as an argument. It
        // takes the next word whatever it looks like: "--output --force" makes "--force" the
        // folder name.
        auto value = [&]() -> std::string
        {
            if (a + 1 >= argc)
                throw ImportError(argument + " needs a value");
            return argv[++a];
        };
        if (argument == "--help" || argument == "-h")
            showHelp = true;
        else if (argument == "--motion")
            options.motion = value();
        else if (argument == "--animation")
            options.animation = value();
        else if (argument == "--muscles")
            options.muscles = value();
        else if (argument == "--bone-map")
            options.boneMap = value();
        else if (argument == "--output")
            options.output = value();
        else if (argument == "--force")
            options.force = true;
        else if (argument.rfind("--", 0) == 0)
            throw ImportError("unknown option " + argument);
        else if (options.character.empty())
            options.character = argument;
        else
            throw ImportError("one character at a time: " + inQuotes(argument) +
                              " is one too many");
    }
    // Asking for help skips the checks below, so --help works without a character or an output; an
    // unknown option is still refused earlier.
    if (showHelp)
        return options;
    if (options.character.empty())
        throw ImportError("no character given");
    if (options.output.empty())
        throw ImportError("--output is missing");
    if (options.muscles.empty())
        throw ImportError("--muscles needs auto, none or a muscle data file");
    return options;
}

// Carries out a whole import. runFolder is the viewer's working directory, from which the
// configuration and stock media are copied. The order of the steps is binding, as each one builds
// on the model the previous one left behind.
void ImportCommand::run(const ImportOptions& options, const std::string& runFolder,
                        std::ostream& report)
{
    // What can be checked from the options alone is checked first, so that a mistake shows before
    // the slow reading starts.
    const bool replace = checkOutput(options);
    if (!options.motion.empty() && !AssimpCharacterReader::isMotionFile(options.motion))
        throw ImportError("--motion takes a BVH file, not " + inQuotes(options.motion));
    const bool userMuscles = options.muscles != "auto" && options.muscles != "none";
    if (userMuscles && !fs::is_regular_file(options.muscles))
        throw ImportError("muscle data file " + inQuotes(options.muscles) + " does not exist");

    Progress progress(report);
    CharacterReadReport readReport;
    CharacterModel model =
        progress.step("reading " + options.character, [&]()
                      { return readCharacter(options.character, options.animation, readReport); });
    describeCharacter(options.character, model, readReport, report);
    // Can only be read now, because each line is checked against the character's bones.
    const BoneMap boneMap =
        options.boneMap.empty() ? BoneMap() : readBoneMap(options.boneMap, model);
    // Joints are meaningful only with a clip. The message names the first one in alphabetical
    // order, most likely a misspelt body part.
    if (!boneMap.joints.empty() && options.motion.empty())
        throw ImportError("bone map " + inQuotes(options.boneMap) + ": " +
                          inQuotes(boneMap.joints.begin()->first) +
                          " is not a body part (pelvis, spine, chest, neck, head, leftClavicle, "
                          "leftUpperArm, leftForearm, leftHand, leftThigh, leftShin, leftFoot "
                          "and the right ones), and there is no --motion whose joint it could be");

    // Only the parts of the bone map help to recognise the character; its joints wait for
    // matchMotion.
    HumanoidSkeleton body = HumanoidRecognition::recognise(model, boneMap.parts);
    describeBody(model, body, report);
    const CharacterPlacementResult placement = CharacterPlacement::stand(model, body);
    // An unrecognised skeleton has no known pelvis, so its first bone is used to anchor the
    // motion.
    const int root = body.recognised ? body.bones[Pelvis] : 0;
    report << "scale " << std::setprecision(4) << placement.scale << " (" << placement.sourceHeight
           << " file units become the demo's " << CharacterPlacement::demoHeight() << "), "
           << (body.recognised ? "standing upright and facing the camera"
                               : "its largest extent, on the file's own axes")
           << "\n";

    // The motion is anchored in any case; the condition only decides whether it is mentioned.
    // Shifts of up to a hundredth of the demo's height stay silent, for a height of 170 units
    // anything up to 1.7.
    if (CharacterPlacement::anchorMotion(model, root) > 0.01f * CharacterPlacement::demoHeight())
        report << "  the motion is moved to stay on the stage (it starts away from the bind "
                  "pose)\n";

    if (!options.motion.empty())
        playMotion(options, body, boneMap, root, progress, model, report);
    const Muscles muscles = layOutMuscles(options, body, progress, model, report);

    // A motion capture has no skin of its own, so one is made around the bones and muscles. That
    // is why it waits for the layout, and why it has to come before writeMedia, which saves the
    // model's skins.
    if (readReport.motionOnly)
    {
        std::vector<std::vector<Ogre::Vector3>> surfaces;
        if (muscles.layout)
            for (const LaidMuscle& muscle : muscles.layout->muscles())
                surfaces.push_back(muscle.bindVertices);
        model.skins.push_back(GeneratedBody::create(model, body, surfaces));
        report << "body: generated around the bones and muscles ("
               << model.skins.back().positions.size() << " vertices)\n";
    }

    const fs::path staging = makeStaging(options.output);
    try
    {
        // One material stands for the whole set: if it is there, an earlier import in the same
        // process has created them all, and creating them again would clash.
        if (!Ogre::MaterialManager::getSingleton().resourceExists(MaterialLibrary::skeletonProxy,
                                                                  Ogre::RGN_DEFAULT))
            MaterialLibrary::createAll();
        writeMedia(model, body, muscles, staging, progress, report);
        copyRunFolder(runFolder, staging);
        // Last on purpose: until this call the output folder has not been touched, so an error in
        // the two steps before leaves it as it was.
        moveIntoPlace(staging, options.output, replace);
    }
    catch (...)
    {
        std::error_code ignored;
        // The error code overload keeps a failed clean-up from throwing, which would hide the
        // error that is passed on below.
        fs::remove_all(staging, ignored);
        throw;
    }
    report << "wrote " << inQuotes(options.output) << "; start the viewer with:\n  "
           << (fs::path(options.output) / "musclesim").string() << "\n";
}
