#pragma once

#include <OgreHardwareBuffer.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgrePrerequisites.h>

#include <cstddef>
#include <memory>
#include <vector>

class MeshVertexAccess;

// Small meshes whose positions and normals every frame rewrites whole (the
// muscles), drawing from one ring of the render system's buffers, each mesh
// from a range of its own: a frame locks one buffer for all of them, where a
// buffer per mesh costs the driver a write call per mesh (on Mesa an
// allocation, a copy and a free each). A render system draws a mesh's
// vertices from its vertex start in every buffer it binds, so the meshes'
// other attributes (texture coordinates) move into buffers shared the same
// way, written once.
//
// The ring's buffers take turns as a large mesh's do (MeshVertexAccess): the
// one written was drawn from frames ago, so a driver need not wait for the
// frame being drawn. begin() and end() run on the engine's thread; between
// them each member writes its range (MeshVertexAccess::writeUpload) on any
// thread. A member that wrote nothing this frame still shows what it showed:
// end() writes its range from its positions when the buffer now drawn from
// holds what it showed turns ago.
//
// The meshes own the buffers, as they own their own: each binds the one it
// draws from and its shared sources, the first member the ring's others at
// sources no element of its declaration uses (which a render system skips),
// so that the buffers go with the meshes whenever the engine lets go of them.
// The members must outlive the ring; while the engine's buffer manager lives,
// its destructor gives each mesh buffers of its own again, holding what it
// showed last, so that a mesh shared once is drawn and taken up again as if
// it never had been.
class SharedVertexRing
{
public:
    // Rings for the accesses that can share (MeshVertexAccess::canShareUploads),
    // one for each layout of their buffers that two or more of them have;
    // the others are left as they were.
    static std::vector<std::unique_ptr<SharedVertexRing>>
    gather(const std::vector<MeshVertexAccess*>& accesses);

    // Members of one layout, as gather() groups them.
    explicit SharedVertexRing(const std::vector<MeshVertexAccess*>& members);
    ~SharedVertexRing();
    SharedVertexRing(const SharedVertexRing&) = delete;
    SharedVertexRing& operator=(const SharedVertexRing&) = delete;

    void begin();
    void end();
    // A frame of its own for one member written outside begin() and end().
    void writeAlone(MeshVertexAccess& member);

    std::size_t memberCount() const { return members.size(); }

private:
    struct Member
    {
        MeshVertexAccess* access;
        std::size_t first;
        // The ring's buffers whose range of the member's is older than the
        // member's last write.
        std::size_t staleBuffers = 0;
    };
    Ogre::VertexBufferBinding& anchor() const;

    std::vector<Member> members;
    // Where the members' other attributes are bound, each source to one
    // buffer all of them share.
    std::vector<unsigned short> sharedSources;
    // The source every member draws its positions and normals from, and the
    // first member's sources holding the ring's other buffers, the one
    // written longest ago first.
    unsigned short ringSource = 0;
    std::vector<unsigned short> spareSources;
    std::size_t stride = 0;
    std::size_t totalVertices = 0;
    bool inFrame = false;
    Ogre::HardwareBufferLockGuard lock;
};
