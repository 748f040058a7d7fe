#pragma once
// Writing what the engine exported: the mesh as OBJ polygons, the flow and feature lines as OBJ
// polylines, the mapping back to the input surface in its stream format.
//
// Every file is written to a temporary file beside its path and renamed into place once it is
// complete: a failed write leaves whatever was at the path as it was. A symbolic link is followed
// (the file it names is replaced); a device or a pipe is written in place; a directory is refused.

#include <string>

#include "RemeshInput.h"

namespace Gridlane {
class Interface;
class Mapping;
}

// Writes the exported vertices and faces (triangles, quads or any polygon, as they come) as "v"
// and "f" lines. With colourAttribute naming one of the exported per-vertex attributes, every "v"
// line also carries a colour for that value: blue at the smallest finite value, white half-way,
// red at the largest (grey for values that are not finite). False, with the reason in `error` and
// the path left as it was, when the file cannot be written or the attribute does not exist.
// Positions are mapped from the engine's model back to the user's through `frame`. From the final
// phase on, an empty final mesh (no quad patch layout could be built) is refused the same way: it
// is a failed run, not a result.
bool writeMeshObj(std::string const& path, Gridlane::Interface const& engine, ModelFrame const& frame,
                  std::string& error, int colourAttribute = -1);

// Writes the exported per-vertex attribute `attribute` as text, one value per line ("%.9g"), in
// the order of the exported vertices. False, with the reason in `error` and the path left as it was,
// when the file cannot be written or the attribute does not exist.
bool writeVertexValues(std::string const& path, Gridlane::Interface const& engine, int attribute, std::string& error);

// Writes the exported arcs of the complex as polylines of the object "flow_lines" and the
// exported feature edges as segments of the object "feature_lines" ("v" and "l" lines). False,
// with the reason in `error` and the path left as it was, when the file cannot be written.
// Positions are mapped back through `frame`.
bool writeLinesObj(std::string const& path, Gridlane::Interface& engine, ModelFrame const& frame, std::string& error);

// Writes the mapping in the engine's mapping stream format, then reads the file back before it is
// put in place: the mapping re-created from it must write exactly the same bytes again. False,
// with the reason in `error` and the path left as it was, when the file cannot be written or does
// not read back. A device or a pipe is written without the check.
bool writeMapping(std::string const& path, Gridlane::Mapping const& mapping, std::string& error);
