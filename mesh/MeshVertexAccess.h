#pragma once

#include "mesh/FaceNormals.h"
#include "mesh/SimdPath.h"
#include "mesh/TubeNormals.h"

#include <OgreHardwareBuffer.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class SharedVertexRing;

// Moves single vertices of an entity's mesh every frame. The first N vertices
// of the mesh are its logical vertices, the ones a data record or the muscle
// sweep addresses by number; every further vertex at the same place as a
// logical vertex (a seam) moves with it, so the surface stays closed.
//
// Writes go into a CPU-side copy of the positions; upload() then puts them
// into the vertex buffer with a single lock. Callers write every vertex they
// move and call upload() once before the frame is rendered.
//
// The constructor moves the positions, and the normals it recomputes, out of
// the mesh's buffers into a buffer of their own, write-only and without the
// engine's shadow copy, which each upload rewrites whole: a large buffer
// locked and written in place, so the frame writes straight into the memory
// the driver draws from instead of into a shadow copy that the unlock then
// copies again; a small one of the render system's (a muscle's) from a copy of
// its own in one write, which costs a driver less than a lock. A large buffer
// of the render system's is one of `bufferRingSize` that the uploads take in
// turn, so that the one written was drawn from frames ago. Every other attribute
// (texture coordinates, colours) stays where it was, as a whole rewrite loses
// whatever the buffer held. Small meshes updated together (a registry's
// muscles) may instead draw from ranges of one ring of buffers they share
// (SharedVertexRing), which a frame locks once for all of them.
//
// When the mesh has normals and is made of triangle lists, upload() also
// recomputes smooth normals and refreshes the mesh bounds, so that a surface
// moved far from where the mesh file put it is neither lit wrongly nor culled.
// A normal is the sum of the area-weighted normals of the vertex's faces and
// of the faces of the coincident vertices whose normals agreed with it in the
// loaded mesh (within `seamAngle`): a seam does not show, while a hard edge
// the author split on purpose (a flat end cap, a crease) stays hard.
//
// The writes change the mesh's own vertex buffer, not a per-entity copy.
class MeshVertexAccess
{
public:
    // What getPosition returns for a vertex number that is not logical.
    static const Ogre::Vector3 farAway;
    // Coincident vertices whose loaded normals differ by at most this angle
    // (radians) are one smooth surface; a wider angle is a hard edge.
    static constexpr float seamAngle = 0.0872665f; // 5 degrees
    // The render system's buffers of at most this many bytes are uploaded
    // from a copy in one write; larger ones, and buffers in system memory,
    // are locked and written in place.
    static constexpr std::size_t smallUploadBytes = 32 * 1024;
    // How many buffers a large buffer of the render system's takes turns with.
    static constexpr std::size_t bufferRingSize = 3;

    // Loads the named mesh for rewriting: dynamic vertex buffers with a system
    // memory shadow copy. The engine's default (static, no shadow copy) loses
    // every other attribute of a vertex when its buffer is rewritten. Call it
    // before the first entity of the mesh is created; a mesh already loaded
    // keeps its buffers.
    static Ogre::MeshPtr loadDeformableMesh(const std::string& meshName);

    // Empty when a mesh of that name exists (made in code, or a file in a
    // resource location), otherwise a message naming it. Lets a caller refuse
    // a record before the engine's load raises (and logs) an exception.
    static std::string describeMissingMesh(const std::string& meshName);

    // Empty when `mesh` can serve `logicalVertexCount` logical vertices;
    // otherwise what is wrong with it, naming the mesh: vertices in several
    // vertex data sets, no single-precision positions, or fewer vertices than
    // logical ones.
    static std::string describeUnsupportedMesh(const Ogre::Mesh& mesh,
                                               std::uint32_t logicalVertexCount);

    // Reads every vertex position of the entity's mesh and finds the vertices
    // that coincide with each logical vertex. Throws the engine's
    // InvalidParametersException when describeUnsupportedMesh objects.
    MeshVertexAccess(Ogre::Entity* entity, std::uint32_t logicalVertexCount);
    virtual ~MeshVertexAccess();

    MeshVertexAccess(const MeshVertexAccess&) = delete;
    MeshVertexAccess& operator=(const MeshVertexAccess&) = delete;

    // The last position written to a logical vertex (the one read from the
    // mesh until then); `farAway` for any other vertex number.
    Ogre::Vector3 getPosition(std::uint32_t vertex) const;

    // Moves logical vertex `logicalVertex` and every vertex that coincides
    // with it, in list order. Throws the engine's InvalidParametersException
    // for a number that is not logical.
    void setPosition(std::uint32_t logicalVertex, const Ogre::Vector3& position);

    // Moves logical vertices 0 to count - 1 to `newPositions`, as count calls
    // of setPosition in increasing order would, in one pass. Throws like
    // setPosition when count exceeds the logical vertex count.
    void setPositions(const Ogre::Vector3* newPositions, std::uint32_t count);

    // The logical vertices' positions, for a caller that computes them in
    // place: write them, then call setPositions with this pointer, which then
    // copies nothing and moves the coincident vertices along.
    Ogre::Vector3* logicalPositionsForWriting() { return positions.data(); }

    // Moves one vertex of the mesh (any vertex number below the mesh's vertex
    // count; others throw, like setPosition). The mesh's normals are
    // recomputed by the general loop from then on (see useTubeNormals).
    void writeVertex(std::uint32_t vertex, const Ogre::Vector3& position);

    // Where the mesh is made of closed tubes whose ring points are its logical
    // vertices, tube after tube, as TubeNormals describes (a swept muscle, a
    // skin of tubes), with its positions and normals in the buffer of their
    // own, its normals are recomputed by the tubes' loop from now on: the
    // same sums, added in another order, at a fraction of the cost. Otherwise
    // nothing changes. Whether it is; asking again changes nothing.
    bool useTubeNormals();
    bool usesTubeNormals() const { return !tubes.empty(); }

    // Puts every position written since the last upload into the vertex
    // buffer, with the normals and bounds that follow from them. Does nothing
    // when nothing was written. Allocates nothing.
    void upload();

    // upload() in three steps, for updates that run on several threads:
    // beginUpload() locks the buffers and endUpload() unlocks them, on the
    // thread that owns the engine; writeUpload() puts the positions written
    // so far, their normals and bounds into the locked memory and the mesh,
    // and touches nothing another mesh's upload does, so the accesses of
    // different meshes may write at the same time on any threads. The whole
    // mesh is written.
    //
    // A buffer in system memory (uploadsOnAnyThread()) needs nothing from the
    // engine's thread: its lock is plain memory. beginUpload() and endUpload()
    // then do nothing and writeUpload() is upload(), so that the engine's
    // thread is not left a pass over every mesh while the other cores wait.
    //
    // A small buffer of the render system's is written from a copy of its
    // own (see lockBuffers), which writeUpload() fills on any thread:
    // beginUpload() then does nothing, and only endUpload() needs the
    // engine's thread, to hand the copy over.
    //
    // A member of a SharedVertexRing writes its range of the ring's buffer,
    // which the ring locks and unlocks for all its members: beginUpload()
    // and endUpload() then do nothing.
    void beginUpload();
    void writeUpload();
    void endUpload();
    bool uploadsOnAnyThread() const { return systemMemory; }
    bool beginsOnEngineThread() const { return !systemMemory && staging.empty() && !sharedRing; }
    bool endsOnEngineThread() const { return !systemMemory && !sharedRing; }

    // Whether the mesh may draw from a SharedVertexRing: a small buffer of
    // the render system's holds its positions and normals, its vertices
    // start at the buffers' first, and neither this access nor another one
    // to the mesh has given it to a ring.
    bool canShareUploads() const;
    bool sharesUploads() const { return sharedRing != nullptr; }

    // Asks the processor to bring the arrays an upload reads and writes into
    // its caches, so that they arrive while it works on something else.
    void prefetch() const;
    // The objects of its tubes, whose tables prefetch() asks for: call it a
    // step earlier, so that prefetch() does not wait for them.
    void prefetchTubes() const;

    std::uint32_t getLogicalVertexCount() const { return logicalVertexCount; }
    std::uint32_t getMeshVertexCount() const { return meshVertexCount; }
    // Logical vertex r first, then every further vertex at its place. Throws
    // std::out_of_range for a number that is not logical.
    std::vector<std::uint32_t> getCoincidentVertices(std::uint32_t logicalVertex) const;
    bool recomputesNormals() const
    {
        return !triangles.empty() || !shortTriangles.empty() || !shortQuads.empty();
    }

    // Bytes of this object and the arrays it owns (not the mesh's buffers,
    // which belong to the engine).
    std::size_t memoryBytes() const;

private:
    friend class SharedVertexRing;

    void readTriangles();
    void markChanged(std::uint32_t first, std::uint32_t last);
    void lockBuffers();
    void unlockBuffers();
    // Gives the mesh these bounds of the finite positions written, and the
    // radius of the sphere about the origin that holds them; nothing when no
    // position was finite.
    void applyBounds(const FaceNormals::Bounds& bounds) const;
    void writeLocked();
    void findSmoothGroups();
    void mergeSmoothGroups(FaceNormals::Vertex* work) const;
    void moveToWriteOnlyBuffer();
    unsigned short positionSource() const;
    void makeBufferRing();
    bool reuseWriteOnlyBuffer(std::size_t vertexSize) const;

    Ogre::Mesh* mesh;
    Ogre::VertexData* vertexData;
    std::uint32_t logicalVertexCount;
    std::uint32_t meshVertexCount;
    std::vector<Ogre::Vector3> positions;
    // The further vertices at the place of logical vertex r (r itself is
    // implied): furtherVertices[furtherOffsets[r]] up to, not including,
    // furtherVertices[furtherOffsets[r + 1]]. One flat array rather than a
    // list per vertex: most lists are empty, and a frame walks all of them.
    std::vector<std::uint32_t> furtherOffsets;
    std::vector<std::uint32_t> furtherVertices;
    // The logical vertex each further vertex takes its position from.
    std::vector<std::uint32_t> furtherSources;

    Ogre::HardwareVertexBuffer* positionBuffer;
    std::size_t positionOffset;
    std::size_t positionStride;

    // The range of vertex numbers written since the last upload; empty when
    // firstChanged > lastChanged.
    std::uint32_t firstChanged;
    std::uint32_t lastChanged;

    Ogre::HardwareBufferLockGuard positionLock;
    // Where the upload in progress writes: the locked buffer, or `staging`;
    // for a ring's member, its range of the ring's locked buffer until it is
    // written.
    void* uploadTarget = nullptr;
    // The ring the mesh draws from, or null.
    SharedVertexRing* sharedRing = nullptr;
    // A small buffer's contents, written whole at the end of each upload.
    std::vector<unsigned char> staging;
    // For a large buffer of the render system's, the binding's source the
    // positions are drawn from, then the sources of the buffers it takes
    // turns with, the one written longest ago first. The mesh's binding owns
    // them all, so that they go with the mesh, whenever the engine lets go of
    // it. Empty for any other buffer.
    std::vector<unsigned short> ringSources;
    // The buffer is in system memory (or there is none): its lock is plain
    // memory, which any thread may take.
    bool systemMemory = true;
    // Where the last upload into a buffer in system memory wrote, for
    // prefetch(); null before the first.
    void* lastSystemTarget = nullptr;

    // Normal recomputation; `triangles` is empty when the mesh has no float
    // normals or is not made of triangle lists only. Once the positions have
    // their own buffer, the recomputed normals are in it.
    Ogre::HardwareVertexBuffer* normalBuffer;
    std::size_t normalOffset;
    std::size_t normalStride;
    std::vector<std::uint32_t> triangles;
    // The same in 16 bits, for a mesh whose vertex numbers fit (then
    // `triangles` is empty); multiplied by FaceNormals::scaledCornerFactor
    // when `scaledCorners`, and then the faces that pair into quads are in
    // `shortQuads` instead.
    std::vector<std::uint16_t> shortTriangles;
    std::vector<std::uint16_t> shortQuads;
    bool scaledCorners = false;
    // The normals the mesh was loaded with: the normal of a vertex whose
    // faces all collapsed to nothing, which has no direction of its own.
    std::vector<Ogre::Vector3> loadedNormals;
    // Coincident vertices that share one normal, two or more per group:
    // smoothVertices[smoothOffsets[g]] up to, not including,
    // smoothVertices[smoothOffsets[g + 1]]. Groups are disjoint.
    std::vector<std::uint32_t> smoothOffsets;
    std::vector<std::uint32_t> smoothVertices;
    // The tubes' loops, when useTubeNormals found the mesh made of tubes; the
    // copies' entries in `positions` are then left as they were until
    // writeVertex hands the mesh back to the general loop.
    std::vector<TubeNormals> tubes;
    SimdPath simdPath;
};
