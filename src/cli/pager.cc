#include "cli/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/format/text.h"
#include "platform/io/output.h"
#include "platform/io/terminal.h"
#include "platform/os/env.h"

extern char** environ;

namespace sedgeway {

namespace {

void CloseQuietly(int fd) {
  if (fd >= 0) close(fd);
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

  // The pager must not inherit this process's ignored SIGPIPE or any signal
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

std::vector<std::string> PagerCommand(std::string_view pager_env) {
  std::string_view line = TrimSpace(pager_env);
  if (line.empty()) line = kDefaultPager;
  std::vector<std::string> words;
  for (std::string_view w : Fields(line)) words.emplace_back(w);
  return words;
}

std::unique_ptr<PagerProcess> PagerProcess::Start(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  // Both ends close on exec, so the pager holds no write end of its own input
  // and sees its end when this process closes it.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const int read_end = fds[0];
  const int write_end = fds[1];

  pid_t pid = SpawnWithStdin(words, read_end);
  if (pid < 0) {
    CloseQuietly(read_end);
    CloseQuietly(write_end);
    return nullptr;
  }
  close(read_end);

  int original_stdout = fcntl(1, F_DUPFD_CLOEXEC, 3);
  Stdout().Flush();
  if (original_stdout < 0 || dup2(write_end, 1) < 0) {
    // Without the switch nothing would reach the pager: end it and carry on
    // with the terminal.
    CloseQuietly(original_stdout);
    close(write_end);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  close(write_end);
  return std::unique_ptr<PagerProcess>(new PagerProcess(pid, original_stdout));
}

PagerProcess::~PagerProcess() { Stop(); }

void PagerProcess::Stop() {
  if (stopped_) return;
  stopped_ = true;
  Stdout().Flush();
  // Replacing fd 1 closes the last write end of the pipe.
  dup2(original_stdout_, 1);
  close(original_stdout_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::unique_ptr<PagerProcess> StartPager(const Environment& env) {
  if (!StdoutIsTerminal()) return nullptr;
  std::string command;  // unset and empty alike mean the default
  env.LookupVar("PAGER", &command);
  std::unique_ptr<PagerProcess> pager = PagerProcess::Start(PagerCommand(command));
  // The pager shows the output on the terminal: it is escaped as for one.
  if (pager) SetStdoutFeedsPager();
  return pager;
}

}  // namespace sedgeway
