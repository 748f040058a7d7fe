#include "RemeshOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Interface.h"

namespace {

// An output file that is removed again unless it was written completely.
class OutputFile {
  public:
    explicit OutputFile(std::string const& path) : m_path(path), m_file(std::fopen(path.c_str(), "wb")) {
        if (!m_file) m_error = errno;
    }
    ~OutputFile() {
        if (m_file) {
            std::fclose(m_file);
            std::remove(m_path.c_str());
        }
    }
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    std::FILE* get() const { return m_file; }

    // Closes the file; false (the file removed) when anything failed to be written.
    bool finish(std::string& error) {
        if (!m_file) {
            error = std::string("cannot create ") + m_path + ": " + std::strerror(m_error);
            return false;
        }
        bool const failed = std::ferror(m_file) != 0;
        int const closed = std::fclose(m_file);
        m_file = nullptr;
        if (failed || closed != 0) {
            error = std::string("cannot write ") + m_path;
            std::remove(m_path.c_str());
            return false;
        }
        return true;
    }

  private:
    std::string m_path;
    std::FILE* m_file;
    int m_error = 0;
};

// False, with the reason in `error`, when the export has no per-vertex attribute `attribute`.
bool hasVertexAttribute(Gridlane::Interface const& engine, int attribute, char const* purpose, std::string& error) {
    if (attribute < engine.getNumVertexAttributes()) return true;
    error = "the export at phase " + std::to_string(engine.currentPhase()) + " has " +
            std::to_string(engine.getNumVertexAttributes()) + " vertex attributes; there is no attribute " +
            std::to_string(attribute) + " " + purpose;
    return false;
}

} // namespace

bool writeVertexValues(std::string const& path, Gridlane::Interface const& engine, int attribute, std::string& error) {
    if (!hasVertexAttribute(engine, attribute, "to write", error)) return false;
    OutputFile out(path);
    if (std::FILE* f = out.get())
        for (int v = 0; v < engine.getNumVertices(); ++v)
            std::fprintf(f, "%.9g\n", double(engine.getVertexAttribute(v, attribute)));
    return out.finish(error);
}

bool writeMeshObj(std::string const& path, Gridlane::Interface const& engine, std::string& error,
                  int colourAttribute) {
    int const numVertices = engine.getNumVertices();
    bool const coloured = colourAttribute >= 0;
    if (coloured && !hasVertexAttribute(engine, colourAttribute, "to colour the vertices by", error)) return false;
    // The range of the finite values, for the colour ramp.
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    if (coloured)
        for (int v = 0; v < numVertices; ++v) {
            float const a = engine.getVertexAttribute(v, colourAttribute);
            if (!std::isfinite(a)) continue;
            lo = any ? std::min(lo, a) : a;
            hi = any ? std::max(hi, a) : a;
            any = true;
        }

    OutputFile out(path);
    if (std::FILE* f = out.get()) {
        int const numFaces = engine.getNumFaces();
        std::fprintf(f, "# gridlane-remesh: %d vertices, %d faces\n", numVertices, numFaces);
        for (int v = 0; v < numVertices; ++v) {
            std::fprintf(f, "v %.9g %.9g %.9g", double(engine.getVertexPositionX(v)),
                         double(engine.getVertexPositionY(v)), double(engine.getVertexPositionZ(v)));
            if (coloured) {
                float const a = engine.getVertexAttribute(v, colourAttribute);
                float r = 0.5f, g = 0.5f, b = 0.5f;
                if (std::isfinite(a)) {
                    float const t = hi > lo ? (a - lo) / (hi - lo) : 0.5f;
                    // Blue (0) through white (0.5) to red (1).
                    r = t < 0.5f ? 2.0f * t : 1.0f;
                    b = t < 0.5f ? 1.0f : 2.0f * (1.0f - t);
                    g = t < 0.5f ? 2.0f * t : 2.0f * (1.0f - t);
                }
                std::fprintf(f, " %.4g %.4g %.4g", double(r), double(g), double(b));
            }
            std::fputc('\n', f);
        }
        for (int face = 0; face < numFaces; ++face) {
            std::fputc('f', f);
            int const n = engine.getFaceSize(face);
            for (int k = 0; k < n; ++k) std::fprintf(f, " %d", engine.getFaceCorner(face, k) + 1);
            std::fputc('\n', f);
        }
    }
    return out.finish(error);
}

bool writeLinesObj(std::string const& path, Gridlane::Interface& engine, std::string& error) {
    OutputFile out(path);
    if (std::FILE* f = out.get()) {
        long long written = 0; // vertices written so far
        std::fprintf(f, "# gridlane-remesh: flow and feature lines\no flow_lines\n");
        for (int type = 0; type <= Gridlane::Interface::ctFeature; ++type) {
            for (int arc = 0; arc < engine.getNumArcs(type); ++arc) {
                int const n = engine.getNumArcVertices(type, arc);
                if (n < 2) continue;
                for (int k = 0; k < n; ++k)
                    std::fprintf(f, "v %.9g %.9g %.9g\n", double(engine.getArcVertexCoord(type, arc, k, 0)),
                                 double(engine.getArcVertexCoord(type, arc, k, 1)),
                                 double(engine.getArcVertexCoord(type, arc, k, 2)));
                std::fputc('l', f);
                for (int k = 0; k < n; ++k) std::fprintf(f, " %lld", written + k + 1);
                std::fputc('\n', f);
                written += n;
            }
        }
        std::fprintf(f, "o feature_lines\n");
        for (int i = 0; i < engine.getNumFeatureEdges(); ++i) {
            float e[9];
            engine.getFeatureEdge(i, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
            std::fprintf(f, "v %.9g %.9g %.9g\nv %.9g %.9g %.9g\nl %lld %lld\n", double(e[0]), double(e[1]),
                         double(e[2]), double(e[3]), double(e[4]), double(e[5]), written + 1, written + 2);
            written += 2;
        }
    }
    return out.finish(error);
}
