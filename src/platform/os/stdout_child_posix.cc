#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/stdout_child.h"

extern char** environ;

namespace sedgeway {

const bool kSystemHasLess = true;

struct StdoutChild::State {
  pid_t pid = -1;
  int write_end = -1;        // the pipe, until it takes over fd 1
  int original_stdout = -1;  // fd 1 as it was, while the pipe is there
  bool finished = false;
};

namespace {

void CloseQuietly(int fd) {
  if (fd >= 0) close(fd);
}

void Wait(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Spawns `words` with `stdin_fd` as its standard input. Returns the child's
// id, or -1 when it could not be started.
pid_t SpawnWithStdin(const std::vector<std::string>& words, int stdin_fd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }

  // The child must not inherit this process's ignored SIGPIPE or any signal
  // blocked by the interrupt watcher.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t all_signals;
  sigfillset(&all_signals);
  bool ok = posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0) == 0 &&
            posix_spawnattr_setsigmask(&attr, &empty_mask) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &all_signals) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

  pid_t pid = -1;
  if (ok) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

StdoutChild::StdoutChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

StdoutChild::~StdoutChild() { Finish(); }

std::unique_ptr<StdoutChild> StdoutChild::Start(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  // Both ends close on exec, so the child holds no write end of its own
  // input and sees its end when this process closes it.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const pid_t pid = SpawnWithStdin(words, fds[0]);
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->pid = pid;
  state->write_end = fds[1];
  return std::unique_ptr<StdoutChild>(new StdoutChild(std::move(state)));
}

bool StdoutChild::TakeOverStdout() {
  State& s = *state_;
  if (s.finished || s.write_end < 0) return false;
  s.original_stdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (s.original_stdout < 0 || dup2(s.write_end, 1) < 0) {
    // Without the switch nothing would reach the child: end it.
    CloseQuietly(s.original_stdout);
    s.original_stdout = -1;
    Finish();
    return false;
  }
  close(s.write_end);
  s.write_end = -1;
  return true;
}

void StdoutChild::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  if (s.original_stdout >= 0) {
    // Replacing fd 1 closes the last write end of the pipe.
    dup2(s.original_stdout, 1);
    close(s.original_stdout);
  }
  CloseQuietly(s.write_end);
  Wait(s.pid);
}

}  // namespace sedgeway
