// The complex's records and tables and the operations that edit them.

#include <cfloat>

#include "MSCFixtures.h"

using namespace mscfix;


namespace {

// A grid with a known wave value (the x coordinate) and a complex over it.
struct GridComplex {
    // Members are initialised in the order they are declared, so the grid has to stand before the
    // complex, which is built on the grid's mesh. On destruction the complex goes first, while its
    // mesh still exists.
    wavefix::Grid g;
    Complex c;
    // The comma operator sets the wave values before the mesh is handed to the complex. With the
    // default n = 6 the grid has 7 by 7 vertices, and the value runs from -0.3 at x = 0 through 0
    // at x = 3 to 0.3 at x = 6.
    explicit GridComplex(int n = 6) : g(n, n, 1.0), c((setWave(g.mesh, [](Point const& p) { return 0.1 * p.x - 0.3; }, 0.0), g.mesh)) {}
    TopoMeshVertex at(int i, int j) const { return g.at(i, j); }
    // An arc from a node of the given type at the first vertex along the path.
    MSCArc* arcAlong(std::vector<TopoMeshVertex> const& path, bool ascending, int startType = MSCNode::eSaddle) {
        // The start node is made before the arc, and no end node is made. The arc therefore stays
        // open until a test calls createNode with it at the last vertex.
        c->createNode(path.front(), startType, nullptr);
        MSCArc* a = c->createArc(path.front(), ascending, true);
        // Starts at 1 because createArc has already put the first vertex into the arc.
        for (std::size_t i = 1; i < path.size(); ++i) {
            // Two records are kept in step here: addVertex extends the arc's own vertex and edge
            // lists, and addVertexArc enters the arc in the complex's vertex table. Tests that go
            // on to close the arc with createNode call just addVertex for the last vertex.
            a->addVertex(*c, path[i]);
            c->addVertexArc(path[i], a);
        }
        return a;
    }
};

TEST(MSCTables, ANewComplexIsEmptyWithUnsetDiagnostics) {
    TopoMesh mesh;
    MSCImp c(&mesh);
    EXPECT_EQ(c.problemPoint().x, double(FLT_MAX));
    EXPECT_EQ(c.endPoint().z, double(FLT_MAX));
    EXPECT_TRUE(c.diagnosticPolyline().empty());
    EXPECT_EQ(c.quasiDual(), nullptr);
    EXPECT_TRUE(c.nodes().empty());
    EXPECT_TRUE(c.arcs().empty());
}

TEST(MSCTables, GettersAnswerNothingOutsideTheTablesAndSettersGrow) {
    GridComplex gc(2);
    MSCImp& c = *gc.c;
    TopoMeshVertex const v = gc.at(1, 1);
    std::size_t const size = c.m_vertexTypes.size();
    // An index at the table's size grows it to 2n + 1; one far beyond grows it to hold the index.
    setVertexTableIndex(v, int(size));
    // These three reads come before the first write on purpose: they use an index one past the end
    // and must give the default answer.
    EXPECT_EQ(c.getVertexType(v), Gridlane::eUnclassified);
    EXPECT_EQ(c.getVertexNode(v), nullptr);
    EXPECT_EQ(c.getVertexArc(v), nullptr);
    c.setVertexType(v, Gridlane::eMaximum);
    // With 9 slots, for example, writing at index 9 gives 2 * 9 + 1 = 19 slots.
    EXPECT_EQ(c.m_vertexTypes.size(), 2 * size + 1);
    EXPECT_EQ(c.getVertexType(v), Gridlane::eMaximum);
    setVertexTableIndex(v, int(10 * size + 7));
    EXPECT_EQ(c.getVertexType(v), Gridlane::eUnclassified);
    c.setVertexNode(v, nullptr);
    // Doubling would not reach index 10 * size + 7, so the table gets exactly one slot more than
    // the index: from 9 slots, index 97 gives 98. Writing a null node still grows the table, and
    // the node table grows by its own setter, apart from the type table.
    EXPECT_EQ(c.m_vertexNodes.size(), 10 * size + 8);
    // A slot made by growth reads 0 until reset.
    setVertexTableIndex(v, int(size + 1));
    // Index size + 1 lies inside the type table, which was grown to 2 * size + 1 above; the far
    // index was just read there, not written.
    EXPECT_EQ(c.getVertexType(v), Gridlane::eUnclassified);
    // The edge table answers an invalid index with its error record.
    TopoMeshEdge const e = gc.g.mesh.firstEdge();
    int const saved = getEdgeIndex(e);
    setEdgeIndex(e, int(c.m_edgeArcs.size()) + 3);
    // The two edge getters differ for an index past the end: getEdgeArc returns null, while
    // getEdgeArcs throws.
    EXPECT_EQ(c.getEdgeArc(e), nullptr);
    try {
        c.getEdgeArcs(e);
        ADD_FAILURE() << "no error for an invalid edge index";
    } catch (GridlaneError* error) {
        EXPECT_STREQ(error->message, "edgeIndex is invalid");
        EXPECT_STREQ(error->function, "Gridlane::MSCImp::getEdgeArcs");
        EXPECT_STREQ(error->file, "src/Components/Gridlane/src/MSC/MSCImp");
        EXPECT_EQ(error->line, 449);
        // Errors are thrown as pointers to heap objects, so whoever catches one has to delete it.
        delete error;
    }
    // Gives the edge its own index back, so that the complex and the mesh are torn down in a
    // consistent state.
    setEdgeIndex(e, saved);
}

TEST(MSCTables, ArcRegistrationsAreUniqueAndSharedByTwins) {
    GridComplex gc(3);
    MSCImp& c = *gc.c;
    MSCArc* a = gc.arcAlong({gc.at(0, 1), gc.at(1, 1)}, true);
    TopoMeshVertex const v = gc.at(1, 1);
    // arcAlong has already registered the arc at this vertex, so this is a duplicate and the list
    // must stay at one entry.
    c.addVertexArc(v, a);
    EXPECT_EQ(c.getVertexArcs(v).size(), 1u);
    // Registering a null arc empties the vertex's list. The edge table is separate, which is why
    // the edge lookups below still find the arc.
    c.addVertexArc(v, nullptr);
    EXPECT_TRUE(c.getVertexArcs(v).empty());
    TopoMeshEdge const e = a->edges()[0];
    ASSERT_TRUE(e->twin());
    EXPECT_EQ(Gridlane::EdgeOnArc(c, e), a);
    EXPECT_EQ(Gridlane::EdgeOnArc(c, e->twin()), a);
    // A boundary half-edge without an arc has none.
    TopoMeshEdge const boundary = vxGeom::TopoMesh::findEdge(gc.at(0, 0), gc.at(1, 0));
    ASSERT_TRUE(boundary && !boundary->twin());
    EXPECT_EQ(Gridlane::EdgeOnArc(c, boundary), nullptr);
}

TEST(MSCTables, ReleasedTablesLeaveTheArcsAndGrowAgain) {
    GridComplex gc(4);
    MSCImp& c = *gc.c;
    MSCArc* a = gc.arcAlong({gc.at(0, 1), gc.at(1, 1), gc.at(2, 1)}, true);
    c.setVertexType(gc.at(1, 1), Gridlane::eSaddle);
    c.createDual();
    MSCImp* dual = c.dual();
    ASSERT_TRUE(dual);
    // Makes sure the dual has a filled table before the release; otherwise the emptiness checks
    // below would prove nothing for it.
    ASSERT_FALSE(dual->m_edgeArcs.empty());
    TopoMeshEdge const e = a->edges()[0];
    ASSERT_EQ(c.getEdgeArc(e), a);

    // Called on the primal complex alone, yet the dual's tables must be released as well.
    c.releaseElementTables();
    for (MSCImp* complex : {&c, dual}) {
        EXPECT_TRUE(complex->m_vertexTypes.empty());
        EXPECT_TRUE(complex->m_vertexArcs.empty());
        EXPECT_TRUE(complex->m_vertexNodes.empty());
        EXPECT_TRUE(complex->m_edgeArcs.empty());
        EXPECT_TRUE(complex->m_faceCells.empty());
        // Clearing a vector usually keeps its memory, so the capacity is tested too. Both terms
        // are unsigned, so the sum is 0 just when both are 0.
        EXPECT_EQ(complex->m_vertexArcs.capacity() + complex->m_edgeArcs.capacity(), 0u);
    }
    // The queries answer as for an element outside the tables.
    EXPECT_EQ(c.getVertexType(gc.at(1, 1)), Gridlane::eUnclassified);
    EXPECT_EQ(c.getVertexArc(gc.at(1, 1)), nullptr);
    EXPECT_EQ(c.getEdgeArc(e), nullptr);
    EXPECT_EQ(Gridlane::EdgeOnArc(c, e), nullptr);
    // The arc itself stays, with its vertices.
    int visited = 0;
    c.visitArcs([&](bool ascending, TopoMeshVertex const* vertices, int count) {
        ++visited;
        EXPECT_TRUE(ascending);
        // A failed ASSERT returns from the lambda alone. It protects the access to vertices[2],
        // and the visit count after the call is still checked.
        ASSERT_EQ(count, 3);
        EXPECT_EQ(vertices[0], gc.at(0, 1));
        EXPECT_EQ(vertices[2], gc.at(2, 1));
    });
    EXPECT_EQ(visited, 1);
    // A setter grows a table again.
    c.addEdgeArc(e, a);
    EXPECT_EQ(c.getEdgeArc(e), a);
    c.setVertexType(gc.at(1, 1), Gridlane::eMaximum);
    EXPECT_EQ(c.getVertexType(gc.at(1, 1)), Gridlane::eMaximum);
}

TEST(MSCTables, LessByWaveBreaksNearTiesByCreation) {
    TopoMesh mesh;
    TopoMeshVertex const first = mesh.allocVertex(Point(0, 0, 0));
    TopoMeshVertex const second = mesh.allocVertex(Point(1, 0, 0));
    // Near 0.5 a float step is about 6e-8, so 7e-7 is some twelve steps: the two stored values
    // really differ, but lessByWave must treat them as a near tie.
    setVertexWaveValue(first, 0.5f + 7e-7f);
    setVertexWaveValue(second, 0.5f);
    // The higher one is never less; the lower one is less only by creation order.
    EXPECT_FALSE(Gridlane::lessByWave(first, second));
    EXPECT_FALSE(Gridlane::lessByWave(second, first)); // second was created later
    setVertexWaveValue(first, 0.5f);
    setVertexWaveValue(second, 0.5f + 7e-7f);
    EXPECT_FALSE(Gridlane::lessByWave(second, first));
    // Within a near tie, "less" needs both the lower value and the earlier creation. In the first
    // half of the test the lower vertex was the later one, so neither vertex was less than the
    // other.
    EXPECT_TRUE(Gridlane::lessByWave(first, second));
    EXPECT_FALSE(Gridlane::lessByWave(first, first));
}

TEST(MSCNodes, ANodeOnAVertexWithANodeOnlyTakesTheArc) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    MSCNode* max = c.createNode(gc.at(3, 3), MSCNode::eMaximum, nullptr);
    MSCArc* a = gc.arcAlong({gc.at(1, 3), gc.at(2, 3)}, true);
    // The arc is extended to the node's vertex without a table entry; the createNode call that
    // follows ties the arc to the node.
    a->addVertex(c, gc.at(3, 3));
    // The vertex already has a node, so that node is returned and the requested type is ignored:
    // it stays a maximum although a minimum is asked for.
    EXPECT_EQ(c.createNode(gc.at(3, 3), MSCNode::eMinimum, a), max);
    EXPECT_EQ(max->type(), MSCNode::eMaximum);
    EXPECT_EQ(a->node(1), max);
    EXPECT_TRUE(max->hasArc(a));
    // The two nodes are the saddle made by arcAlong and the maximum; the second createNode added
    // none.
    EXPECT_EQ(c.nodes().size(), 2u);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCNodes, AJunctionSplitsTheArcThroughItsVertex) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    std::vector<TopoMeshVertex> const path{gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2), gc.at(4, 2)};
    MSCArc* L = gc.arcAlong(path, true);
    MSCNode* end = c.createNode(path.back(), MSCNode::eMaximum, L);
    MSCArc* A = gc.arcAlong({gc.at(2, 0), gc.at(2, 1)}, true);
    A->addVertex(c, path[2]);
    MSCNode* j = c.createNode(path[2], MSCNode::eJunction, A);
    // The arc of five vertices is cut at its third. L keeps path[0] to path[2], the continuation
    // gets path[2] to path[4], and the junction vertex belongs to both, giving 3 + 3 entries for 5
    // vertices.
    EXPECT_EQ(L->vertices().size(), 3u);
    EXPECT_EQ(L->edges().size(), 2u);
    EXPECT_EQ(L->node(1), j);
    // The end node must have exchanged L for the continuation, not gained a second arc. The ASSERT
    // also guards the call to front() on the next line.
    ASSERT_EQ(end->arcs().size(), 1u);
    MSCArc* R = end->arcs().front();
    EXPECT_NE(R, L);
    EXPECT_EQ(R->node(0), j);
    EXPECT_EQ(R->node(1), end);
    EXPECT_EQ(R->vertices(), (vx::vector<TopoMeshVertex>{path[2], path[3], path[4]}));
    EXPECT_EQ(A->node(1), j);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
    // Followed through the junction, both arcs end at the maximum.
    EXPECT_EQ(L->finalEnd(true), path.back());
    // Reads what finalEnd(true) stored in L: the arcs that follow it, without L itself, and the
    // length of the whole walk. The grid spacing is 1, so L's two edges and R's two edges make 4.
    EXPECT_EQ(L->m_chain, (vx::vector<MSCArc*>{R}));
    EXPECT_DOUBLE_EQ(L->m_length, 4.0);
    EXPECT_EQ(A->finalEnd(false), path.back());
}

TEST(MSCNodes, AJunctionOnAnOpenArcGivesAnOpenContinuation) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    MSCArc* L = gc.arcAlong({gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2)}, true);
    MSCArc* A = gc.arcAlong({gc.at(1, 0), gc.at(1, 1)}, true);
    A->addVertex(c, gc.at(1, 2));
    c.createNode(gc.at(1, 2), MSCNode::eJunction, A);
    // Relies on the continuation being appended last, after L and A.
    MSCArc* R = c.arcs().back();
    EXPECT_EQ(R->node(1), nullptr);
    EXPECT_EQ(R->vertices().size(), 3u);
    // With no node at the far end the walk has nothing to arrive at, and the answer is a
    // default-constructed handle. Callers have to test for it before using the vertex.
    EXPECT_EQ(L->finalEnd(false), TopoMeshVertex());
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCNodes, FinalEndAndOriginSaddlesStopOnACycleOfJunctions) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    // Three junctions whose arcs lead round in a circle.
    TopoMeshVertex const v[3] = {gc.at(2, 2), gc.at(3, 2), gc.at(3, 3)};
    MSCNode* j[3];
    for (int k = 0; k < 3; ++k) {
        j[k] = c.createNode(v[k], MSCNode::eMaximum, nullptr);
        j[k]->m_type = MSCNode::eJunction; // made by hand: no arc runs through the vertices yet
    }
    MSCArc* arcs[3];
    for (int k = 0; k < 3; ++k) {
        arcs[k] = c.createArc(v[k], true, true);
        arcs[k]->addVertex(c, v[(k + 1) % 3]);
        c.addVertexArc(v[(k + 1) % 3], arcs[k]);
        // The end is linked in both directions by hand, arc to node and node to arc, since
        // createNode is not called with these arcs.
        arcs[k]->setNode(1, j[(k + 1) % 3]);
        j[(k + 1) % 3]->addArcUnique(arcs[k]);
    }
    EXPECT_EQ(arcs[0]->finalEnd(true), v[0]); // stops where the walk comes back
    // The walk goes from arcs[0] through j[1] to arcs[1], through j[2] to arcs[2], and arrives at
    // j[0], whose outgoing arc is the one it began with. The chain holds the two arcs that follow,
    // not the starting one.
    EXPECT_EQ(arcs[0]->m_chain.size(), 2u);
    // Walking back from the arc meets junctions and no saddle, so the result is empty; without a
    // stop at a repeated arc the walk would not end.
    EXPECT_TRUE(arcs[0]->originSaddles(c, true).empty());
    EXPECT_FALSE(arcs[0]->sharesConnection(c, arcs[1]));
}

TEST(MSCArcs, AddingAVertexThatIsNotANeighbourThrowsAndKeepsTheArc) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    MSCArc* a = gc.arcAlong({gc.at(1, 1), gc.at(2, 1)}, true);
    try {
        a->addVertex(c, gc.at(4, 4));
        ADD_FAILURE() << "no error";
    } catch (GridlaneError* e) {
        EXPECT_STREQ(e->message, "Two vertices are not from one edge!\n");
        EXPECT_EQ(e->line, 140);
        EXPECT_STREQ(e->file, "src/Components/Gridlane/src/MSC/MSCArc");
        delete e;
    }
    EXPECT_EQ(a->vertices().size(), 2u);
    // The reported point is the arc's last good vertex, at x = 2, not the refused one at x = 4.
    EXPECT_EQ(c.problemPoint().x, gc.at(2, 1)->point().x);
}

TEST(MSCArcs, DeletingAnArcTakesItsEmptyEndAndContinuationsAlong) {
    struct Row {
        char const* name;
        bool deleteEmptyEnd, deferred;
    };
    for (Row const& row : {Row{"delete end", true, false}, Row{"keep end", false, false}, Row{"deferred", true, true}}) {
        GridComplex gc;
        MSCImp& c = *gc.c;
        std::vector<TopoMeshVertex> const path{gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2)};
        MSCArc* a = gc.arcAlong(path, true);
        c.setVertexType(path.back(), Gridlane::eMaximum);
        MSCNode* max = c.createNode(path.back(), MSCNode::eMaximum, a);
        c.deleteArc(a, false, row.deleteEmptyEnd, row.deferred);
        // Compares addresses without reading through max, because in the "delete end" row the node
        // has been removed from the complex.
        bool const maxInList = std::find(c.nodes().begin(), c.nodes().end(), max) != c.nodes().end();
        if (row.deferred) {
            // A deferred deletion marks the arc and its emptied end node but leaves both in the
            // lists, so their pointers can still be read in this branch. In the other rows the arc
            // must not be touched after deleteArc.
            EXPECT_TRUE(a->m_removed) << row.name;
            EXPECT_TRUE(max->m_removed) << row.name;
            EXPECT_TRUE(maxInList) << row.name;
            EXPECT_EQ(c.arcs().size(), 1u) << row.name;
        } else {
            EXPECT_TRUE(c.arcs().empty()) << row.name;
            EXPECT_EQ(maxInList, !row.deleteEmptyEnd) << row.name;
            if (row.deleteEmptyEnd) {
                EXPECT_EQ(c.getVertexNode(path.back()), nullptr) << row.name;
                EXPECT_EQ(c.getVertexType(path.back()), Gridlane::eRegular) << row.name;
            }
        }
        // The vertex table is cleared in the deferred row too, so a marked arc can no longer be
        // found through its vertices.
        for (std::size_t i = 1; i < path.size(); ++i) EXPECT_EQ(c.getVertexArc(path[i]), nullptr) << row.name;
        // The start node stays in place in these rows, with the arc taken out of its list.
        EXPECT_EQ(c.getVertexNode(path.front())->arcs().size(), 0u) << row.name;
    }
    // Through a junction at which nothing else arrives, the continuation goes too.
    GridComplex gc;
    MSCImp& c = *gc.c;
    std::vector<TopoMeshVertex> const path{gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2), gc.at(4, 2)};
    MSCArc* L = gc.arcAlong(path, true);
    c.setVertexType(path.back(), Gridlane::eMaximum);
    c.createNode(path.back(), MSCNode::eMaximum, L);
    MSCArc* A = gc.arcAlong({gc.at(2, 0), gc.at(2, 1)}, true);
    A->addVertex(c, path[2]);
    c.createNode(path[2], MSCNode::eJunction, A);
    // L, A and the continuation that the junction cut from L.
    ASSERT_EQ(c.arcs().size(), 3u);
    c.deleteArc(L, false, true, false); // A still ends at the junction: only L goes
    EXPECT_EQ(c.arcs().size(), 2u);
    c.deleteArc(A, false, true, false); // now nothing arrives: the continuation and the maximum go
    EXPECT_TRUE(c.arcs().empty());
    EXPECT_EQ(c.getVertexNode(path[2]), nullptr);
    EXPECT_EQ(c.getVertexNode(path.back()), nullptr);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCArcs, TruncationKeepsAtLeastTheFirstVertex) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    std::vector<TopoMeshVertex> const path{gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2)};
    MSCArc* a = gc.arcAlong(path, true);
    // A count equal to the arc's length is accepted and changes nothing.
    c.truncateArc(a, 4, true);
    EXPECT_EQ(a->vertices().size(), 4u);
    // The library throws a pointer, so the inner handler deletes the error and throws a standard
    // exception that EXPECT_THROW can match by type.
    EXPECT_THROW(
        {
            try {
                c.truncateArc(a, 0, true);
            } catch (GridlaneError* e) {
                delete e;
                throw std::runtime_error("refused");
            }
        },
        std::runtime_error);
    EXPECT_EQ(a->vertices().size(), 4u);
    // The count is the number of vertices kept: of four, the first two stay, joined by one edge,
    // and the vertices cut off lose their table entry.
    c.truncateArc(a, 2, true);
    EXPECT_EQ(a->vertices().size(), 2u);
    EXPECT_EQ(a->edges().size(), 1u);
    EXPECT_EQ(c.getVertexArc(path[2]), nullptr);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCMeshEdits, SplittingABoundaryEdgeSplitsOneFace) {
    GridComplex gc(3);
    MSCImp& c = *gc.c;
    TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(gc.at(0, 0), gc.at(1, 0));
    ASSERT_TRUE(e && !e->twin());
    MSCArc* a = gc.arcAlong({gc.at(1, 1), gc.at(2, 1)}, true);
    int const faces = gc.g.mesh.numFaces();
    int const oldIndex = getEdgeIndex(e);
    TopoMeshVertex w;
    Gridlane::splitEdge(w, c, e->face(), e, Point(0.5, 0, 0));
    // A boundary edge has a face on one side only, so the split adds one face; an inner edge would
    // add two.
    EXPECT_EQ(gc.g.mesh.numFaces(), faces + 1);
    // The split is at the middle of the edge, so the new value is the mean of the ends: -0.3 at x
    // = 0 and -0.2 at x = 1 give -0.25.
    EXPECT_FLOAT_EQ(getVertexWaveValue(w), 0.5f * (getVertexWaveValue(gc.at(0, 0)) + getVertexWaveValue(gc.at(1, 0))));
    // Indices are handed out in sequence, so the newest vertex holds the count less one.
    EXPECT_EQ(getVertexTableIndex(w), int(c.m_vertexIndexCount) - 1);
    EXPECT_EQ(getEdgeIndex(e), oldIndex); // the first half keeps the old edge
    EXPECT_EQ(c.getVertexType(w), Gridlane::eRegular);
    ASSERT_TRUE(getVertexOriginList(w));
    EXPECT_NEAR(getVertexOriginList(w)->front().point.x, 0.5, 1e-6);
    // An edge that carries an arc is refused, the mesh unchanged.
    int const vertices = gc.g.mesh.numVertices();
    TopoMeshEdge const onArc = a->edges()[0];
    EXPECT_ANY_THROW({
        try {
            Gridlane::splitEdge(w, c, onArc->face(), onArc, Point(1.5, 1, 0));
        } catch (GridlaneError* err) {
            delete err;
            throw 1;
        }
    });
    EXPECT_EQ(gc.g.mesh.numVertices(), vertices);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCMeshEdits, EachComplexKeepsItsOwnCellsThroughSplits) {
    GridComplex gc(3);
    MSCImp& c = *gc.c;
    c.createDual();
    MSCCell* primal = new MSCCell(0, &c);
    MSCCell* dual = new MSCCell(0, c.dual());
    TopoMeshEdge const e = vxGeom::TopoMesh::findEdge(gc.at(1, 1), gc.at(2, 1));
    ASSERT_TRUE(e && e->twin());
    TopoMeshFace const f = e->face(), g = e->twin()->face();
    c.setFaceCell(f, primal);
    // The same face gets a different cell in each complex, so a split that copied one complex's
    // cell into the other would be noticed.
    c.dual()->setFaceCell(f, dual);
    TopoMeshVertex w;
    Gridlane::splitEdge(w, c, f, e, Point(1.5, 1, 0));
    // The faces at the new vertex hold the cells of the faces they were cut from, per complex.
    vx::vector<TopoMeshFace> fan;
    vx::vector<TopoMeshEdge> opposite;
    faceFan(w, fan, opposite);
    // An inner edge has two faces, and the split cuts both in two, so four faces meet at the new
    // vertex.
    ASSERT_EQ(fan.size(), 4u);
    int inPrimal = 0, inDual = 0;
    for (TopoMeshFace h : fan) {
        if (c.getFaceCell(h) == primal) ++inPrimal;
        if (c.dual()->getFaceCell(h) == dual) ++inDual;
        EXPECT_EQ(c.getFaceCell(h) == primal, c.dual()->getFaceCell(h) == dual);
    }
    // The two halves of f carry the cell. The other two faces come from g, which had no cell in
    // either complex.
    EXPECT_EQ(inPrimal, 2);
    EXPECT_EQ(inDual, 2);
    EXPECT_EQ(c.getFaceCell(g), nullptr);
    // The two complexes hand out the same indices.
    EXPECT_EQ(c.m_vertexIndexCount, c.dual()->m_vertexIndexCount);
    // The indices are stored in the mesh elements and shared by both complexes, so unequal counts
    // would make one complex give a new element a slot the other does not expect.
    EXPECT_EQ(c.m_faceIndexCount, c.dual()->m_faceIndexCount);
    // A face split keeps the face and gives the new faces its cell.
    int const index = getFaceIndex(f);
    TopoMeshVertex const centre = Gridlane::splitFace(c, f);
    EXPECT_EQ(getFaceIndex(f), index);
    // The assignments empty both containers and yield them as arguments, so that faces of the
    // earlier fan do not mix with those of the new centre.
    faceFan(centre, fan = {}, opposite = {});
    for (TopoMeshFace h : fan) EXPECT_EQ(c.getFaceCell(h), primal);
}

TEST(MSCMeshEdits, MovingADeepestWithASplitKeepsTheStarConsistent) {
    GridComplex gc(4);
    MSCImp& c = *gc.c;
    TopoMeshVertex const s = gc.at(2, 2), d = gc.at(3, 2);
    auto* star = new VertexStar(s);
    Wedge w;
    w.m_ascending = true;
    w.m_deepest = d;
    // The deepest is stored twice, as a field and as the wedge's first vertex, and the two must
    // agree. The checks after the split look at both.
    w.m_vertices = {d};
    star->m_wedges.push_back(w);
    setVertexStar(s, star);
    c.setVertexType(s, Gridlane::eSaddle);
    c.setVertexType(d, Gridlane::eAscendingSaddleDeepest);
    // The new vertex m lies between s and d and takes over d's role, because the wedge's first
    // step must be a neighbour of s and d no longer is one.
    TopoMeshVertex const m = Gridlane::splitEdgeMovingDeepest(c, vxGeom::TopoMesh::findEdge(s, d));
    EXPECT_EQ(star->wedges()[0].deepest(), m);
    EXPECT_EQ(star->wedges()[0].vertices()[0], m);
    EXPECT_EQ(c.getVertexType(m), Gridlane::eAscendingSaddleDeepest);
    EXPECT_EQ(c.getVertexType(d), Gridlane::eRegular); // no saddle keeps it as a deepest
}

// A path must never split the edge from a saddle to one of its wedges' deepests: the star keeps
// the deepest as the wedge's first step, which must stay a neighbour. The deepest may be a
// saddle deepest or an extremum itself.
TEST(MSCArcs, AnEdgeFromASaddleToItsDeepestIsNeverFreeForAPath) {
    for (int deepestType : {Gridlane::eAscendingSaddleDeepest, Gridlane::eMaximum, Gridlane::eMinimum}) {
        SCOPED_TRACE(deepestType);
        GridComplex gc(4);
        MSCImp& c = *gc.c;
        TopoMeshVertex const s = gc.at(2, 2), d = gc.at(3, 2), other = gc.at(2, 3);
        auto* star = new VertexStar(s);
        Wedge w;
        w.m_ascending = deepestType != Gridlane::eMinimum;
        w.m_deepest = d;
        w.m_vertices = {d};
        star->m_wedges.push_back(w);
        setVertexStar(s, star);
        c.setVertexType(s, Gridlane::eSaddle);
        c.setVertexType(d, deepestType);
        // With the same type as d, this vertex shows that the edge is refused because of the
        // saddle's star and not because of the type at its end.
        c.setVertexType(other, deepestType); // same type, but no deepest of the saddle
        // Both half-edges are tried, so the answer may not depend on which end is the saddle.
        for (TopoMeshEdge e : {vxGeom::TopoMesh::findEdge(s, d), vxGeom::TopoMesh::findEdge(d, s)}) {
            EXPECT_TRUE(c.isSaddleDeepestEdge(e->origin(), e->destination()));
            EXPECT_FALSE(c.isEdgeFreeForPath(e, true, false));
        }
        EXPECT_TRUE(c.isEdgeFreeForPath(vxGeom::TopoMesh::findEdge(s, other), true, false));
    }
}

TEST(MSCRegions, ARegionStopsAtArcsAndRestoresItsMarks) {
    GridComplex gc(6);
    MSCImp& c = *gc.c;
    // A vertical arc at x = 3 cuts the grid in two.
    std::vector<TopoMeshVertex> path;
    // The arc runs from one border of the grid to the other. If it stopped short, the region could
    // grow around its end.
    for (int j = 0; j <= 6; ++j) path.push_back(gc.at(3, j));
    gc.arcAlong(path, true);
    TopoMeshFace const seed = vxGeom::TopoMesh::findEdge(gc.at(0, 0), gc.at(1, 0))->face();
    vx::vector<TopoMeshVertex> V;
    vx::vector<TopoMeshFace> F;
    vx::vector<TopoMeshEdge> E;
    MSCCell* cell = new MSCCell(0, &c);
    // The last argument selects the vertices reported: here 2 gives those off the arc, border
    // included, 0 leaves the border out as well, and 3 gives none. The faces found are the same
    // with 2 and 3.
    Gridlane::collectRegion(c, seed, cell, V, F, E, false, false, 2);
    EXPECT_EQ(F.size(), 36u); // 3 by 6 squares of two triangles
    EXPECT_EQ(V.size(), 3u * 7u); // columns 0 to 2, none on the arc
    for (TopoMeshFace f : F) EXPECT_EQ(c.getFaceCell(f), cell);
    EXPECT_EQ(cell->vertices().size(), V.size());
    Gridlane::collectRegion(c, seed, nullptr, V, F, E, false, false, 0);
    // Columns 1 and 2 and rows 1 to 5. The right count from the second call also shows that the
    // first left no marks behind and that the output vectors are refilled, not appended to.
    EXPECT_EQ(V.size(), 2u * 5u); // interior only
    Gridlane::collectRegion(c, seed, nullptr, V, F, E, false, false, 3);
    EXPECT_TRUE(V.empty());
    EXPECT_EQ(F.size(), 36u);
    vx::vector<MSCArc*> arcs;
    Gridlane::collectRegionArcs(c, F, arcs);
    // Six edges of the arc border the region, yet the arc is reported once.
    EXPECT_EQ(arcs.size(), 1u);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
    // Refinement splits the region's inner edges once each.
    vx::vector<TopoMeshVertex> V2;
    vx::vector<TopoMeshFace> F2;
    vx::vector<TopoMeshEdge> E2;
    int const before = gc.g.mesh.numVertices();
    Gridlane::refineRegion(c, seed, nullptr, {}, V, F, E, V2, F2, E2, false, true);
    // Each split adds one vertex, so the growth equals the number of edges in E; an edge split
    // again through its twin would make it larger.
    EXPECT_EQ(gc.g.mesh.numVertices() - before, int(E.size()));
    EXPECT_GT(F2.size(), F.size());
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

TEST(MSCChecks, CheckArcNamesTheFirstBrokenRule) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    MSCArc* two = gc.arcAlong({gc.at(1, 1), gc.at(2, 1)}, true);
    EXPECT_NO_THROW(Gridlane::CheckArc(c, two)); // nothing inside to test
    MSCArc* a = gc.arcAlong({gc.at(1, 3), gc.at(2, 3), gc.at(3, 3), gc.at(4, 3)}, true);
    // Created without an arc, the node does not split the one running through its vertex, which
    // leaves the broken state the check has to find.
    c.createNode(gc.at(3, 3), MSCNode::eMaximum, nullptr); // a node inside the arc
    try {
        Gridlane::CheckArc(c, a);
        ADD_FAILURE() << "no error";
    } catch (GridlaneError* e) {
        // The message gives the condition that was found to hold, a node at an inner vertex, and
        // not the rule that should hold.
        EXPECT_STREQ(e->message, "msc->getVertexNode( vertices[iv] ) != NULL");
        EXPECT_STREQ(e->function, "Gridlane::CheckArc");
        delete e;
    }
    EXPECT_EQ(c.problemPoint().x, 3.0);
    // The diagnostics hold the whole arc of four vertices, while the problem point marks the
    // offending vertex alone.
    EXPECT_EQ(c.diagnosticPolyline().size(), 4u);
}

TEST(MSCLifecycle, TheComplexFreesTheStarsItLeavesAndAReclassificationDropsTheDual) {
    wavefix::IcoSphere s(1.0, 3);
    setWave(s.mesh, cosineProduct3(1.0));
    {
        Complex c(s.mesh);
        ASSERT_TRUE(c->classifyVertices());
        c->createDual();
        EXPECT_NE(c->dual(), nullptr);
        ASSERT_TRUE(c->classifyVertices()); // deletes the quasi-dual; the stars are rebuilt
        EXPECT_EQ(c->dual(), nullptr);
        int stars = 0;
        for (TopoMeshVertex v : s.mesh.vertices()) stars += getVertexStar(v) ? 1 : 0;
        // Shows that stars exist before the complex goes, so that the loop after the block does
        // not pass for lack of any.
        EXPECT_GT(stars, 0);
    } // LeakSanitizer reports any star the complex left behind
    // The mesh outlives the complex, so the stars must be detached from the vertices as well as
    // freed, or the vertices would keep dangling pointers.
    for (TopoMeshVertex v : s.mesh.vertices()) EXPECT_EQ(getVertexStar(v), nullptr);
}

} // namespace

namespace {

// A maximum node at the end of an ascending arc along row 2 of the grid: saddle at (0, 2), maximum
// at (3, 2).
struct ArcToMaximum {
    GridComplex gc;
    MSCArc* arc;
    MSCNode* max;
    ArcToMaximum() {
        arc = gc.arcAlong({gc.at(0, 2), gc.at(1, 2), gc.at(2, 2), gc.at(3, 2)}, true);
        // Type and node live in separate tables and are set separately; moveNode has to carry both
        // to the new vertex.
        gc.c->setVertexType(gc.at(3, 2), Gridlane::eMaximum);
        max = gc.c->createNode(gc.at(3, 2), MSCNode::eMaximum, arc);
    }
};

TEST(MSCMoveNode, AMaximumMovesOntoAFreeNeighbourWithItsArcs) {
    ArcToMaximum f;
    MSCImp& c = *f.gc.c;
    // The result false means that the node itself moved and its pointer stays valid; true, as in
    // the merge test below, means that it was absorbed by another node.
    EXPECT_FALSE(c.moveNode(f.max, f.gc.at(4, 2)));
    EXPECT_EQ(f.max->vertex(), f.gc.at(4, 2));
    EXPECT_EQ(c.getVertexNode(f.gc.at(4, 2)), f.max);
    EXPECT_EQ(c.getVertexNode(f.gc.at(3, 2)), nullptr);
    EXPECT_EQ(c.getVertexType(f.gc.at(4, 2)), Gridlane::eMaximum);
    EXPECT_EQ(c.getVertexType(f.gc.at(3, 2)), Gridlane::eRegular);
    EXPECT_EQ(f.arc->vertices().back(), f.gc.at(4, 2));
    EXPECT_TRUE(checkComplex(c, f.gc.g.mesh));
    // Back along its own arc: the arc is cut right after the new vertex.
    EXPECT_FALSE(c.moveNode(f.max, f.gc.at(3, 2)));
    // The arc had grown by (4, 2) and now loses it again, back to the four vertices from (0, 2) to
    // (3, 2). Appending (3, 2) a second time would have left six.
    EXPECT_EQ(f.arc->vertices().size(), 4u);
    EXPECT_TRUE(checkComplex(c, f.gc.g.mesh));
}

TEST(MSCMoveNode, AMaximumMovedOntoAnotherNodeMergesIntoIt) {
    ArcToMaximum f;
    MSCImp& c = *f.gc.c;
    c.setVertexType(f.gc.at(4, 2), Gridlane::eMaximum);
    MSCNode* other = c.createNode(f.gc.at(4, 2), MSCNode::eMaximum, nullptr);
    std::size_t const nodes = c.nodes().size();
    // After a merge f.max must not be used any more; the checks go through the surviving node and
    // the arc.
    EXPECT_TRUE(c.moveNode(f.max, f.gc.at(4, 2)));
    EXPECT_EQ(c.nodes().size(), nodes - 1); // the moved node is gone
    EXPECT_EQ(f.arc->node(1), other);
    EXPECT_EQ(f.arc->vertices().back(), f.gc.at(4, 2)); // one vertex further
    EXPECT_TRUE(other->hasArc(f.arc));
    EXPECT_TRUE(checkComplex(c, f.gc.g.mesh));
}

TEST(MSCMoveNode, ARefusedMoveChangesNothing) {
    struct Row {
        char const* name;
        // The rows hold functions instead of vertices because a fresh fixture is built for each
        // row, and its vertices do not exist yet when the table is made.
        std::function<void(ArcToMaximum&)> prepare;
        std::function<TopoMeshVertex(ArcToMaximum&)> target;
    };
    std::vector<Row> const rows = {
        // A target on the wrong side that is no saddle deepest.
        {"minimum target", [](ArcToMaximum& f) { f.gc.c->setVertexType(f.gc.at(4, 2), Gridlane::eMinimum); },
         [](ArcToMaximum& f) { return f.gc.at(4, 2); }},
        // A target that is not a neighbour of the node's vertex.
        {"far target", [](ArcToMaximum&) {}, [](ArcToMaximum& f) { return f.gc.at(5, 5); }},
        // A target on an arc of the other kind.
        {"descending arc through the target",
         [](ArcToMaximum& f) { f.gc.arcAlong({f.gc.at(4, 0), f.gc.at(4, 1), f.gc.at(4, 2), f.gc.at(4, 3)}, false); },
         [](ArcToMaximum& f) { return f.gc.at(4, 2); }},
    };
    for (Row const& row : rows) {
        ArcToMaximum f;
        MSCImp& c = *f.gc.c;
        row.prepare(f);
        TopoMeshVertex const t = row.target(f);
        // Recorded after prepare, so the comparison covers the state just before the move,
        // including the type a row has set on the target.
        int const typeT = c.getVertexType(t);
        std::size_t const arcVertices = f.arc->vertices().size();
        bool threw = false;
        try {
            c.moveNode(f.max, t);
        } catch (GridlaneError* e) {
            threw = true;
            delete e;
        }
        EXPECT_TRUE(threw) << row.name;
        // Vertex, types and arc length must be as before, so moveNode has to finish its checks
        // before it changes anything.
        EXPECT_EQ(f.max->vertex(), f.gc.at(3, 2)) << row.name;
        EXPECT_EQ(c.getVertexType(f.gc.at(3, 2)), Gridlane::eMaximum) << row.name;
        EXPECT_EQ(c.getVertexType(t), typeT) << row.name;
        EXPECT_EQ(f.arc->vertices().size(), arcVertices) << row.name;
        EXPECT_TRUE(checkComplex(c, f.gc.g.mesh)) << row.name;
    }
}

TEST(MSCNodes, RemovingASaddlesArcsAndIsolatedNodesRetypesTheirVertices) {
    GridComplex gc;
    MSCImp& c = *gc.c;
    TopoMeshVertex const s = gc.at(2, 2);
    c.setVertexType(s, Gridlane::eSaddle);
    setVertexStar(s, new VertexStar(s));
    MSCArc* up = gc.arcAlong({s, gc.at(3, 2), gc.at(4, 2)}, true);
    // arcAlong has already made the saddle node at s, so the second arc needs no node of its own
    // and is built directly.
    MSCArc* down = c.createArc(s, false, true);
    down->addVertex(c, gc.at(1, 2));
    c.addVertexArc(gc.at(1, 2), down);
    c.setVertexType(gc.at(4, 2), Gridlane::eMaximum);
    c.createNode(gc.at(4, 2), MSCNode::eMaximum, up);
    c.setVertexType(gc.at(1, 2), Gridlane::eMinimum);
    c.createNode(gc.at(1, 2), MSCNode::eMinimum, down);
    // With both arcs gone, the saddle and the two extrema have none left. All three nodes go,
    // their vertices become regular, and the saddle's star is freed.
    Gridlane::RemoveSaddleArcs(c, {up, down});
    EXPECT_TRUE(c.arcs().empty());
    EXPECT_TRUE(c.nodes().empty()); // the saddle and both emptied extrema
    EXPECT_EQ(getVertexStar(s), nullptr);
    EXPECT_EQ(c.getVertexType(s), Gridlane::eRegular);
    EXPECT_EQ(c.getVertexType(gc.at(4, 2)), Gridlane::eRegular);
    // Nodes left without arcs are freed, a saddle's star with them.
    TopoMeshVertex const lone = gc.at(4, 4);
    c.setVertexType(lone, Gridlane::eSaddle);
    setVertexStar(lone, new VertexStar(lone));
    // A node made without an arc is isolated from the start, so the cleanup has to find it without
    // an arc deletion leading there.
    c.createNode(lone, MSCNode::eSaddle, nullptr);
    Gridlane::RemoveIsolatedNodes(c);
    EXPECT_TRUE(c.nodes().empty());
    EXPECT_EQ(getVertexStar(lone), nullptr);
    EXPECT_EQ(c.getVertexType(lone), Gridlane::eRegular);
    EXPECT_TRUE(checkComplex(c, gc.g.mesh));
}

} // namespace
