#include "RemeshPaths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The file a path names once its links are followed (also a link to nothing yet); false with the
// reason when a link cannot be followed.
bool followLinks(std::string const& path, fs::path& target, std::string& error) {
    std::error_code code;
    target = fs::path(path);
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, code)); ++hops) {
        fs::path const named = fs::read_symlink(target, code);
        if (code || hops == 40) {
            error = "cannot follow the link " + path + (code ? ": " + code.message() : ": too many levels");
            return false;
        }
        target = named.is_absolute() ? named : target.parent_path() / named;
    }
    return true;
}

struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // the normalised path, for files that do not exist yet

    bool same(Identity const& other) const {
        if (exists || other.exists) return exists && other.exists && device == other.device && inode == other.inode;
        return name == other.name;
    }
};

Identity identify(fs::path const& target) {
    Identity id;
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
    } else {
        std::error_code code;
        id.name = fs::weakly_canonical(fs::absolute(target, code), code).string();
    }
    return id;
}

// Creates and removes an empty file beside the target, the way the writer creates its temporary
// file.
bool canCreateBeside(fs::path const& target, std::string const& path, std::string& error) {
    fs::path const folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int const fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(pattern.c_str());
    return true;
}

bool checkOutput(HostPath const& output, fs::path& target, std::string& error) {
    if (!followLinks(output.path, target, error)) return false;
    std::error_code code;
    fs::file_status const status = fs::status(target, code);
    if (fs::is_directory(status)) {
        error = "cannot write " + output.path + " (" + output.role + "): it is a directory";
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or a pipe is opened only when the result is complete; opening a pipe now would
        // wait for its reader.
        if (::access(target.c_str(), W_OK) != 0) {
            error = "cannot open " + output.path + " (" + output.role + "): " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!canCreateBeside(target, output.path, error)) {
        error += " (" + output.role + ")";
        return false;
    }
    return true;
}

} // namespace

bool checkHostPaths(std::vector<HostPath> const& inputs, std::vector<HostPath> const& outputs, std::string& error) {
    std::vector<Identity> in;
    for (HostPath const& input : inputs) {
        fs::path target;
        std::string ignored;
        in.push_back(followLinks(input.path, target, ignored) ? identify(target) : Identity());
    }
    std::vector<Identity> out;
    for (HostPath const& output : outputs) {
        fs::path target;
        if (!checkOutput(output, target, error)) return false;
        Identity const id = identify(target);
        bool const ordinary = !id.exists || fs::is_regular_file(fs::status(target));
        for (std::size_t i = 0; i < in.size(); ++i)
            if (in[i].exists && id.same(in[i])) {
                error = output.role + " " + output.path + " is the same file as " + inputs[i].role + " " +
                        inputs[i].path + "; refusing to overwrite an input";
                return false;
            }
        // Two outputs may share a device or a pipe (several results into one stream), not a file.
        for (std::size_t o = 0; ordinary && o < out.size(); ++o)
            if (id.same(out[o])) {
                error = output.role + " " + output.path + " is the same file as " + outputs[o].role + " " +
                        outputs[o].path + "; each output needs a file of its own";
                return false;
            }
        out.push_back(id);
    }
    return true;
}
