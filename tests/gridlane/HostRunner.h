#pragma once
// Runs the command-line host gridlane-remesh as a program (no shell) in a scratch folder of its
// own per test, keeping its exit status, standard output and standard error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace hosttest {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1; // exit status; 128 + signal when killed
    bool timedOut = false; // still running at the time-out, then killed
    std::string out;
    std::string err;
};

inline std::string readText(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int countLines(std::string const& text, std::string const& prefix = "") {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef GRIDLANE_REMESH_PATH
        GTEST_SKIP() << "the host program is not part of this build";
#else
        host = GRIDLANE_REMESH_PATH;
#endif
        // One folder per test; a parameterised test's names hold slashes, which become underscores
        // so that the folder is one level and goes away whole.
        std::string name = std::string("remesh-host-") + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::path(::testing::TempDir()) / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the host with the arguments; no shell is involved. A run still going after
    // `timeoutSeconds` (a hang guard, far beyond any honest run) is killed and marked timed out.
    // With interruptWhen, the host gets SIGINT (Ctrl-C) as soon as interruptWhen() is true (asked
    // every 20 ms while it runs).
    HostRun run(std::vector<std::string> const& args, double timeoutSeconds = 600.0,
                std::function<bool()> const& interruptWhen = {}) {
        fs::path const outPath = dir / "stdout.txt";
        fs::path const errPath = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {host};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        HostRun r;
        int const spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << host;
            return r;
        }
        auto const start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        int wstatus = 0;
        bool interrupted = false;
        for (;;) {
            pid_t const done = waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) break;
            if (done < 0) {
                ADD_FAILURE() << "lost the host process";
                return r;
            }
            if (interruptWhen && !interrupted && interruptWhen()) {
                kill(pid, SIGINT);
                interrupted = true;
            }
            if (elapsed() > timeoutSeconds) {
                r.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = readText(outPath);
        r.err = readText(errPath);
        return r;
    }

    // The OBJ text of the benchmarks' shape generator's shape of that name, written into the test's
    // folder; empty when this build has no generator (the benchmarks are not part of it), or a
    // failure when it does not make the shape.
    std::string generatedShape(std::string const& name) {
#ifdef GRIDLANE_MAKESHAPE_PATH
        std::string const engine = std::exchange(host, GRIDLANE_MAKESHAPE_PATH);
        fs::path const made = dir / (name + ".obj");
        HostRun const shape = run({name, made.string()});
        host = engine;
        EXPECT_EQ(shape.status, 0) << shape.err;
        return shape.status == 0 ? readText(made) : std::string();
#else
        (void)name;
        return {};
#endif
    }

    // Writes a file into the test's folder and gives its path.
    fs::path write(std::string const& name, std::string const& text) {
        fs::path const p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    std::string host;
    fs::path dir;
};

} // namespace hosttest
