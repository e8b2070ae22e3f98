// Runs a program as a child process for end-to-end tests: feeds its standard
// input from a string, collects its standard output and error, and reports how
// it ended, with a timeout after which the child is killed. Resource limits and
// extra environment variables and the processors it may run on can be set for
// the child only; its peak memory is reported. Header-only, so
// every test suite that drives the real executable can include it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace korvane_test {

// AddressSanitizer reserves terabytes of private writable address space at
// start-up, so a child of a sanitized build cannot run under an address-space
// limit, nor under a data limit.
// KORVANE_TEST_SANITIZED comes from the build (tests/CMakeLists.txt).
constexpr bool kAddressSpaceLimitWorks = !KORVANE_TEST_SANITIZED;

struct CProcessOptions {
  std::string workingDirectory;          // empty: the test's own
  std::string standardInput;             // written to the child, then closed
  std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing) the test's
  int timeoutSeconds = 120;
  rlim_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0: unchanged
  rlim_t dataLimit = 0;          // RLIMIT_DATA in bytes; 0: unchanged
  // RLIMIT_FSIZE in bytes; 0: unchanged. SIGXFSZ keeps its default action, as
  // under a shell's ulimit -f, so only a program that ignores it survives.
  rlim_t fileSizeLimit = 0;
  std::vector<int> processors;  // the child's affinity mask; empty: the test's own
};

struct CProcessResult {
  bool exited = false;  // ended by exit; exitStatus is meaningful
  int exitStatus = -1;
  int signalNumber = 0;  // the signal that ended it, when not exited
  bool timedOut = false;
  std::string standardOutput;
  std::string standardError;
  long peakResidentKib = 0;  // the child's largest resident set
};

inline double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A started child with pipes on its three standard streams.
class CChildProcess {
 public:
  CChildProcess(const std::vector<std::string>& arguments, const CProcessOptions& options) : options_(options) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> environment = MergedEnvironment(options.environment);
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      signal(SIGPIPE, SIG_DFL);
      // A process group of its own, whose parent (this test) is in another one:
      // the kernel sends SIGHUP to a stopped process whose group has no parent
      // outside it left in the session (an orphaned group), as the test's own
      // group is when the test runner was started in the background of a shell
      // that has ended; a child a test stops must not be ended that way.
      setpgid(0, 0);
      if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
      if (options.addressSpaceLimit != 0) {
        rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (options.dataLimit != 0) {
        rlimit limit{options.dataLimit, options.dataLimit};
        setrlimit(RLIMIT_DATA, &limit);
      }
      if (options.fileSizeLimit != 0) {
        rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!options.processors.empty()) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int processor : options.processors) CPU_SET(processor, &mask);
        if (sched_setaffinity(0, sizeof(mask), &mask) != 0) _exit(126);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    fcntl(stdin_, F_SETFL, O_NONBLOCK);
  }
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;
  ~CChildProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signalNumber) { kill(pid_, signalNumber); }
  pid_t Pid() const { return pid_; }

  // Stops the child with SIGSTOP and returns once it is stopped (false when it
  // ended first), so a test can change the child's world at a known point.
  bool Stop() {
    kill(pid_, SIGSTOP);
    int status = 0;
    if (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
      reaped_ = true;
      return false;
    }
    return true;
  }
  void Continue() { kill(pid_, SIGCONT); }

  // Returns once the child holds a file in directory open for writing (a new
  // output has no name there yet) that has at least leastSize bytes, or false
  // when it ended or a generous deadline passed.
  bool WaitForOutputOpenIn(const std::string& directory, off_t leastSize = 0) const {
    const double deadline = MonotonicSeconds() + 60;
    const timespec pause = {0, 200 * 1000};
    const std::string prefix = directory + "/";
    const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
    while (MonotonicSeconds() < deadline) {
      DIR* list = opendir(fds.c_str());
      if (list == nullptr) return false;
      bool found = false;
      while (dirent* entry = readdir(list)) {
        char target[PATH_MAX];
        const ssize_t length = readlinkat(dirfd(list), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        struct stat file;
        if (std::string(target).rfind(prefix, 0) == 0 && OpenForWriting(entry->d_name) &&
            fstatat(dirfd(list), entry->d_name, &file, 0) == 0 && file.st_size >= leastSize) {
          found = true;
        }
      }
      closedir(list);
      if (found) return true;
      nanosleep(&pause, nullptr);
    }
    return false;
  }

  // Feeds the standard input, drains both outputs and waits for the end, killing
  // the child when the timeout passes.
  CProcessResult Finish() {
    CProcessResult result;
    if (pid_ <= 0) return result;
    const double deadline = MonotonicSeconds() + options_.timeoutSeconds;
    size_t written = 0;
    if (options_.standardInput.empty()) CloseFd(&stdin_);
    while (stdout_ >= 0 || stderr_ >= 0) {
      const double left = deadline - MonotonicSeconds();
      if (left <= 0) {
        result.timedOut = true;
        kill(pid_, SIGKILL);
        break;
      }
      pollfd fds[3];
      int count = 0;
      for (int fd : {stdout_, stderr_}) {
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
      }
      if (stdin_ >= 0) fds[count++] = pollfd{stdin_, POLLOUT, 0};
      if (poll(fds, count, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
      for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == stdin_) {
          const ssize_t n = write(stdin_, options_.standardInput.data() + written, options_.standardInput.size() - written);
          if (n > 0) written += static_cast<size_t>(n);
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options_.standardInput.size()) {
            CloseFd(&stdin_);
          }
        } else {
          std::string& sink = fds[i].fd == stdout_ ? result.standardOutput : result.standardError;
          char buffer[65536];
          const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
          if (n > 0) {
            sink.append(buffer, static_cast<size_t>(n));
          } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            CloseFd(fds[i].fd == stdout_ ? &stdout_ : &stderr_);
          }
        }
      }
    }
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    reaped_ = true;
    result.peakResidentKib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
      result.exited = true;
      result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signalNumber = WTERMSIG(status);
    }
    return result;
  }

 private:
  static void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }

  static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      bool replaced = false;
      for (const std::string& added : extra) {
        const size_t equals = added.find('=');
        if (text.compare(0, equals + 1, added, 0, equals + 1) == 0) replaced = true;
      }
      if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
  }

  bool OpenForWriting(const char* descriptor) const {
    std::ifstream info("/proc/" + std::to_string(pid_) + "/fdinfo/" + descriptor);
    std::string key;
    while (info >> key) {
      if (key == "flags:") {
        std::string flags;
        info >> flags;
        return (std::stoul(flags, nullptr, 8) & O_ACCMODE) != O_RDONLY;
      }
    }
    return false;
  }

  CProcessOptions options_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

// Returns the child of process parent that runs program (as its argument 0)
// once there is one: the program a wrapper such as strace started, which may
// start other children of its own first. -1 when parent ended or a generous
// deadline passed.
inline pid_t WaitForChildRunning(pid_t parent, const std::string& program) {
  const double deadline = MonotonicSeconds() + 60;
  const timespec pause = {0, 200 * 1000};
  const std::string list = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  while (MonotonicSeconds() < deadline && kill(parent, 0) == 0) {
    std::ifstream children(list);
    pid_t child = -1;
    while (children >> child) {
      std::ifstream commandLine("/proc/" + std::to_string(child) + "/cmdline");
      std::string first;
      if (std::getline(commandLine, first, '\0') && first == program) return child;
    }
    nanosleep(&pause, nullptr);
  }
  return -1;
}

// Returns once process pid is inside one of the system calls numbers (as
// /proc/PID/syscall shows it: blocked there, or held up at its entry by a
// tracer), or false when it ended or a generous deadline passed.
inline bool WaitForSystemCall(pid_t pid, const std::vector<long>& numbers) {
  const double deadline = MonotonicSeconds() + 60;
  const timespec pause = {0, 200 * 1000};
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  while (MonotonicSeconds() < deadline) {
    std::ifstream current(path);
    std::string first;  // the call's number, or "running" between calls
    if (!(current >> first) && kill(pid, 0) != 0) return false;
    for (const long wanted : numbers) {
      if (first == std::to_string(wanted)) return true;
    }
    nanosleep(&pause, nullptr);
  }
  return false;
}

inline CProcessResult RunProcess(const std::vector<std::string>& arguments, const CProcessOptions& options) {
  CChildProcess child(arguments, options);
  return child.Finish();
}

#ifdef KORVANE_BINARY
// Runs the program under test with the given arguments (argument 0 is added).
inline CProcessResult RunKorvane(const std::vector<std::string>& arguments, const CProcessOptions& options = {}) {
  std::vector<std::string> full{KORVANE_BINARY};
  full.insert(full.end(), arguments.begin(), arguments.end());
  return RunProcess(full, options);
}
#endif

}  // namespace korvane_test
