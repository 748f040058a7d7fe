// The walk between the parameterization's cells: side transitions, the non-linear transfer of
// coordinates across a side, and the search for the cell of a vertex from a home cell.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CellParameterization.h"
#include "ElementAttributeSlots.h"
#include "Parameters.h"

using vxGeom::TopoMeshVertex;
using vxLinear::Point;
using vxLinear::Point2;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2.0;
// The most cell steps a rigid walk goes round one node (see locateInCell): inside the surface, the
// second cell round (the third lies over the first one's neighbour on the node's other side, or
// over the first itself round a node of valence 3); on the boundary the third (the fourth lies
// over the first).
constexpr int kInsideWinding = 2;
constexpr int kBoundaryWinding = 3;

// The length of the template's side at a corner of the given valence (transition mode 1).
double sideScale(int valence) {
    static constexpr float kScale[7] = {1.0f, 1.0f, 1.0f, 0.8f, 1.0f, 0.8f, 0.6f};
    return valence >= 0 && valence < 7 ? double(kScale[valence]) : 0.5;
}

// The corner angle of a node of the given valence; a right angle for a valence that has none.
double cornerAngle(int valence) { return valence > 0 ? 2.0 * kPi / double(valence) : kHalfPi; }

Point2 lerp(Point2 const& a, Point2 const& b, double t) { return a + (b - a) * t; }
Point lerp(Point const& a, Point const& b, double t) { return a + (b - a) * t; }

} // namespace

CellParameterization::RouteNodes CellParameterization::RouteNodes::of(Cell const& cell) {
    RouteNodes nodes;
    for (int k = 0; k < 4; ++k) {
        TopoMeshVertex const x = cell.cornerVertex[k];
        if (!x || std::find(nodes.node, nodes.node + nodes.count, x) != nodes.node + nodes.count) continue;
        nodes.node[nodes.count] = x;
        nodes.around[nodes.count] = cell.cornerCells[k];
        ++nodes.count;
    }
    return nodes;
}

CellParameterization::RouteNodes CellParameterization::RouteNodes::along(Cell const& next) const {
    RouteNodes kept = of(next);
    for (int i = 0; i < kept.count; ++i)
        for (int j = 0; j < count; ++j)
            if (node[j] == kept.node[i]) kept.steps[i] = steps[j] + 1;
    return kept;
}

bool CellParameterization::RouteNodes::wound() const {
    for (int i = 0; i < count; ++i) {
        int const s = steps[i];
        if (node[i]->onBoundary()) {
            if (s > kBoundaryWinding) return true;
            continue;
        }
        // Inside the surface the cells round the node close up: not farther than the other way round.
        if (s > kInsideWinding || (around[i] > 0 && s > around[i] - s)) return true;
    }
    return false;
}

CellTransform CellParameterization::sideTransition(Cell const& home, TopoMeshVertex q, int k) const {
    CellSide const& side = home.side[k];
    int const va = home.cornerValence[k];
    int const vb = home.cornerValence[(k + 1) % 4];
    if ((va == 4 && vb == 4) || !parameters().cellWalkOption || va <= 0 || vb <= 0) return side.transition;

    double const d1 = (q->point() - home.cornerPoint[k]).length();
    double const d2 = (q->point() - home.cornerPoint[(k + 1) % 4]).length();
    double d = d1 / (d1 + d2);
    if (std::isnan(d)) d = 0.5;
    double const a = 2.0 * kPi / double(va);
    double const b = 2.0 * kPi / double(vb);
    double const theta = (a - kHalfPi) * (1.0 - d) + (kHalfPi - b) * d;
    double const shear = 2.0 * double(std::sin(float(theta)));

    CellTransform toSide0, fromSide0;
    setRotation(toSide0, (4 - k) % 4);
    setRotation(fromSide0, k);
    CellTransform const shearing{1.0, shear, 0.0, 0.0, 1.0, 0.0};
    return compose(compose(compose(side.transition, toSide0), shearing), fromSide0);
}

bool CellParameterization::transferCoordinates(Cell const& home, int k, double& u, double& v) const {
    int const h = home.side[k].neighbour;
    if (h < 0 || std::size_t(h) >= cells.size()) return true;
    Cell const& other = cells[std::size_t(h)];
    int const mode = parameters().transitionMode;

    if (mode == 9) {
        Point const x = lerp(lerp(other.cornerPoint[0], other.cornerPoint[1], u),
                             lerp(other.cornerPoint[3], other.cornerPoint[2], u), v);
        return inverseBilinear3D(x, home.cornerPoint[0], home.cornerPoint[1], home.cornerPoint[3], home.cornerPoint[2], u,
                                 v);
    }

    double a = cornerAngle(home.cornerValence[k]);
    double b = cornerAngle(home.cornerValence[(k + 1) % 4]);
    if (mode == 2) {
        a = (a + kHalfPi) / 2.0;
        b = (b + kHalfPi) / 2.0;
    }
    double ca = 1.0, cb = 1.0;
    if (mode == 1) {
        ca = sideScale(home.cornerValence[k]);
        cb = sideScale(home.cornerValence[(k + 1) % 4]);
    }
    int j = -1;
    for (int s = 0; s < 4 && j < 0; ++s)
        if (other.side[s].neighbour == home.index) j = s;
    if (j < 0) return true;
    if (mode == 3 || mode == 4) {
        double const away[4] = {v, 1.0 - u, 1.0 - v, u};
        double const w = std::clamp(away[j], 0.0, 1.0);
        a += (kHalfPi - a) * w;
        b += (kHalfPi - b) * w;
    }

    double const sa = double(std::sin(float(a))), cosa = double(std::cos(float(a)));
    double const sb = double(std::sin(float(b))), cosb = double(std::cos(float(b)));
    Point2 const p[6] = {{-ca * sa, 1.0 - ca * cosa}, {0.0, 1.0}, {ca * sa, 1.0 - ca * cosa},
                         {-cb * sb, cb * cosb},       {0.0, 0.0}, {cb * sb, cb * cosb}};
    static constexpr int kOther[4] = {4, 1, 2, 5};
    static constexpr int kHome[4] = {1, 4, 3, 0};
    Point2 n[4], m[4];
    for (int i = 0; i < 4; ++i) {
        n[i] = p[kOther[(i - j + 4) % 4]];
        m[i] = p[kHome[(i - k + 4) % 4]];
    }
    Point2 const x = lerp(lerp(n[0], n[1], u), lerp(n[3], n[2], u), v);
    return inverseBilinear2D(x, m[0], m[1], m[3], m[2], u, v);
}

int CellParameterization::locateInCell(Cell const& home, CellLocation& loc, int depth, int from, Crossing crossing,
                                       RouteNodes const* route) const {
    TopoMeshVertex const q = loc.vertex;
    int c = getVertexCell(q);
    if (c < 0) {
        for (int i = 0; i < 4; ++i)
            if (home.cornerVertex[i] == q) {
                Point2 const corner = squareCorner(i);
                loc.transform = CellTransform::constant(corner.x, corner.y);
                loc.u = corner.x;
                loc.v = corner.y;
                return 0;
            }
        c = ~c;
    }
    // Rigid crossings do not bend the cells round a node of valence other than 4 into its angle: laid
    // out rigidly, every cell one step farther round a node turns a quarter more, so that the third
    // cell round a node inside the surface lies over the first one's neighbour on the node's other
    // side, and the fourth over the first itself (round a node on the boundary the third lies
    // across the first's boundary side, where nothing else is). Such a sheet would answer for points
    // of the home square quads away from them. Nor does a rigid walk go round a node inside the
    // surface the long way: round a node of valence 3 the second cell is the first one's own
    // neighbour, laid a quarter turn from where that neighbour lies, and a vertex reached through it
    // lands apart from where the cells on the short way lay it. This holds for every node of the
    // route, not only the home cell's: where a node of valence 7 or more keeps the walk from the
    // third cell round it, the walk went round a neighbouring node of valence 3 to reach it,
    // laying its vertices a quad and a half from the place that the cells of the side between them
    // give them.
    RouteNodes own;
    if (crossing == Crossing::eRigid && !route) {
        own = RouteNodes::of(home);
        route = &own;
    }
    if (c == home.index) {
        if (route && route->wound()) return -1;
        loc.transform = CellTransform();
        loc.u = getVertexCellU(q);
        loc.v = getVertexCellV(q);
        return 0;
    }
    // Coordinates and map of the neighbour across the home side, carried into the home frame.
    auto cross = [&](int side, double& u, double& v, CellTransform& transform) {
        if (crossing != Crossing::eBent) {
            CellTransform const& stored = home.side[side].transition;
            stored.apply(u, v);
            transform = compose(transform, stored);
            return true;
        }
        if (!transferCoordinates(home, side, u, v)) return false;
        transform = compose(transform, sideTransition(home, q, side));
        return true;
    };
    for (int i = 0; i < 4; ++i)
        if (home.side[i].neighbour == c) {
            if (route && route->along(cells[std::size_t(c)]).wound()) return -1;
            double u = getVertexCellU(q), v = getVertexCellV(q);
            CellTransform transform;
            if (!cross(i, u, v, transform)) return -1;
            loc.transform = transform;
            loc.u = u;
            loc.v = v;
            return 1;
        }
    if (depth >= searchDepth()) return -1;

    // The crossings farther out.
    Crossing const onwardCrossing = crossing == Crossing::eRigidIntoHome ? Crossing::eBent : crossing;
    int best = 100;
    // Takes the location found through the home side when it is the shortest so far.
    auto consider = [&](int side, int steps, CellLocation const& found) {
        if (steps < 0 || steps >= best) return;
        double u = found.u, v = found.v;
        CellTransform transform = found.transform;
        if (!cross(side, u, v, transform)) return;
        loc.transform = transform;
        loc.u = u;
        loc.v = v;
        best = steps;
    };

    int const walkMode = parameters().cellWalkMode;
    if (walkMode != 1) {
        // Out through the sides next to the corner nearest q, the nearer sides first.
        int e = 0;
        double nearest = std::numeric_limits<double>::max();
        for (int i = 0; i < 4; ++i) {
            double const d = (q->point() - home.cornerPoint[i]).length();
            if (d < nearest) {
                nearest = d;
                e = i;
            }
        }
        int tried = 0;
        for (int side : {(e + 3) % 4, e, (e + 1) % 4, (e + 2) % 4}) {
            if (tried == 2) break;
            int const g = home.side[side].neighbour;
            if (g < 0 || g == from || std::size_t(g) >= cells.size()) continue;
            ++tried;
            CellLocation found;
            found.vertex = q;
            RouteNodes const onward = route ? route->along(cells[std::size_t(g)]) : RouteNodes();
            if (route && onward.wound()) continue;
            consider(side,
                     locateNeighbour(cells[std::size_t(g)], found, depth + 1, home.index, onwardCrossing,
                                     route ? &onward : nullptr),
                     found);
        }
    }
    if (walkMode > 0 && std::size_t(home.index) < neighbourhoods.size()) {
        // Along the breadth-first way to q's cell.
        for (CellReach const& r : neighbourhoods[std::size_t(home.index)]) {
            if (r.cell != c) continue;
            if (r.firstSide >= 0) {
                int const g = home.side[r.firstSide].neighbour;
                if (g >= 0 && std::size_t(g) < cells.size()) {
                    CellLocation found;
                    found.vertex = q;
                    RouteNodes const onward = route ? route->along(cells[std::size_t(g)]) : RouteNodes();
                    if (!(route && onward.wound()))
                        consider(r.firstSide,
                                 locateNeighbour(cells[std::size_t(g)], found, depth + 1, home.index,
                                                 onwardCrossing, route ? &onward : nullptr),
                                 found);
                }
            }
            break;
        }
    }
    return best < 100 ? best + 1 : -1;
}

int CellParameterization::locateNeighbour(Cell const& home, CellLocation& loc, int depth, int from,
                                          Crossing crossing, RouteNodes const* route) const {
    int const steps = locateInCell(home, loc, depth, from, crossing, route);
    if (steps >= 0 && isLocked(loc.vertex)) loc.transform = CellTransform::constant(loc.u, loc.v);
    return steps;
}
