#include "RemeshOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "Interface.h"

namespace {

// An output file written so that nothing at its path is lost when writing fails.
//
// A regular file (or a path with nothing there yet) is written to a new temporary file beside it,
// which replaces the path by a rename once everything was written: an existing file is replaced
// only by a complete new one, and a failure removes only the temporary file. A symbolic link is
// followed, so the file it names is replaced and the link stays. A path that is something else
// (a device, a pipe) is written in place and never removed; a directory is refused.
class OutputFile {
  public:
    explicit OutputFile(std::string const& path) : m_path(path) {
        namespace fs = std::filesystem;
        std::error_code code;
        fs::path target(path);
        // Follow links, also to a file that does not exist yet.
        for (int hops = 0; fs::is_symlink(fs::symlink_status(target, code)); ++hops) {
            fs::path const named = fs::read_symlink(target, code);
            if (code || hops == 40) {
                m_error = "cannot follow the link " + path + (code ? ": " + code.message() : ": too many levels");
                return;
            }
            target = named.is_absolute() ? named : target.parent_path() / named;
        }
        fs::file_status const status = fs::status(target, code);
        if (fs::is_directory(status)) {
            m_error = "cannot write " + path + ": it is a directory";
            return;
        }
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            // A device or a pipe: write into it; it is not ours to remove.
            if (!(m_file = std::fopen(target.c_str(), "wb"))) m_error = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        m_target = target.string();
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        int const fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            m_error = "cannot create " + path + ": " + std::strerror(errno);
            return;
        }
        m_temporary = pattern;
        // mkstemp makes the file private; the output gets the permissions of a newly created file.
        mode_t const mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        if (!(m_file = ::fdopen(fd, "w+b"))) {
            m_error = "cannot create " + path + ": " + std::strerror(errno);
            ::close(fd);
            discardTemporary();
        }
    }
    ~OutputFile() {
        if (m_file) std::fclose(m_file);
        discardTemporary();
    }
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    std::FILE* get() const { return m_file; }

    // Reads back what was written so far, before it is put in place: `check` gets the file at its
    // start. A device or a pipe cannot be read back and passes.
    bool readBack(std::function<bool(std::FILE*)> const& check) {
        if (!m_file || m_temporary.empty()) return true;
        if (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0) return false;
        bool const ok = check(m_file);
        return std::fseek(m_file, 0, SEEK_END) == 0 && ok;
    }

    // Closes the file and puts it in place; false (nothing at the path changed, unless it is a
    // device or a pipe) when anything failed to be written.
    bool finish(std::string& error) {
        if (!m_file) {
            error = m_error;
            return false;
        }
        bool failed = std::fflush(m_file) != 0 || std::ferror(m_file) != 0;
        int code = failed ? errno : 0;
        if (!failed && !m_temporary.empty() && ::fsync(::fileno(m_file)) != 0) {
            failed = true;
            code = errno;
        }
        if (std::fclose(m_file) != 0 && !failed) {
            failed = true;
            code = errno;
        }
        m_file = nullptr;
        if (!failed && !m_temporary.empty()) {
            if (std::rename(m_temporary.c_str(), m_target.c_str()) == 0) {
                m_temporary.clear();
            } else {
                failed = true;
                code = errno;
            }
        }
        discardTemporary();
        if (failed) error = "cannot write " + m_path + (code ? std::string(": ") + std::strerror(code) : "");
        return !failed;
    }

  private:
    void discardTemporary() {
        if (!m_temporary.empty()) std::remove(m_temporary.c_str());
        m_temporary.clear();
    }

    std::string m_path;      // as the user gave it, for messages
    std::string m_target;    // the file the temporary file replaces
    std::string m_temporary; // the temporary file while it is ours; empty otherwise
    std::FILE* m_file = nullptr;
    std::string m_error; // why the file could not be opened
};

// The engine's byte stream over a C file.
class FileStream : public Gridlane::Stream {
  public:
    explicit FileStream(std::FILE* file) : m_file(file) {}
    int write(void const* data, int count) override {
        return count > 0 ? static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(count), m_file)) : 0;
    }
    int read(void* data, int count) override {
        return count > 0 ? static_cast<int>(std::fread(data, 1, static_cast<std::size_t>(count), m_file)) : 0;
    }

  private:
    std::FILE* m_file;
};

// A stream that compares what is written to it with the bytes of a file, from where the file
// stands.
class ComparingStream : public Gridlane::Stream {
  public:
    explicit ComparingStream(std::FILE* file) : m_file(file) {}
    int write(void const* data, int count) override {
        if (count <= 0) return 0;
        m_buffer.resize(static_cast<std::size_t>(count));
        std::size_t const n = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        if (n != m_buffer.size() || std::memcmp(m_buffer.data(), data, n) != 0) m_same = false;
        return static_cast<int>(n);
    }
    int read(void*, int) override { return 0; }
    // True when everything written matched and the file has nothing more.
    bool matchedAll() { return m_same && std::fgetc(m_file) == EOF; }

  private:
    std::FILE* m_file;
    std::string m_buffer;
    bool m_same = true;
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

bool writeMeshObj(std::string const& path, Gridlane::Interface const& engine, ModelFrame const& frame,
                  std::string& error, int colourAttribute) {
    if (engine.currentPhase() >= Gridlane::Interface::eFinalMesh && engine.getNumFaces() == 0) {
        error = "no quad patch layout could be built from this mesh: the final mesh is empty; nothing written";
        return false;
    }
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
            std::fprintf(f, "v %.9g %.9g %.9g", frame.toUser(0, engine.getVertexPositionX(v)),
                         frame.toUser(1, engine.getVertexPositionY(v)), frame.toUser(2, engine.getVertexPositionZ(v)));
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

bool writeLinesObj(std::string const& path, Gridlane::Interface& engine, ModelFrame const& frame, std::string& error) {
    OutputFile out(path);
    if (std::FILE* f = out.get()) {
        long long written = 0; // vertices written so far
        std::fprintf(f, "# gridlane-remesh: flow and feature lines\no flow_lines\n");
        for (int type = 0; type <= Gridlane::Interface::ctFeature; ++type) {
            for (int arc = 0; arc < engine.getNumArcs(type); ++arc) {
                int const n = engine.getNumArcVertices(type, arc);
                if (n < 2) continue;
                for (int k = 0; k < n; ++k)
                    std::fprintf(f, "v %.9g %.9g %.9g\n", frame.toUser(0, engine.getArcVertexCoord(type, arc, k, 0)),
                                 frame.toUser(1, engine.getArcVertexCoord(type, arc, k, 1)),
                                 frame.toUser(2, engine.getArcVertexCoord(type, arc, k, 2)));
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
            std::fprintf(f, "v %.9g %.9g %.9g\nv %.9g %.9g %.9g\nl %lld %lld\n", frame.toUser(0, e[0]),
                         frame.toUser(1, e[1]), frame.toUser(2, e[2]), frame.toUser(0, e[3]), frame.toUser(1, e[4]),
                         frame.toUser(2, e[5]), written + 1, written + 2);
            written += 2;
        }
    }
    return out.finish(error);
}

bool writeMapping(std::string const& path, Gridlane::Mapping const& mapping, std::string& error) {
    OutputFile out(path);
    if (std::FILE* f = out.get()) {
        FileStream stream(f);
        // A short write leaves the file in error; finish reports it.
        if (mapping.writeToStream(stream) && !out.readBack([](std::FILE* in) {
                FileStream source(in);
                std::unique_ptr<Gridlane::Mapping> const back(Gridlane::Mapping::createFromStream(source));
                if (!back || std::fseek(in, 0, SEEK_SET) != 0) return false;
                ComparingStream written(in);
                return back->writeToStream(written) && written.matchedAll();
            })) {
            error = "the mapping written to " + path + " does not read back as it was written; " + path +
                    " left as it was";
            return false;
        }
    }
    return out.finish(error);
}
