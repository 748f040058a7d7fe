#pragma once
// Guarded walks about a vertex and along a face loop of the working mesh.
//
// With the links the mesh's operations keep (paired twins, consistent loops) a rotation about a
// vertex always comes back to its start or reaches a half-edge without twin, and a face loop comes
// back to its first half-edge. Damaged links could make a walk circle without passing its start
// again, so a second cursor that jumps ahead at doubling distances (Brent's cycle test) ends such a
// walk within two rounds of the circle.

#include <cstddef>

#include "lattix/TopoMesh.h"

// Calls fn for every half-edge leaving v, rotating forward (h to twin(prev(h))) from v's own edge,
// which for a boundary vertex is its outgoing boundary half-edge. Returns the last half-edge
// visited (null for an isolated vertex).
template <class Fn> vxGeom::TopoMeshEdge forEachOutgoing(vxGeom::TopoMeshVertex v, Fn&& fn) {
    vxGeom::TopoMeshEdge const start = v ? v->edge() : vxGeom::TopoMeshEdge();
    if (!start) return {};
    vxGeom::TopoMeshEdge h = start;
    vxGeom::TopoMeshEdge mark = start;
    std::size_t steps = 0, span = 2;
    for (;;) {
        fn(h);
        vxGeom::TopoMeshEdge const t = h->prev()->twin();
        if (!t || t == start || t == mark) return h;
        h = t;
        if (++steps == span) {
            mark = h;
            span *= 2;
            steps = 0;
        }
    }
}

// Calls fn for every half-edge of f's loop (next links) from the face's first half-edge.
template <class Fn> void forEachFaceEdge(vxGeom::TopoMeshFace f, Fn&& fn) {
    vxGeom::TopoMeshEdge const start = f ? f->edge() : vxGeom::TopoMeshEdge();
    if (!start) return;
    vxGeom::TopoMeshEdge h = start;
    vxGeom::TopoMeshEdge mark = start;
    std::size_t steps = 0, span = 2;
    for (;;) {
        fn(h);
        vxGeom::TopoMeshEdge const n = h->next();
        if (!n || n == start || n == mark) return;
        h = n;
        if (++steps == span) {
            mark = h;
            span *= 2;
            steps = 0;
        }
    }
}
