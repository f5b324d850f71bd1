/*
 * Packs the vertices of meshes with equal buffer layouts end to end into common buffers and
 * changes the position buffer at each written frame. gather() groups the accesses and builds the
 * rings; the constructor copies the meshes' data in and rebinds them, and the destructor copies it
 * out again. In between, begin() rotates and locks, members write through uploadTarget, and end()
 * settles the ranges and unlocks. A null uploadTarget at end() means that the member has written.
 * The order of rotation lives in the first member's vertex bindings.
 */
#include "mesh/SharedVertexRing.h"

#include "mesh/MeshVertexAccess.h"

#include <OgreHardwareBufferManager.h>
#include <OgreVertexIndexData.h>

#include <map>
#include <set>
#include <utility>

namespace
{
// The sources a mesh's declaration draws from besides `ringSource`, with the
// vertex size of the buffer bound to each, in source order.
std::vector<std::pair<unsigned short, std::size_t>> otherSources(const Ogre::VertexData& data,
                                                                 unsigned short ringSource)
{
    std::vector<std::pair<unsigned short, std::size_t>> sources;
    // A source that is bound but that no element reads is skipped, so it does not set two layouts
    // apart.
    for (const auto& [source, buffer] : data.vertexBufferBinding->getBindings())
        if (source != ringSource && !data.vertexDeclaration->findElementsBySource(source).empty())
            sources.emplace_back(source, buffer->getVertexSize());
    return sources;
}

// `count` vertices of `from` from vertex `fromVertex` on, copied to vertex
// `intoVertex` of `into` on (buffers of the same vertex size).
void copyVertices(Ogre::HardwareVertexBuffer& from, std::size_t fromVertex,
                  Ogre::HardwareVertexBuffer& into, std::size_t intoVertex, std::size_t count)
{
    const std::size_t size = from.getVertexSize();
    std::vector<unsigned char> bytes(count * size);
    from.readData(fromVertex * size, bytes.size(), bytes.data());
    // The final false keeps the rest of `into`: discarding it would lose the ranges of members
    // copied before.
    into.writeData(intoVertex * size, bytes.size(), bytes.data(), false);
}

Ogre::HardwareVertexBufferSharedPtr newBuffer(std::size_t vertexSize, std::size_t vertexCount,
                                              Ogre::HardwareBuffer::Usage usage)
{
    return Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(vertexSize, vertexCount,
                                                                          usage, false);
}
} // namespace

std::vector<std::unique_ptr<SharedVertexRing>>
SharedVertexRing::gather(const std::vector<MeshVertexAccess*>& accesses)
{
    using Layout = std::pair<std::pair<unsigned short, std::size_t>,
                             std::vector<std::pair<unsigned short, std::size_t>>>;
    std::map<Layout, std::vector<MeshVertexAccess*>> byLayout;
    std::vector<Layout> order;
    // A mesh joins once, whichever of its accesses offer it.
    std::set<const Ogre::VertexData*> offered;
    for (MeshVertexAccess* access : accesses)
    {
        // canShareUploads() is tested first, so an access that cannot share does not use up its
        // mesh's place for a later one that can.
        if (!access->canShareUploads() || !offered.insert(access->vertexData).second)
            continue;
        const unsigned short source = access->positionSource();
        Layout layout{{source, access->positionStride}, otherSources(*access->vertexData, source)};
        std::vector<MeshVertexAccess*>& members = byLayout[layout];
        // The map sorts by layout; `order` keeps the layouts as first met, so the rings follow the
        // order of the accesses.
        if (members.empty())
            order.push_back(layout);
        members.push_back(access);
    }
    std::vector<std::unique_ptr<SharedVertexRing>> rings;
    for (const Layout& layout : order)
        if (byLayout[layout].size() >= 2)
            rings.push_back(std::make_unique<SharedVertexRing>(byLayout[layout]));
    return rings;
}

SharedVertexRing::SharedVertexRing(const std::vector<MeshVertexAccess*>& accesses)
{
    // The list must not be empty, and its members must agree in source, stride and other sources,
    // since the first speaks for all.
    const MeshVertexAccess& firstAccess = *accesses.front();
    ringSource = firstAccess.positionSource();
    stride = firstAccess.positionStride;
    for (MeshVertexAccess* access : accesses)
    {
        // Ranges lie end to end: meshes of 100 and 50 vertices get first 0 and 100, and the total
        // is 150.
        members.push_back({access, totalVertices});
        totalVertices += access->meshVertexCount;
    }

    // Every buffer of the ring starts with what each member's own buffer
    // holds, and every shared source with what the members' had.
    std::vector<Ogre::HardwareVertexBufferSharedPtr> ring;
    for (std::size_t k = 0; k < MeshVertexAccess::bufferRingSize; ++k)
    {
        ring.push_back(newBuffer(stride, totalVertices,
                                 Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE));
        for (const Member& member : members)
            copyVertices(*member.access->positionBuffer, 0, *ring.back(), member.first,
                         member.access->meshVertexCount);
    }
    std::vector<Ogre::HardwareVertexBufferSharedPtr> shared;
    for (const auto& [source, vertexSize] : otherSources(*firstAccess.vertexData, ringSource))
    {
        sharedSources.push_back(source);
        shared.push_back(
            newBuffer(vertexSize, totalVertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY));
        for (const Member& member : members)
            copyVertices(*member.access->vertexData->vertexBufferBinding->getBuffer(source), 0,
                         *shared.back(), member.first, member.access->meshVertexCount);
    }

    // Rebinding comes after the copies, which read the meshes' own buffers through the pointers
    // and bindings replaced here.
    for (const Member& member : members)
    {
        MeshVertexAccess& access = *member.access;
        Ogre::VertexBufferBinding* binding = access.vertexData->vertexBufferBinding;
        for (std::size_t k = 0; k < sharedSources.size(); ++k)
            binding->setBinding(sharedSources[k], shared[k]);
        binding->setBinding(ringSource, ring[0]);
        access.vertexData->vertexStart = member.first;
        access.positionBuffer = ring[0].get();
        if (access.recomputesNormals())
            access.normalBuffer = access.positionBuffer;
        access.staging.clear();
        access.staging.shrink_to_fit();
        access.sharedRing = this;
    }
    for (std::size_t k = 1; k < ring.size(); ++k)
    {
        // Asked for anew on each turn, since binding a spare moves the next index on. ring[1] goes
        // first, so the first begin() turns to it.
        spareSources.push_back(anchor().getNextIndex());
        anchor().setBinding(spareSources.back(), ring[k]);
    }
}

Ogre::VertexBufferBinding& SharedVertexRing::anchor() const
{
    return *members.front().access->vertexData->vertexBufferBinding;
}

SharedVertexRing::~SharedVertexRing()
{
    // Past the engine's end the meshes and their buffers are gone with it.
    if (!Ogre::HardwareBufferManager::getSingletonPtr())
        return;
    // Closing an open frame brings stale ranges up to date and unlocks the buffer before the
    // copies below read it.
    if (inFrame)
        end();
    for (unsigned short spare : spareSources)
        anchor().unsetBinding(spare);
    for (const Member& member : members)
    {
        MeshVertexAccess& access = *member.access;
        const std::size_t count = access.meshVertexCount;
        Ogre::VertexBufferBinding* binding = access.vertexData->vertexBufferBinding;
        for (unsigned short source : sharedSources)
        {
            Ogre::HardwareVertexBuffer& shared = *binding->getBuffer(source);
            Ogre::HardwareVertexBufferSharedPtr own = newBuffer(
                shared.getVertexSize(), count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
            copyVertices(shared, member.first, *own, 0, count);
            binding->setBinding(source, own);
        }
        Ogre::HardwareVertexBufferSharedPtr own =
            newBuffer(stride, count, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE);
        copyVertices(*binding->getBuffer(ringSource), member.first, *own, 0, count);
        binding->setBinding(ringSource, own);
        access.vertexData->vertexStart = 0;
        access.positionBuffer = own.get();
        if (access.recomputesNormals())
            access.normalBuffer = access.positionBuffer;
        // The constructor emptied this memory; it returns at full size as uploadTarget stops
        // pointing into the ring.
        access.staging.resize(count * stride);
        access.uploadTarget = nullptr;
        access.sharedRing = nullptr;
    }
}

void SharedVertexRing::begin()
{
    // The buffer written longest ago is drawn from next; the one drawn until
    // now becomes the last to be written again.
    Ogre::VertexBufferBinding& spares = anchor();
    // Held by shared pointers, since the bindings that own these buffers are overwritten below.
    // With D drawn and spares A, B, A is drawn next and the spares become B, D.
    const Ogre::HardwareVertexBufferSharedPtr drawn = spares.getBuffer(ringSource);
    const Ogre::HardwareVertexBufferSharedPtr next = spares.getBuffer(spareSources.front());
    for (std::size_t k = 0; k + 1 < spareSources.size(); ++k)
        spares.setBinding(spareSources[k], spares.getBuffer(spareSources[k + 1]));
    spares.setBinding(spareSources.back(), drawn);
    for (const Member& member : members)
    {
        member.access->vertexData->vertexBufferBinding->setBinding(ringSource, next);
        member.access->positionBuffer = next.get();
        if (member.access->recomputesNormals())
            member.access->normalBuffer = next.get();
    }
    // Not a discarding lock: members that write nothing and are already current here rely on their
    // ranges keeping their contents.
    lock.lock(next.get(), Ogre::HardwareBuffer::HBL_WRITE_ONLY);
    auto* base = static_cast<unsigned char*>(lock.pData);
    for (const Member& member : members)
        member.access->uploadTarget = base + member.first * stride;
    inFrame = true;
}

void SharedVertexRing::end()
{
    for (Member& member : members)
    {
        MeshVertexAccess& access = *member.access;
        // A write makes this range newer than its copies in the other buffers. In a ring of three
        // the count becomes 2; two idle frames then refresh the two older buffers and bring it to
        // 0, after which idle frames leave the range alone.
        if (!access.uploadTarget)
            member.staleBuffers = MeshVertexAccess::bufferRingSize - 1;
        else if (member.staleBuffers > 0)
        {
            // Needs the buffer still locked and uploadTarget still set, so it precedes both resets
            // below.
            access.writeLocked();
            --member.staleBuffers;
        }
        access.uploadTarget = nullptr;
    }
    lock.unlock();
    inFrame = false;
}

void SharedVertexRing::writeAlone(MeshVertexAccess& member)
{
    // begin() gives all members a target; clearing this one's marks it as written, while end()
    // refreshes the others where they are stale. Must not run inside an open frame, whose lock is
    // still held.
    begin();
    member.writeLocked();
    member.uploadTarget = nullptr;
    end();
}
