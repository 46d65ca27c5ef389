// Runs release_server.py (a stand-in release service over HTTPS on 127.0.0.1
// with a certificate authority of its own) for the tests of one process.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class ReleaseServer
{
public:
    ~ReleaseServer() { Stop(); }

    // Fails the test (false) when python3 or openssl is missing or the server
    // does not come up.
    bool Start()
    {
        // A proxy of the environment must not stand between us and 127.0.0.1.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        std::string templ = (std::filesystem::temp_directory_path() / "quillmere-update-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) return false;
        dir_ = templ;

        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = QUILLMERE_RELEASE_SERVER;
        char* argv[] = {const_cast<char*>("python3"), script.data(), dir_.data(), nullptr};
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0)
        {
            close(out[0]);
            pid_ = -1;
            ADD_FAILURE() << "python3 cannot be started";
            return false;
        }
        FILE* ready = fdopen(out[0], "r");
        const bool ok = ready != nullptr && fscanf(ready, "%d %d", &httpsPort_, &httpPort_) == 2;
        if (ready != nullptr) fclose(ready);
        if (!ok) ADD_FAILURE() << "the test release server did not start";
        return ok;
    }

    void Stop()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!dir_.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    std::string Origin() const { return "https://127.0.0.1:" + std::to_string(httpsPort_); }
    std::string Port() const { return std::to_string(httpsPort_); }
    std::string CaFile() const { return dir_ + "/ca.pem"; }
    const std::string& Dir() const { return dir_; }

    // Served for /repos/body/NAME/releases/latest.
    void SetBody(const std::string& name, const std::string& body) const
    {
        std::ofstream(dir_ + "/bodies/" + name, std::ios::binary) << body;
    }

private:
    pid_t pid_ = -1;
    std::string dir_;
    int httpsPort_ = 0;
    int httpPort_ = 0;
};
